/*
 * Finds a gateway by multicast search and keeps port mappings on it through SOAP requests. The
 * states run idle, search, schema, cleanup, ready: an answer gives the device's address, its
 * description gives the control path, and a walk through its mapping table queues deletes for this
 * engine's leftovers. Requests wait in queue_ until the ready state, when submit gives each its
 * own connection and moves it to active_; complete takes it out and reports the result. A timer
 * limits the search, the exchanges and the requests, and reset refuses everything outstanding and
 * returns to idle. Ending goes through term, which deletes the recorded mappings and waits a
 * bounded time for the replies.
 */
#include "client2/engine/transport/upnp.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/text_forms.h"
#include "platform/socket.h"

namespace {

// Matched against the service types in on_schema and used as the XML namespace and SOAPAction of
// each request. send_msearch spells the same name in its own text, so the two have to change
// together.
constexpr std::string_view wanip = "urn:schemas-upnp-org:service:WANIPConnection:1";

// Keeps the low 32 bits of the pointer as a label for the log. Two objects may share one on a
// 64-bit system, so it must not serve as an identity.
uint32_t tag_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Works byte for byte, so an offset found in the lowered copy is valid in the original; element
// and on_schema rely on that. The cast to unsigned char is needed because tolower is undefined for
// negative values other than EOF.
std::string lower(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The text between <tag> and </tag> (any case), searched from `from`;
// `found` tells an empty element from a missing one.
std::string_view element(std::string_view doc, std::string_view tag, bool& found, size_t from = 0)
{
    // The search runs in the lowered copy but the result is cut from `doc`, so it keeps its case
    // and is valid only as long as the document's storage. For NewProtocol,
    // "<newprotocol>UDP</NewProtocol>" gives "UDP"; an opening tag with attributes does not match.
    std::string low = lower(doc);
    std::string open = "<" + lower(tag) + ">", close = "</" + lower(tag) + ">";
    found = false;
    size_t a = low.find(open, from);
    if (a == std::string::npos)
        return {};
    a += open.size();
    size_t b = low.find(close, a);
    if (b == std::string::npos)
        return {};
    found = true;
    return doc.substr(a, b - a);
}

// "a.b.c.d[:port]" with the port read as "%hu" (80 when absent).
bool url_address(const http_url& u, uint32_t& ip, uint16_t& port)
{
    // The host is read as a numeric address, with no name lookup here. Callers treat a false
    // result as an unusable URL.
    if (!ip4_from_text(std::string(u.host), ip))
        return false;
    port = 80;
    if (!u.port.empty()) {
        std::string p(u.port);
        unsigned short v;
        if (std::sscanf(p.c_str(), "%hu", &v) != 1)
            return false;
        port = v;
    }
    return true;
}

std::string addr_text(uint32_t ip, uint16_t port) { return ip4_to_text(ip) + ":" + std::to_string(port); }

const char* proto(bool tcp) { return tcp ? "tcp" : "udp"; }

// A SOAP 1.1 request for `action` with the arguments `args`, over HTTP/1.0 to
// the control path, each on a connection of its own.
std::string soap_request(const std::string& path, uint32_t ip, uint16_t port, const std::string& action,
                         const std::string& args)
{
    // The envelope is built first because Content-Length needs its final size in bytes.
    std::string env = "<s:Envelope    xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"    "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body><m:" +
                      action + " xmlns:m=\"" + std::string(wanip) + "\">" + args + "</m:" + action +
                      "></s:Body></s:Envelope>";
    return "POST " + path +
           " HTTP/1.0\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nUser-Agent: Tarnell/2 UPnP/1.0\r\nHost: " +
           addr_text(ip, port) + "\r\nContent-Length: " + std::to_string(env.size()) +
           "\r\nConnection: Keep-Alive\r\nPragma: no-cache\r\nSOAPAction: \"" + std::string(wanip) + "#" + action +
           "\"\r\n\r\n" + env;
}

} // namespace

upnp_ctx::upnp_ctx(evl& loop) : evl_cb(loop) {}

// Requests still held are dropped without a result, unlike in reset. Clearing the lists destroys
// the ops, which closes their connections while the loop is still usable.
upnp_ctx::~upnp_ctx()
{
    own_close();
    queue_.clear();
    active_.clear();
    if (sock_.sock >= 0) {
        if (sock_.registered())
            loop().sock_unwatch(sock_);
        sk_close(sock_.sock);
    }
}

// The op owns its connection: taking it off a list and destroying it is enough to close the
// exchange, and no other code here closes `io`.
upnp_ctx::op::~op()
{
    if (io)
        http_io::close(io);
}

// A non-negative socket marks the service as started, so a second call changes nothing. A search
// that cannot be sent does not make this fail: the state is left as it was, and enqueue searches
// again when it finds the state idle.
bool upnp_ctx::start(uint32_t local_ip)
{
    if (sock_.sock >= 0)
        return true;
    log_printf("pnp: init(%s)\n", ip4_to_text(local_ip).c_str());
    int fd;
    int err = sk_udp_create(fd);
    if (err) {
        log_printf("pnp: socket => %d", err);
        return false;
    }
    sk_unblock(fd);
    // Set before the search is sent, so that the multicast leaves through the interface of
    // `local_ip`. The descriptor is stored in sock_ only after all options succeed, which is why
    // each failure closes it here.
    if ((err = sk_set_multicast_if(fd, local_ip)) != 0) {
        log_printf("pnp: setsockopt(multicast_if) failed, %d\n", err);
        sk_close(fd);
        return false;
    }
    if ((err = sk_set_reuseaddr(fd, true)) != 0) {
        log_printf("pnp: setsockopt(so_reuseaddr) failed, %d\n", err);
        sk_close(fd);
        return false;
    }
    sock_.sock = fd;
    send_msearch();
    loop().timer_set(main_timer_);
    return true;
}

void upnp_ctx::send_msearch()
{
    static const char text[] = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                               "ST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n\r\n";
    int err;
    // The size leaves out the string's terminating zero, which is not part of the message.
    if (sk_sendto(sock_.sock, text, sizeof text - 1, ssdp_ip, ssdp_port, err) < 0) {
        log_printf("pnp: sendto(m-search) failed, %d\n", err);
        return;
    }
    log_printf("pnp: m-search sent\n");
    sock_.interest = EVL_read;
    loop().sock_watch(sock_);
    state_ = UPNP_search;
    search_start_ = loop().now_ms64();
}

void upnp_ctx::on_event(evl_sock&, uint32_t)
{
    char buf[512];
    uint32_t ip;
    uint16_t port;
    int err;
    // Read before the state is checked, so that late answers are taken off the socket even when no
    // search is running. At most 512 bytes of an answer are used.
    ssize_t n = sk_recvfrom(sock_.sock, buf, sizeof buf, ip, port, err);
    log_printf("pnp: recvfrom(m-search) received %d bytes\n", static_cast<int>(n));
    if (n < 0 || state_ != UPNP_search)
        return;
    on_answer(std::string_view(buf, static_cast<size_t>(n)), ip, port);
}

// A malformed answer returns without touching the state, so the search goes on and another
// device's answer may still be accepted until the time limit. The first accepted one moves to the
// schema state, after which on_event drops the rest.
void upnp_ctx::on_answer(std::string_view text, uint32_t ip, uint16_t port)
{
    log_printf("pnp: received %d bytes from %s\n", static_cast<int>(text.size()), addr_text(ip, port).c_str());
    log_printf("pnp: \n%.*s\n------\n", static_cast<int>(text.size()), text.data());
    http_msg m;
    m.data = text;
    if (!http_parse_head(m)) {
        log_printf("pnp: m-search, bad response\n");
        return;
    }
    const std::string_view* loc = m.header("Location");
    const std::string_view* cache = m.header("Cache-Control");
    if (!loc) {
        log_printf("pnp: m-search, no Location header\n");
        return;
    }
    int ll = static_cast<int>(loc->size());
    http_url u;
    if (!http_url_parse(*loc, u)) {
        log_printf("pnp: m-search, bad Location header, [%.*s]\n", ll, loc->data());
        return;
    }
    if (u.host.empty() || u.path.empty()) {
        log_printf("pnp: m-search, bad Location url, [%.*s]\n", ll, loc->data());
        return;
    }
    uint32_t lip;
    uint16_t lport;
    if (!url_address(u, lip, lport)) {
        log_printf("pnp: m-search, bad Location address, [%.*s]\n", ll, loc->data());
        return;
    }
    log_printf("pnp: dev_addr - have %s, loc %s\n", addr_text(dev_ip_, dev_port_).c_str(),
               addr_text(lip, lport).c_str());
    int64_t now = loop().now_sec();
    // Holds on to one gateway while its announced lifetime lasts. Accepted at second 1000 with a
    // ttl of 120, it shuts out other addresses up to 1119; from 1120 another may take its place.
    if (dev_expiry_ > now && (lip != dev_ip_ || lport != dev_port_)) {
        log_printf("pnp: m-search, device %s - ignoring\n", addr_text(lip, lport).c_str());
        return;
    }
    dev_ip_ = lip;
    dev_port_ = lport;
    desc_path_ = std::string(u.path);
    // Without a readable max-age the device is held for 60 seconds. "max-age=1800" gives 1800; the
    // header is copied to a std::string because sscanf needs a terminated text.
    int ttl = 60;
    if (cache) {
        std::string c(*cache);
        size_t ma = c.find("max-age");
        size_t eq = ma == std::string::npos ? ma : c.find('=', ma);
        int v;
        if (eq != std::string::npos && std::sscanf(c.c_str() + eq + 1, "%d", &v) == 1)
            ttl = v;
    }
    log_printf("pnp: m-search, device %s:%u, ttl %d, schema %s\n", ip4_to_text(dev_ip_).c_str(), dev_port_, ttl,
               desc_path_.c_str());
    dev_expiry_ = now + ttl;
    std::string req = "GET " + desc_path_ + " HTTP/1.1\r\nHost: " + addr_text(dev_ip_, dev_port_) + "\r\n\r\n\r\n";
    if (req.size() > 511)
        req.resize(511);
    assert(own_ == nullptr);
    own_close();
    state_ = UPNP_schema;
    log_printf("pnp: quering schema..\n");
    if (!own_start(req)) {
        log_printf("pnp: http query failed\n");
        reset();
    }
}

// Overwrites own_ without closing it, so callers run own_close first: there is one description or
// listing exchange at a time. The start time is what on_timer measures its limit from.
bool upnp_ctx::own_start(const std::string& text)
{
    own_ = http_io::start(dev_ip_, dev_port_, text, this, loop());
    own_started_ = loop().now_ms64();
    return own_ != nullptr;
}

void upnp_ctx::own_close()
{
    if (own_) {
        http_io::close(own_);
        own_ = nullptr;
    }
}

// Partial messages are only logged; the handlers search the whole body and so wait for the
// complete one. The state selects the handler, so it must be set to match the request that was
// sent.
void upnp_ctx::on_http_data(const http_msg& m, bool complete)
{
    if (!complete) {
        log_printf("pnp: received schema/response part, %d\n", static_cast<int>(m.data.size()));
        return;
    }
    if (state_ == UPNP_schema)
        on_schema(m);
    else if (state_ == UPNP_cleanup)
        on_listing(m);
}

void upnp_ctx::on_schema(const http_msg& m)
{
    log_printf("pnp: received schema/response\n%.*s\n------\n", static_cast<int>(m.data.size()), m.data.data());
    auto fail = [this] {
        own_close();
        reset();
    };
    if (m.status.find("200") == std::string_view::npos) {
        log_printf("pnp: schema, not 200 response, [%.*s]\n", static_cast<int>(m.status.size()), m.status.data());
        return fail();
    }
    bool found;
    // The element is optional: when it is missing or empty, the address taken from the Location
    // header stays. When present, its address replaces the device's for the listing and all
    // mapping requests that follow.
    std::string_view base = element(m.body, "urlbase", found);
    if (!base.empty()) {
        http_url u;
        int bl = static_cast<int>(base.size());
        if (!http_url_parse(base, u)) {
            log_printf("pnp: schema, bad urlbase url, [%.*s]\n", bl, base.data());
            return fail();
        }
        uint32_t ip;
        uint16_t port;
        if (!url_address(u, ip, port)) {
            log_printf("pnp: schema, bad urlbase address, [%.*s]\n", bl, base.data());
            return fail();
        }
        dev_ip_ = ip;
        dev_port_ = port;
        log_printf("pnp: urlbase [%.*s]\n", bl, base.data());
        log_printf("pnp: device address %s:%u\n", ip4_to_text(ip).c_str(), port);
    }
    std::string low = lower(m.body);
    std::string_view service;
    // Visits the service blocks in document order and stops at the first of the wanted type.
    // Searching block by block keeps the control URL tied to its own service; a search of the
    // whole body could return that of another.
    for (size_t from = 0;;) {
        size_t a = low.find("<service>", from);
        if (a == std::string::npos)
            break;
        size_t b = low.find("</service>", a);
        if (b == std::string::npos)
            break;
        std::string_view block = m.body.substr(a, b - a);
        bool typed;
        std::string_view type = element(block, "servicetype", typed);
        if (typed && contains_nocase(type, wanip)) {
            service = block;
            break;
        }
        from = b;
    }
    if (service.empty()) {
        log_printf("pnp: schema, no WanIPConnection:1 entry\n");
        return fail();
    }
    std::string_view ctl = element(service, "controlurl", found);
    if (!found) {
        log_printf("pnp: schema, no ControlURL\n");
        return fail();
    }
    http_url cu;
    // Of a control URL that parses, only the path is kept: requests go to dev_ip_ and dev_port_
    // whatever host it names. Text that does not parse is used as the path unchanged.
    control_path_ = http_url_parse(ctl, cu) ? std::string(cu.path) : std::string(ctl);
    log_printf("pnp: schema, ControlURL [%s]\n", control_path_.c_str());
    own_close();
    log_printf("pnp: removing old entries\n");
    state_ = UPNP_cleanup;
    listing_index_ = 0;
    if (!send_listing())
        reset();
}

bool upnp_ctx::is_own_mapping(std::string_view desc) const
{
    // The bare name, without an id in brackets, also counts as this engine's, so such entries are
    // removed during the cleanup.
    if (desc == "Tarnell")
        return true;
    if (desc.size() <= 6 || desc.find("Tarnell") == std::string_view::npos)
        return false;
    // Only the bracketed id that an add writes counts: an id that is part of
    // another engine's id ("me" in "someone"), or no id at all, must not
    // take that engine's mappings away.
    return desc.find("[" + own_id + "]") != std::string_view::npos;
}

// Handles one table entry per reply and then asks for the next index. Deletes are only queued
// during the walk, because removing entry 1 at once could move entry 2 into its place and the next
// index would skip it. They leave when the walk ends and submit runs.
void upnp_ctx::on_listing(const http_msg& m)
{
    log_printf("pnp: received portmap entry\n%.*s\n------\n", static_cast<int>(m.data.size()), m.data.data());
    auto done = [this] {
        own_close();
        state_ = UPNP_ready;
        submit();
    };
    // The walk ends at the gateway's complaint about the index, or below at a reply without the
    // expected fields. Both count as the end of the table, not as a failure, and lead to the ready
    // state.
    if (contains_nocase(m.data, "Invalid NewPortMappingIndex"))
        return done();
    bool f1, f2, f3, f4;
    std::string_view host = element(m.body, "NewRemoteHost", f1);
    std::string_view ext = element(m.body, "NewExternalPort", f2);
    std::string_view prot = element(m.body, "NewProtocol", f3);
    std::string_view desc = element(m.body, "NewPortMappingDescription", f4);
    if (!f1 || !f2 || !f3 || !f4) {
        log_printf("upnp: failed to parse portmap entry, bailing out\n");
        return done();
    }
    std::string d(desc), h(host), e(ext), p(prot);
    log_printf("upnp: portmap entry: %s %s:%s (%s)\n", d.c_str(), h.c_str(), e.c_str(), p.c_str());
    if (is_own_mapping(desc)) {
        auto o = std::make_unique<op>();
        o->add = false;
        o->port = static_cast<uint16_t>(std::strtoul(e.c_str(), nullptr, 10));
        // Anything but the exact text UDP is taken as TCP.
        o->tcp = prot != "UDP";
        // A waiting add for the same port would race this delete: the add wins.
        bool waiting_add = false;
        for (auto& q : queue_)
            if (q->add && q->tcp == o->tcp && q->port == o->port)
                waiting_add = true;
        if (waiting_add)
            log_printf("pnp: keeping %s/%u for the waiting add\n", proto(o->tcp), o->port);
        else
            enqueue(std::move(o));
    }
    // Closed only now, after the last use of the views into the message, and before send_listing
    // stores a new connection in own_.
    own_close();
    if (!send_listing())
        reset();
}

// The index is raised after it is written into the request, so the walk that on_schema starts at 0
// asks for 0, 1, 2 and so on.
bool upnp_ctx::send_listing()
{
    std::string req = soap_request(control_path_, dev_ip_, dev_port_, "GetGenericPortMappingEntry",
                                   "<NewPortMappingIndex>" + std::to_string(listing_index_) + "</NewPortMappingIndex>");
    log_printf("pnp: %s \n", req.c_str());
    ++listing_index_;
    return own_start(req);
}

std::string upnp_ctx::soap(const op& o) const
{
    std::string args = "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + std::to_string(o.port) +
                       "</NewExternalPort><NewProtocol>" + (o.tcp ? "TCP" : "UDP") + "</NewProtocol>";
    // A delete names only the external port and protocol; an add also needs the internal target.
    // The id in brackets is what is_own_mapping looks for later, so both must keep the same form.
    // A lease of 0 asks for a mapping without expiry, which is why leftovers have to be cleaned
    // up.
    if (o.add)
        args += "<NewInternalClient>" + ip4_to_text(o.client) + "</NewInternalClient><NewInternalPort>" +
                std::to_string(o.client_port) +
                "</NewInternalPort><NewEnabled>1</NewEnabled><NewPortMappingDescription>Tarnell [" + own_id +
                "]  </NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>";
    return soap_request(control_path_, dev_ip_, dev_port_, o.add ? "AddPortMapping" : "DeletePortMapping", args);
}

// Copies the request's values and keeps `r` only for reporting the result, so `r` must stay alive
// until its result arrives or it is cancelled.
void upnp_ctx::request(upnp_req* r)
{
    auto o = std::make_unique<op>();
    o->req = r;
    o->add = r->add;
    o->tcp = r->tcp;
    o->port = r->port;
    o->client = r->client;
    o->client_port = r->client_port;
    if (o->add)
        log_printf("pnp: %08x new (add %s/%d -> %s:%d)\n", tag_of(o.get()), proto(o->tcp), o->port,
                   ip4_to_text(o->client).c_str(), o->client_port);
    else
        log_printf("pnp: %08x new (del %s/%d)\n", tag_of(o.get()), proto(o->tcp), o->port);
    // Must come before enqueue, or it would remove the new op instead of an earlier one for the
    // same `r`.
    cancel(r);
    enqueue(std::move(o));
}

// Sets the back pointer that the op's HTTP callbacks need and the time that limits its wait. In
// the ready state it is sent at once and in idle it starts a search; in between it waits for the
// cleanup to finish.
void upnp_ctx::enqueue(std::unique_ptr<op> o)
{
    o->ctx = this;
    o->created = loop().now_ms64();
    queue_.push_back(std::move(o));
    if (state_ == UPNP_ready)
        submit();
    else if (state_ == UPNP_idle && sock_.sock >= 0)
        send_msearch();
}

void upnp_ctx::cancel(upnp_req* r)
{
    log_printf("pnp: cancel(%08x)\n", tag_of(r));
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if ((*it)->req == r) {
            queue_.erase(it);
            return;
        }
    // A request already sent cannot be taken back, so it is only detached. Its reply still reaches
    // complete, which keeps ports_ in step with the gateway but has nobody to tell.
    for (auto& a : active_)
        if (a->req == r)
            a->req = nullptr;
}

void upnp_ctx::submit()
{
    assert(state_ == UPNP_ready);
    while (!queue_.empty()) {
        op* o = queue_.front().get();
        if (o->add)
            log_printf("pnp: %08x adding %s/%d -> %s:%d ..\n", tag_of(o), proto(o->tcp), o->port,
                       ip4_to_text(o->client).c_str(), o->client_port);
        else
            log_printf("pnp: %08x deleting %s/%d ..\n", tag_of(o), proto(o->tcp), o->port);
        std::string text = soap(*o);
        log_printf("pnp: submitting request %08x\n%s\n------\n", tag_of(o->req), text.c_str());
        o->io = http_io::start(dev_ip_, dev_port_, text, o, loop());
        if (!o->io) {
            log_printf("pnp: %08x http request failed\n", tag_of(o));
            // Removes the op and reports the failure. The rest of the queue stays where it is
            // until submit runs again.
            complete(o, UPNP_no_start);
            return;
        }
        // The op joins active_ only after its connection has started. Splicing relinks the list
        // node and leaves the op in place, so the pointer given to http_io stays valid.
        active_.splice(active_.end(), queue_, queue_.begin());
    }
}

void upnp_ctx::op::on_http_data(const http_msg& m, bool complete)
{
    log_printf("pnp: received %08x response part, %d\n", tag_of(req), static_cast<int>(m.data.size()));
    if (!complete)
        return;
    log_printf("pnp: received %08x response\n%.*s\n------\n", tag_of(req), static_cast<int>(m.data.size()),
               m.data.data());
    // complete destroys this op, so nothing may use its members after this call. Any status line
    // containing 200 counts as success.
    ctx->complete(this, m.status.find("200") != std::string_view::npos ? UPNP_ok : UPNP_refused);
}

void upnp_ctx::op::on_http_error() { ctx->op_http_error(this); }

void upnp_ctx::op_http_error(op* o)
{
    log_printf("pnp: http_err, op: [%08x]\n", tag_of(o));
    // Looks in both lists, because an op stays in queue_ until its connection has started. The
    // comparison uses the pointer alone, so an op already gone is never dereferenced.
    for (auto* list : {&active_, &queue_})
        for (auto& a : *list)
            if (a.get() == o) {
                log_printf("pnp: http error receiving response, op: [%08x], req: [%08x], %s\n", tag_of(o),
                           tag_of(o->req), list == &active_ ? "active" : "queued");
                complete(o, UPNP_http_error);
                return;
            }
    assert(0 && "http error on completed op");
}

void upnp_ctx::complete(op* o, int32_t code)
{
    // ports_ changes only on success here: it holds the mappings the gateway has confirmed, and
    // clear later deletes exactly those.
    if (code == UPNP_ok) {
        log_printf("pnp: %08x request completed\n", tag_of(o));
        if (o->add)
            ports_.emplace(o->tcp, o->port);
        else
            ports_.erase({o->tcp, o->port});
    } else {
        log_printf("pnp: %08x request FAILED, rc %d\n", tag_of(o), code);
    }
    for (auto* list : {&active_, &queue_})
        for (auto it = list->begin(); it != list->end(); ++it)
            if (it->get() == o) {
                // The op leaves its list before on_result runs, so a callback that makes or
                // cancels requests does not find it there. It is destroyed, and its connection
                // closed, when this scope ends; ops from the cleanup have no request to report to.
                std::unique_ptr<op> gone = std::move(*it);
                list->erase(it);
                if (gone->req)
                    gone->req->on_result(code);
                return;
            }
}

void upnp_ctx::on_http_error()
{
    log_printf("pnp: http error retrieving schema\n");
    own_close();
    reset();
}

void upnp_ctx::on_timer(evl_timer& t)
{
    int64_t now = loop().now_ms64();
    if (&t == &term_timer_) {
        // Ending finishes when the last active request is done or the deadline passes, whichever
        // this timer notices first. The timer is cancelled before finish_term, which hands control
        // to the caller's callback.
        if (now >= term_deadline_ || active_.empty()) {
            loop().timer_cancel(term_timer_);
            terminating = false;
            finish_term();
        }
        return;
    }
    if (state_ == UPNP_search) {
        if (now - search_start_ > search_limit_ms) {
            log_printf("pnp: m-search timed out\n");
            reset();
        }
        return;
    }
    // A gateway that never finishes its description or listing would hold
    // every request: the exchange gets the same limit as a request.
    if (own_ && now - own_started_ > request_limit_ms) {
        log_printf("pnp: %s timed out\n", state_ == UPNP_schema ? "schema" : "listing");
        own_close();
        reset();
        return;
    }
    // Collected first, because complete erases from queue_ and would invalidate the iterator of a
    // loop over it.
    std::vector<op*> late;
    for (auto& q : queue_)
        if (now - q->created > request_limit_ms)
            late.push_back(q.get());
    for (op* o : late)
        complete(o, UPNP_timeout);
    // Only the requester gives up here. The op stays active without its request, so a late success
    // is still recorded in ports_, and clearing `req` before the callback prevents a second
    // result.
    for (auto& a : active_)
        if (a->req && now - a->created > request_limit_ms) {
            log_printf("pnp: request %08x timed out\n", tag_of(a->req));
            upnp_req* r = a->req;
            a->req = nullptr;
            r->on_result(UPNP_timeout);
        }
}

void upnp_ctx::reset()
{
    state_ = UPNP_idle;
    if (sock_.registered())
        loop().sock_unwatch(sock_);
    own_close();
    // Takes the front again on each pass, because complete removes the op and its callback may
    // change the lists.
    while (!active_.empty())
        complete(active_.front().get(), UPNP_refused);
    while (!queue_.empty())
        complete(queue_.front().get(), UPNP_refused);
    // The gateway may still hold these mappings; the listing after the next successful search
    // finds them by their description. The device's expiry is kept, so that search prefers the
    // same gateway while it lasts.
    ports_.clear();
}

void upnp_ctx::clear()
{
    log_printf("pnp: clear() ports.size=%d active.size=%d queue.size=%d\n", static_cast<int>(ports_.size()),
               static_cast<int>(active_.size()), static_cast<int>(queue_.size()));
    while (!ports_.empty() && state_ == UPNP_ready) {
        // The pair is copied, since the next erase destroys the element. Erasing before the
        // request is sent makes the loop advance even when the send fails.
        auto [tcp, port] = *ports_.begin();
        log_printf("pnp:   clearing %s/%d ..\n", tcp ? "TCP" : "UDP", port);
        ports_.erase(ports_.begin());
        auto o = std::make_unique<op>();
        o->add = false;
        o->tcp = tcp;
        o->port = port;
        enqueue(std::move(o)); // sent at once; nobody waits for its result
    }
    // Outside the ready state no deletes are sent and the recorded mappings are merely forgotten.
    ports_.clear();
}

void upnp_ctx::term(upnp_term_cb* cb, uint32_t value)
{
    terminating = false;
    // With no socket open there is nothing to end: the call returns at once and `cb` is not
    // called.
    if (sock_.sock < 0)
        return;
    log_printf("pnp: term()\n");
    term_cb_ = cb;
    term_value_ = value;
    clear();
    // Waits for every request in flight, adds included, not just the deletes from clear.
    // `terminating` stays true until on_timer ends the wait.
    if (!active_.empty()) {
        terminating = true;
        term_deadline_ = loop().now_ms64() + term_wait_ms;
        log_printf("pnp:  %d active requests, waiting %d ms ..\n", static_cast<int>(active_.size()),
                   static_cast<int>(term_wait_ms));
        loop().timer_set(term_timer_);
    } else {
        finish_term();
    }
}

void upnp_ctx::finish_term()
{
    // Runs while the socket is still open, since it removes the watch on it. Requests still
    // outstanding are told they were refused.
    reset();
    loop().timer_cancel(main_timer_);
    if (sock_.sock >= 0) {
        sk_close(sock_.sock);
        sock_.sock = -1;
    }
    state_ = UPNP_idle;
    log_printf("pnp: term() completed\n");
    // Taken out of the member first, so that each term reports at most once, and called last,
    // after the object is back in its idle state.
    upnp_term_cb* cb = term_cb_;
    term_cb_ = nullptr;
    if (cb)
        cb->on_upnp_done(static_cast<int>(term_value_));
}
