/*
 * Pins down how a URL is cut into scheme, user, password, host, port and path, and how its scheme
 * is recognised. The split tests fill the result with "-" first, so a part that was left alone can
 * be told from one set to an empty string.
 */
#include "stack/url_split.h"

#include <gtest/gtest.h>

namespace {

// A part the URL does not hold keeps the caller's value; "-" marks it here.
url_parts untouched() { return {"-", "-", "-", "-", "-", "-"}; }

} // namespace

TEST(url_split, splits_the_six_parts)
{
    struct row {
        const char* url;
        url_parts want;
    } rows[] = {
        {"https://h:8443/v/x?y=1", {"https", "-", "-", "h", "8443", "/v/x?y=1"}},
        {"http://h:81", {"http", "-", "-", "h", "81", "-"}},
        {"HTTP://h", {"http", "-", "-", "h", "-", "-"}},
        {"hTtPs://H/P", {"https", "-", "-", "H", "-", "/P"}},
        {"http://u:p@h:8/p", {"http", "u", "p", "h", "8", "/p"}},
        {"http://u@h/p", {"http", "u", "-", "h", "-", "/p"}},
        {"http://u:@h/", {"http", "u", "", "h", "-", "/"}},
        {"http://h/a:b", {"http", "-", "-", "h", "-", "/a:b"}},
        {"http://h/%20?q#f", {"http", "-", "-", "h", "-", "/%20?q#f"}},
        // An '@' past the authority belongs to the path or query and must not
        // move the host.
        {"http://h/login?next=a@evil", {"http", "-", "-", "h", "-", "/login?next=a@evil"}},
        {"http://h/x@evil:9/y", {"http", "-", "-", "h", "-", "/x@evil:9/y"}},
        // The authority ends at '?' or '#' for the host and port too: no host
        // or port ever holds either.
        {"http://u:p@h?x@y", {"http", "u", "p", "h", "-", "/?x@y"}},
        {"http://h?a:b", {"http", "-", "-", "h", "-", "/?a:b"}},
        {"http://h#a:b", {"http", "-", "-", "h", "-", "/#a:b"}},
        {"http://h:81?q", {"http", "-", "-", "h", "81", "/?q"}},
        {"http://h:81#f/x", {"http", "-", "-", "h", "81", "/#f/x"}},
    };
    for (const row& r : rows) {
        // Made anew for each row, or parts of the previous URL would pass for untouched ones.
        url_parts got = untouched();
        ASSERT_TRUE(url_split(r.url, got)) << r.url;
        EXPECT_EQ(got.scheme, r.want.scheme) << r.url;
        EXPECT_EQ(got.user, r.want.user) << r.url;
        EXPECT_EQ(got.password, r.want.password) << r.url;
        EXPECT_EQ(got.host, r.want.host) << r.url;
        EXPECT_EQ(got.port, r.want.port) << r.url;
        EXPECT_EQ(got.path, r.want.path) << r.url;
    }
}

TEST(url_split, without_scheme_separator_touches_nothing)
{
    // A colon alone is not enough: "ftp:/x" lacks the second slash, and in "host:80/path" the
    // colon belongs to a port.
    for (const char* url : {"ftp:/x", "", "ab", "host:80/path"}) {
        url_parts got = untouched();
        EXPECT_FALSE(url_split(url, got)) << url;
        EXPECT_EQ(got.scheme, "-");
        EXPECT_EQ(got.host, "-");
        EXPECT_EQ(got.path, "-");
    }
}

TEST(url_split, a_scheme_is_matched_in_any_case)
{
    struct row {
        const char* url;
        const char* name;
        bool want;
    } rows[] = {
        {"http://h/", "http", true},
        {"HTTP://h/", "http", true},
        {"hTtPs://h", "https", true},
        {"https://", "https", true},
        {"https://h/", "http", false},
        {"http:/h/", "http", false},
        {"httpx://h/", "http", false},
        {"ftp://h/", "http", false},
        {"http", "http", false},
        {"", "http", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(url_has_scheme(r.url, r.name), r.want) << r.url << " " << r.name;
}
