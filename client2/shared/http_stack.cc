#include "client2/shared/http_stack.h"

#include "stack/io_afw_pipe.h"
#include "stack/io_buf_pipe.h"
#include "stack/io_http_pipe.h"
#include "stack/io_openssl_pipe.h"
#include "stack/io_proxy_pipe.h"
#include "stack/io_tcp_pipe.h"
#include "stack/url_split.h"

namespace {

// The TLS client takes every write whole and needs a layer below that does
// the same, whatever the socket accepts.
constexpr uint32_t tls_backlog = 4u << 20;

} // namespace

io_pipe* http_stack_create(int sock, evl& loop, const std::string& url, bool https, const proxy_target* target,
    bool post, const bytes& body, const std::string& content_type, const std::string& cookie)
{
    io_pipe* p = tcp_pipe_create(sock, loop);
    if (target) {
        p = afw_pipe_create(p);
        p = new proxy_pipe(p, target);
    }
    if (https) {
        url_parts parts;
        url_split(url, parts);
        p = buf_pipe_create(p, tls_backlog);
        p = openssl_pipe_create(p, parts.host);
    }
    p = afw_pipe_create(p);
    io_pipe* top = http_pipe_create(p, url, post, body, content_type, cookie, nullptr, nullptr);
    if (!top)
        p->close();
    return top;
}
