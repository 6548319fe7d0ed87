// A window's registration with the `ui`: started at opening, stopped at
// the end and again harmlessly by the destructor; the acknowledgement
// receiver is cleared only while it is still the window's own.

#include "client2/ui/model/ui_listen.h"

#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

struct window : ui_cb, ui_ack_cb {
    void on_ack(uint8_t, uint32_t) override {}
};

TEST(ui_listen, start_stop_and_destructor)
{
    ui_fixture f;
    window w;
    {
        ui_listen l;
        l.start(f.u, &w, &w);
        EXPECT_TRUE(l.active());
        EXPECT_TRUE(f.u.has_listener(&w));
        EXPECT_EQ(f.u.ack_cb, &w);
        l.stop();
        l.stop();
        EXPECT_FALSE(l.active());
        EXPECT_EQ(f.u.listener_count(), 0u);
        EXPECT_EQ(f.u.ack_cb, nullptr);
        l.start(f.u, &w);
        EXPECT_EQ(f.u.ack_cb, nullptr) << "a plain listener takes no answers";
    }
    EXPECT_EQ(f.u.listener_count(), 0u) << "the destructor stopped it";
}

TEST(ui_listen, a_later_receiver_keeps_its_place)
{
    ui_fixture f;
    window first, second;
    ui_listen a, b;
    a.start(f.u, &first, &first);
    b.start(f.u, &second, &second);
    a.stop();
    EXPECT_EQ(f.u.ack_cb, &second);
    EXPECT_TRUE(f.u.has_listener(&second));
}

} // namespace
