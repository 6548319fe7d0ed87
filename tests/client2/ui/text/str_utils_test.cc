/*
 * Checks the helpers that turn option bits, states and addresses into words for display. Many of
 * these words come from the language table through text_cache objects, which keep the first
 * non-empty text they find. The tests therefore cover both the wording and the moment at which a
 * later translation no longer has an effect. Values outside the known set give an empty text and a
 * logged assertion.
 */
#include "client2/ui/text/str_utils.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/text/text_cache.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Clearing the language table does not clear the process's caches. A test that loads a translation
// and then reads a word for the first time would fix that word for the tests after it.
class str_utils_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void TearDown() override { lng_parse(""); }
};

// Packs the octets with the first one on top, so ip(10, 1, 2, 3) is 0x0A010203. The unsigned
// parameters keep a first octet of 128 or more from being shifted into a sign bit.
uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST_F(str_utils_test, value_words)
{
    // Encryption sits in the low two bits and compression in the two above: 0x0D is 1101, so
    // encryption reads 01, enabled, and compression 11, any. The other bits are ignored, as
    // 0xFFFFFFF2 shows. 0xC leaves the encryption bits at zero, which is no valid choice and trips
    // the assertion.
    const struct {
        // Held as a callable so that the conversion runs inside the loop, after the log capture of
        // its own case has started.
        std::function<std::string()> call;
        const char* text;
        const char* assertion; // logged expression, or null
    } cases[] = {
        {[] { return strutils_enc_text(0x0D); }, "enabled", nullptr},
        {[] { return strutils_zip_text(0x0D); }, "any", nullptr},
        {[] { return strutils_enc_text(0xFFFFFFF2); }, "disabled", nullptr},
        {[] { return strutils_zip_text(0x4); }, "enabled", nullptr},
        {[] { return strutils_zip_text(0x8); }, "disabled", nullptr},
        {[] { return strutils_enc_text(0xC); }, "", "opt & SA_enc_mask"},
        {[] { return strutils_zip_text(0x3); }, "", "opt & SA_zip_mask"},
        {[] { return strutils_auth_text(1); }, "RSA keys", nullptr},
        {[] { return strutils_auth_text(2); }, "password", nullptr},
        {[] { return strutils_auth_text(3); }, "PKI certificate", nullptr},
        {[] { return strutils_auth_text(4); }, "", "false && auth"},
        {[] { return strutils_filter_text(0xFF); }, "block all", nullptr},
        {[] { return strutils_filter_text(7); }, "block untrusted", nullptr},
        {[] { return strutils_filter_text(1); }, "block unsecured", nullptr},
        {[] { return strutils_filter_text(0); }, "allow all", nullptr},
        {[] { return strutils_filter_text(2); }, "custom", nullptr},
        {[] { return strutils_tunnel_type_text(1); }, "direct", nullptr},
        {[] { return strutils_tunnel_type_text(2); }, "via relay", nullptr},
        {[] { return strutils_tunnel_type_text(3); }, "via server", nullptr},
        {[] { return strutils_tunnel_type_text(0); }, "", "false && type"},
        {[] { return strutils_link_state_text(0); }, "ok", nullptr},
        {[] { return strutils_link_state_text(1); }, "stale", nullptr},
        {[] { return strutils_link_state_text(7); }, "failing", nullptr},
        {[] { return strutils_trust_text(1); }, "unverified", nullptr},
        {[] { return strutils_trust_text(2); }, "trusted (auto)", nullptr},
        {[] { return strutils_trust_text(3); }, "cert", nullptr},
        {[] { return strutils_trust_text(4); }, "trusted", nullptr},
        {[] { return strutils_trust_text(0); }, "", "false && trust"},
        {[] { return strutils_trust_text(5); }, "", "false && trust"},
        {[] { return strutils_domain_name_text("Null"); }, "Unassigned peers", nullptr},
        {[] { return strutils_domain_name_text("null"); }, "null", nullptr},
        {[] { return strutils_domain_name_text("Null "); }, "Null ", nullptr},
        {[] { return strutils_domain_name_text("Büro"); }, "Büro", nullptr},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        log_capture log;
        EXPECT_EQ(cases[i].call(), cases[i].text) << "case " << i;
        // A failed assertion is only logged and the call still returns, so both the empty text and
        // the log line can be checked. For valid values the log has to stay empty.
        if (cases[i].assertion)
            EXPECT_TRUE(log.contains(std::string("assert ") + cases[i].assertion + " in ")) << "case " << i;
        else
            EXPECT_EQ(log.text(), "") << "case " << i;
    }
}

