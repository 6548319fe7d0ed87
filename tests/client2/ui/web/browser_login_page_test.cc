/*
 * Checks the two string builders behind the login page: the script that switches its panels by
 * login state, and the step that puts the translated texts into its HTML. Both are compared as
 * exact strings, since the page runs the result as script.
 */
#include "client2/ui/web/browser_login_page.h"

#include "client2/ui/web/browser_login.h"

#include <gtest/gtest.h>

TEST(browser_login_page, each_state_shows_its_panel_and_the_attach_link_only_while_idle)
{
    // The resting states have panels of their own and allow attaching. The running ones share
    // 'in-progress', and so does a number that is no known state, such as 99.
    const struct {
        int state;
        const char* script;
    } rows[] = {
        {BL_idle, "setState('start'); setAttachEnabled(true);"},
        {BL_canceled, "setState('canceled'); setAttachEnabled(true);"},
        {BL_timeout, "setState('timeout'); setAttachEnabled(true);"},
        {BL_network_error, "setState('network-error'); setAttachEnabled(true);"},
        {BL_internal_error, "setState('internal-error'); setAttachEnabled(true);"},
        {BL_start_login, "setState('in-progress'); setAttachEnabled(false);"},
        {BL_get_deploy_id, "setState('in-progress'); setAttachEnabled(false);"},
        {99, "setState('in-progress'); setAttachEnabled(false);"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(browser_login_state_script(r.state), r.script) << r.state;
}

TEST(browser_login_page, the_texts_go_in_at_every_marker_without_characters_that_end_a_script)
{
    // Both markers are replaced, not just the first; a page without a marker comes back unchanged.
    EXPECT_EQ(browser_login_page_prepare("a(/*__LNG__*/); b(/*__LNG__*/)", "{}"), "a({}); b({})");
    EXPECT_EQ(browser_login_page_prepare("no marker", "{\"x\":\"y\"}"), "no marker");
    // "</script>" and an entity can neither end the element nor change the
    // value the script reads; a backslash stays the JSON's own.
    EXPECT_EQ(browser_login_page_prepare("localize(/*__LNG__*/);", "{\"K\":\"</script><b>&amp;\\\\<\"}"),
              "localize({\"K\":\"\\u003C/script\\u003E\\u003Cb\\u003E\\u0026amp;\\\\\\u003C\"});");
}
