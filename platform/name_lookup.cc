#include "platform/name_lookup.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

addrinfo ip4_hints()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    return hints;
}

void take_ip4(const addrinfo* res, bool first_only, std::vector<uint32_t>& addrs)
{
    std::vector<uint32_t> found;
    for (const addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen != sizeof(sockaddr_in))
            continue;
        uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
        if (a == 0)
            continue;
        found.push_back(a);
        if (first_only)
            break;
    }
    addrs.insert(addrs.end(), found.begin(), found.end());
}

// One request of the C library's asynchronous lookups: the name and the
// hints must stay where they are until the library is done with them.
struct async_lookup {
    explicit async_lookup(const std::string& n) : name(n), hints(ip4_hints())
    {
        cb.ar_name = name.c_str();
        cb.ar_request = &hints;
    }
    std::string name;
    addrinfo hints;
    gaicb cb{};
};

// Requests given up while the library still worked on them: it writes
// their results later, so they are freed only once it is done, at a later
// lookup. Process-wide like the library's own queue, and never freed.
std::mutex given_up_lock;
std::vector<async_lookup*>* given_up;

void free_lookup(async_lookup* r)
{
    if (r->cb.ar_result)
        freeaddrinfo(r->cb.ar_result);
    delete r;
}

void reap_given_up()
{
    std::lock_guard<std::mutex> g(given_up_lock);
    if (!given_up)
        return;
    std::erase_if(*given_up, [](async_lookup* r) {
        if (gai_error(&r->cb) == EAI_INPROGRESS)
            return false;
        free_lookup(r);
        return true;
    });
}

void give_up_lookup(std::unique_ptr<async_lookup> r)
{
    int c = gai_cancel(&r->cb);
    if (c == EAI_CANCELED || c == EAI_ALLDONE) {
        free_lookup(r.release());
        return;
    }
    std::lock_guard<std::mutex> g(given_up_lock);
    if (!given_up)
        given_up = new std::vector<async_lookup*>;
    given_up->push_back(r.release());
}

} // namespace

int os_lookup_ip4(const std::string& name, bool first_only, std::vector<uint32_t>& addrs)
{
    addrinfo hints = ip4_hints();
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0)
        return rc;
    take_ip4(res, first_only, addrs);
    freeaddrinfo(res);
    return 0;
}

int os_lookup_ip4_until(const std::string& name, bool first_only, std::chrono::steady_clock::time_point deadline,
    std::vector<uint32_t>& addrs)
{
    using clock = std::chrono::steady_clock;
    reap_given_up();
    if (clock::now() >= deadline)
        return EAI_AGAIN;
    auto r = std::make_unique<async_lookup>(name);
    gaicb* list[] = {&r->cb};
    if (int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr))
        return rc;
    int rc;
    while ((rc = gai_error(&r->cb)) == EAI_INPROGRESS) {
        auto left = deadline - clock::now();
        if (left <= clock::duration::zero()) {
            give_up_lookup(std::move(r));
            return EAI_AGAIN;
        }
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // Returns at the end of the lookup, at the time-out or on a signal;
        // the loop asks again in each case.
        gai_suspend(list, 1, &wait);
    }
    if (rc == 0)
        take_ip4(r->cb.ar_result, first_only, addrs);
    free_lookup(r.release());
    return rc;
}

int os_lookup_canonical_name(const std::string& name, std::string& canonical)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0)
        return rc;
    // Only the first entry carries the name.
    const bool named = res && res->ai_canonname && res->ai_canonname[0];
    if (named)
        canonical = res->ai_canonname;
    freeaddrinfo(res);
    return named ? 0 : EAI_NONAME;
}

namespace {

// Owns a resolver state for the length of one query, so every return path
// closes it.
class res_state_holder {
public:
    res_state_holder() { memset(&st_, 0, sizeof st_); }
    ~res_state_holder()
    {
        if (open_)
            res_nclose(&st_);
    }
    bool open()
    {
        open_ = res_ninit(&st_) == 0;
        return open_;
    }
    res_state get() { return &st_; }

private:
    struct __res_state st_;
    bool open_ = false;
};

} // namespace

int os_lookup_txt(const std::string& name, std::string& text)
{
    res_state_holder st;
    if (!st.open())
        return NO_RECOVERY;
    // resolv.conf may ask for long waits (timeout up to 30 s, 5 attempts,
    // per server); a lookup that blocks a worker that long keeps a place of
    // the resolver's few, so cap it.
    st.get()->retrans = std::min(st.get()->retrans, 3);
    st.get()->retry = std::min(st.get()->retry, 2);

    // Server lists published in TXT records can exceed a UDP answer; the
    // resolver retries over TCP and needs room for the whole message.
    std::vector<unsigned char> answer(65535);
    h_errno = 0;
    int len = res_nquery(st.get(), name.c_str(), ns_c_in, ns_t_txt, answer.data(), static_cast<int>(answer.size()));
    if (len < 0) {
        int err = st.get()->res_h_errno;
        if (err == 0)
            err = h_errno;
        // An empty answer (the name exists, without TXT records) is no failure.
        if (err == NO_DATA) {
            text.clear();
            return 0;
        }
        return err != 0 ? err : NO_RECOVERY;
    }
    ns_msg msg;
    if (ns_initparse(answer.data(), std::min(len, static_cast<int>(answer.size())), &msg) < 0)
        return NO_RECOVERY;
    std::string out;
    int count = ns_msg_count(msg, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) < 0)
            return NO_RECOVERY;
        if (ns_rr_type(rr) != ns_t_txt)
            continue;
        // The record data is a row of character strings, each a length byte
        // and that many bytes.
        const unsigned char* p = ns_rr_rdata(rr);
        const unsigned char* end = p + ns_rr_rdlen(rr);
        bool first = true;
        while (p < end) {
            size_t n = *p++;
            if (n > static_cast<size_t>(end - p))
                return NO_RECOVERY;
            if (!first)
                out += '\n';
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            first = false;
        }
        break;
    }
    text = out;
    return 0;
}

bool os_host_name(std::string& name)
{
    char buf[256];
    if (gethostname(buf, sizeof buf - 1) != 0)
        return false;
    buf[sizeof buf - 1] = 0;
    name = buf;
    return true;
}

bool os_search_domain(std::string& domain)
{
    res_state_holder st;
    if (!st.open() || !st.get()->dnsrch[0] || !st.get()->dnsrch[0][0])
        return false;
    domain = st.get()->dnsrch[0];
    while (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    return !domain.empty();
}
