#pragma once

// The pipe stack of one HTTP request over a TCP socket whose connect has
// started, bottom to top: the TCP pipe; through a proxy an all-or-nothing
// pipe and the CONNECT tunnel; for https a 4 MiB write-behind buffer and the
// TLS client with the URL's host as the server name; an all-or-nothing pipe;
// the HTTP pipe that sends a GET, or with `post` a POST of the body (no
// header collection, no redirect receiver). The downloads of the loop thread and the configuration-script
// fetch of proxy discovery's worker share it.

#include "common/msg.h"

#include <string>

class evl;
class io_pipe;
struct proxy_target;

// Returns the top pipe, holding the caller's reference, or null when the
// HTTP pipe refuses the URL (the stack below is closed then, the socket
// with it). `target` (kept by the caller as long as the stack) selects the
// tunnel; null connects directly.
io_pipe* http_stack_create(int sock, evl& loop, const std::string& url, bool https, const proxy_target* target,
    bool post, const bytes& body, const std::string& content_type, const std::string& cookie);
