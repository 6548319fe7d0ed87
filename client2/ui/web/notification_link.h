#pragma once

// The notification window's check of a link: a page of the web site that
// asks for a login or a sign-up is not followed in the window but opens the
// browser login instead. The window asks on every navigation and every
// new-window request of its page, on the GUI thread; the function is pure
// apart from its log lines.

#include <string>

enum link_verdict {
    LINK_pass,  // follow the link in the page
    LINK_login, // cancel it and open the browser login
};

// `url` as UTF-8; `home_site` is WS.HomeSite, a host with an optional
// ":port". A login link is one on that host (and port, when the setting
// names one) whose query's first "action=" reads "login" or "signup".
// "about:blank" passes; a URL without "://" passes ("url parse error"), one
// on another host passes ("other url").
link_verdict notification_link_check(const std::string& url, const std::string& home_site);