TEST_F(str_utils_test, addresses)
{
    EXPECT_EQ(strutils_subnet_text(ip(10, 1, 2, 3), ip(255, 255, 0, 255)), "10.1.2.3/16");
    EXPECT_EQ(strutils_subnet_text(ip(10, 1, 2, 3), ip(255, 0, 255, 0)), "10.1.2.3/8");
    EXPECT_EQ(strutils_subnet_text(ip(192, 168, 0, 1), 0xFFFFFFFF), "192.168.0.1/32");
    EXPECT_EQ(strutils_subnet_text(ip(192, 168, 0, 1), 0), "192.168.0.1/0");
    EXPECT_EQ(strutils_subnet_text(0, ip(128, 0, 0, 0)), "0.0.0.0/1");

    const std::string na = "n/a";
    // Address 0 stands for no address, whatever the port. The caller's replacement is shown then,
    // or an empty text if the pointer is null.
    EXPECT_EQ(strutils_addr_port_text(0, 443, &na), "n/a");
    EXPECT_EQ(strutils_addr_port_text(0, 443, nullptr), "");
    EXPECT_EQ(strutils_addr_port_text(ip(10, 1, 2, 3), 80, &na), "10.1.2.3:80");
    EXPECT_EQ(strutils_addr_port_text(ip(255, 255, 255, 255), 65535, nullptr), "255.255.255.255:65535");
}

// The caches keep the first text they find for the life of the process, so
// this test reads text 217 before any language file could have translated it
// and then shows that the later translation never reaches the cache.
TEST_F(str_utils_test, a_cached_text_is_looked_up_once)
{
    std::string first = strutils_enc_text(3);
    EXPECT_EQ(first, "any");
    ASSERT_TRUE(lng_parse("IDS_TUN_OPT_ANY = \"egal\"\nIDS_TUN_OPT_ON = \"an\"\n"));
    // The table does hold the translation by now, so the old word below can only come from the
    // cache.
    EXPECT_EQ(lng_text(1, 217, 0), "egal");
    // 0xC sets both compression bits, as 3 sets both encryption bits, so both calls share the
    // cache of text 217.
    EXPECT_EQ(strutils_zip_text(0xC), first);
    EXPECT_EQ(strutils_enc_text(3), first);
    // There is one cache object per text id, and repeated calls have to return that same object.
    EXPECT_EQ(&text_cache_for(217), &text_cache_for(217));
}

// An empty text does not count as filled, so the cache asks the table again on the next call. Once
// it has found "Adapterfehler" it keeps that, even after the table is cleared.
TEST_F(str_utils_test, an_empty_text_is_looked_up_again)
{
    // A cache of its own: the process's cache of this text may have been
    // filled by a test that ran before in the same program.
    ASSERT_TRUE(lng_parse("IDS_VPN_STA_ERROR = \"\""));
    text_cache c(432);
    EXPECT_EQ(c.text(), "");
    ASSERT_TRUE(lng_parse("IDS_VPN_STA_ERROR = \"Adapterfehler\""));
    EXPECT_EQ(c.text(), "Adapterfehler");
    ASSERT_TRUE(lng_parse(""));
    EXPECT_EQ(c.text(), "Adapterfehler");
}

} // namespace
