#include "stack/io_proxy_pipe.h"

#include "common/log.h"
#include "stack/http_header.h"

#include <string_view>
#include <vector>

class proxy_pipe::busy_hold {
public:
    explicit busy_hold(proxy_pipe* p) : p_(p) { p_->busy++; }
    ~busy_hold()
    {
        if (--p_->busy == 0 && p_->delete_pending)
            delete p_;
    }
    busy_hold(const busy_hold&) = delete;
    busy_hold& operator=(const busy_hold&) = delete;

private:
    proxy_pipe* p_;
};

proxy_pipe::proxy_pipe(io_pipe* lower, const proxy_target* t) : io(lower), target(t) {}

proxy_pipe::~proxy_pipe()
{
    if (io)
        io->close();
}

std::string proxy_pipe::request(const proxy_target& t)
{
    std::string hostport = t.host + ":" + std::to_string(unsigned(t.port));
    std::string r = "CONNECT " + hostport + " HTTP/1.0\r\nHost: " + hostport + "\r\nProxy-Connection: Keep-Alive\r\n";
    if (!t.auth.empty())
        r += "Proxy-Authorization: " + t.auth + "\r\n";
    r += "\r\n";
    return r;
}

void proxy_pipe::open(io_pipe_cb* _cb)
{
    if (!ASSERT(_cb))
        return; // with no one to tell, opening would only fail later
    cb = _cb;
    if (state_ == PROXY_want_init)
        state_ = PROXY_want_ready;
    io->open(this);
}

int32_t proxy_pipe::write(bytes& data)
{
    if (!io || closed)
        return 0;
    return io->write(data);
}

void proxy_pipe::close()
{
    closed = true;
    delete_pending = true;
    if (busy == 0)
        delete this;
}

void proxy_pipe::pause()
{
    if (io && !closed)
        io->pause();
}

void proxy_pipe::resume()
{
    if (io && !closed)
        io->resume();
}

bool proxy_pipe::room(uint32_t count) { return true; }

void proxy_pipe::on_io_ready()
{
    busy_hold hold(this);
    if (closed)
        return;
    if (state_ == PROXY_want_ready) {
        std::string req = request(*target);
        size_t len = req.size();
        state_ = PROXY_want_reply;
        int32_t took = io->write(req);
        if (took < 0 || size_t(took) < len)
            on_io_error("proxy_pipe::write", 0);
        return;
    }
    // Readiness of the connection to the proxy means nothing to the user
    // until the tunnel stands: a user that wrote then would talk to the
    // proxy, not to the target.
    if (state_ == PROXY_connected)
        cb->on_io_ready();
}

void proxy_pipe::on_io_read(bytes& data)
{
    if (closed)
        return;
    busy_hold hold(this);
    switch (state_) {
    case PROXY_connected:
        cb->on_io_read(data);
        break;
    case PROXY_want_reply:
        answer += data;
        on_reply();
        break;
    default:
        // Nothing was asked yet; whatever the proxy says now answers nothing.
        break;
    }
}

void proxy_pipe::on_reply()
{
    std::string_view range = answer;
    std::vector<std::string_view> lines;
    if (!http_split_lines(range, lines))
        return; // a line is still incomplete
    if (range.size() == answer.size())
        return; // the blank line has not arrived yet
    if (lines.empty()) {
        on_io_error("proxy::bad_response", -1);
        return;
    }
    uint32_t status = 0;
    if (!http_parse_status(lines[0], status)) {
        on_io_error("proxy::bad_response", -2);
        return;
    }
    if (status == 200) {
        // The target's first bytes must not come with the head: the user
        // could not tell them from the proxy's answer.
        if (!range.empty()) {
            on_io_error("proxy::bad_response", -3);
            return;
        }
        answer.clear();
        state_ = PROXY_connected;
        cb->on_io_ready();
        return;
    }
    // 407 is the proxy's own refusal of the credentials. Some proxies
    // (tinyproxy) answer wrong credentials with 401 instead; it is the same
    // refusal, and retrying would only send the same password again.
    if (status == 407 || status == 401) {
        on_io_error("proxy::bad_auth", int32_t(status));
        return;
    }
    on_io_error("proxy::bad_response", int32_t(status));
}

void proxy_pipe::on_io_close()
{
    busy_hold hold(this);
    if (closed)
        return;
    closed = true;
    cb->on_io_close();
}

void proxy_pipe::on_io_error(const char* text, int32_t code)
{
    busy_hold hold(this);
    if (closed)
        return;
    closed = true;
    cb->on_io_error(text, code);
}
