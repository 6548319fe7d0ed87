#include "client2/ui/web/notification_link.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

TEST(notification_link, login_and_signup_links_on_the_home_site_open_the_browser_login)
{
    struct {
        const char* url;
        const char* home;
        link_verdict verdict;
        const char* log;
    } cases[] = {
        {"https://127.0.0.1:8443/account?y=1&action=signup&z=2", "127.0.0.1:8443", LINK_login, ""},
        {"https://127.0.0.1:8443/a?action=login", "127.0.0.1:8443", LINK_login, ""},
        {"https://user:pw@127.0.0.1:8443/a?action=login", "127.0.0.1:8443", LINK_login, ""},
        // The query runs to the end, a fragment included.
        {"https://127.0.0.1:8443/a?action=login#top", "127.0.0.1:8443", LINK_pass, ""},
        {"https://127.0.0.1:9443/a?action=login", "127.0.0.1:8443", LINK_pass, "other url\n"},
        {"https://127.0.0.1/a?action=login", "127.0.0.1:8443", LINK_pass, "other url\n"},
        {"https://127.0.0.1:8443/a?action=logout", "127.0.0.1:8443", LINK_pass, ""},
        {"https://127.0.0.1:8443/a", "127.0.0.1:8443", LINK_pass, ""},
        {"https://127.0.0.1:8443/action=login", "127.0.0.1:8443", LINK_pass, ""},
        {"https://127.0.0.1:8443/a?action=login2", "127.0.0.1:8443", LINK_pass, ""},
        {"127.0.0.1:8443/a?action=login", "127.0.0.1:8443", LINK_pass, "url parse error\n"},
        {"about:blank", "127.0.0.1:8443", LINK_pass, ""},
        // A setting without a port takes the host on any port.
        {"https://www.tarnell.example:444/?action=signup", "www.tarnell.example", LINK_login, ""},
        {"https://www.tarnell.example/?action=signup", "www.tarnell.example", LINK_login, ""},
        {"https://www.other.example/?y=1&action=signup&z=2", "www.tarnell.example", LINK_pass, "other url\n"},
        {"https://[::1]:8443/?action=login", "[::1]:8443", LINK_login, ""},
    };
    for (auto& c : cases) {
        log_capture logs;
        EXPECT_EQ(notification_link_check(c.url, c.home), c.verdict) << c.url;
        EXPECT_EQ(logs.text(), c.log) << c.url;
    }
}
