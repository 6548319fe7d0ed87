#include "stack/io_proxy_pipe.h"

#include "common/log.h"
#include "stack/http_header.h"

#include <string_view>
#include <vector>

proxy_pipe::proxy_pipe(io_pipe* lower, const proxy_target* t) : io_filter_pipe(lower), target(t) {}

proxy_pipe::~proxy_pipe()
{
    if (io_)
        io_->close();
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
    if (_cb && state_ == PROXY_want_init)
        state_ = PROXY_want_ready;
    io_filter_pipe::open(_cb);
}

int32_t proxy_pipe::write(bytes& data)
{
    if (!io_ || closed)
        return 0;
    return io_->write(data);
}

void proxy_pipe::close()
{
    // A second close from inside the same callback changes nothing.
    if (released)
        return;
    closed = true;
    released = true;
    release();
}

void proxy_pipe::pause()
{
    if (io_ && !closed)
        io_->pause();
}

void proxy_pipe::resume()
{
    if (io_ && !closed)
        io_->resume();
}

bool proxy_pipe::room(uint32_t count) { return true; }

void proxy_pipe::on_io_ready()
{
    hold self(this);
    if (closed)
        return;
    if (state_ == PROXY_want_ready) {
        std::string req = request(*target);
        size_t len = req.size();
        state_ = PROXY_want_reply;
        int32_t took = io_->write(req);
        if (took < 0 || size_t(took) < len)
            on_io_error("proxy_pipe::write", 0);
        return;
    }
    // Readiness of the connection to the proxy means nothing to the user
    // until the tunnel stands: a user that wrote then would talk to the
    // proxy, not to the target.
    if (state_ == PROXY_connected)
        cb_->on_io_ready();
}

void proxy_pipe::on_io_read(bytes& data)
{
    if (closed)
        return;
    hold self(this);
    switch (state_) {
    case PROXY_connected:
        cb_->on_io_read(data);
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
    bool ended = http_split_lines(range, lines) && range.size() != answer.size();
    if (!ended) {
        // No head yet: a line or the blank line is still to come, unless the
        // proxy has sent more than any head holds.
        if (answer.size() > http_max_head)
            on_io_error("proxy::bad_response", -1);
        return;
    }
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
        cb_->on_io_ready();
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
    hold self(this);
    if (closed)
        return;
    closed = true;
    cb_->on_io_close();
}

void proxy_pipe::on_io_error(const char* text, int32_t code)
{
    hold self(this);
    if (closed)
        return;
    closed = true;
    cb_->on_io_error(text, code);
}
