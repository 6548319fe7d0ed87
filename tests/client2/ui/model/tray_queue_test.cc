// The tray queue: one copy of each message by its type's rule, order by
// priority on insert, and the owner told only when the first message changes
// or the queue empties, once it is notifying.

#include "client2/ui/model/tray_queue.h"

#include "client2/shared/chat_records.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The texts and the flag come last with defaults, so a call names just what its type is compared
// by. num1, num2 and msg_id are left as tray_msg sets them.
tray_msg msg(uint32_t type, uint32_t priority = 0, std::string text1 = "", std::string text2 = "",
             std::string text3 = "", uint8_t flag = 0)
{
    tray_msg m;
    m.type = type;
    m.priority = priority;
    m.text1 = std::move(text1);
    m.text2 = std::move(text2);
    m.text3 = std::move(text3);
    m.flag = flag;
    return m;
}

// Records each callback as "front <priority> <text2>" or "empty".
struct recorder : tray_queue_cb {
    std::vector<std::string> calls;
    // Lets a test act from inside the callback, as an owner that changes the queue would.
    std::function<void(const tray_msg&)> also_on_front;

    void on_front(const tray_msg& m) override
    {
        // Recorded before also_on_front runs, so callbacks caused from within it are listed after
        // this one.
        calls.push_back("front " + std::to_string(m.priority) + " " + m.text2);
        if (also_on_front)
            also_on_front(m);
    }
    void on_empty() override { calls.push_back("empty"); }
};

// Gives the queue in its order as "<priority> <text2>", so one comparison covers content and
// position.
std::vector<std::string> texts2(const tray_queue& q)
{
    std::vector<std::string> out;
    for (const tray_msg& m : q.messages())
        out.push_back(std::to_string(m.priority) + " " + m.text2);
    return out;
}

} // namespace

TEST(tray_msg, equality_follows_the_type)
{
    // The type decides what identifies a message: text2 for 4 and 12, text3 for 6, the flag for 7
    // and 8, the sender in text1 for 11. Types 1, 2, 5 and 9 match any message of their own type.
    // Priority plays no part, so the same notice sent later still counts as a copy.
    struct row {
        const char* name;
        tray_msg a, b;
        bool equal;
    } rows[] = {
        {"types differ", msg(1), msg(2), false},
        {"system 1: always", msg(1, 1, "a", "b", "c", 1), msg(1, 2, "x", "y", "z", 2), true},
        {"system 2: always", msg(2, 0, "a"), msg(2, 0, "b"), true},
        {"system 5: always", msg(5, 0, "", "a"), msg(5, 0, "", "b"), true},
        {"4: second texts equal", msg(4, 1, "a", "t"), msg(4, 2, "b", "t"), true},
        {"4: second texts differ", msg(4, 0, "", "t"), msg(4, 0, "", "u"), false},
        {"4: a prefix is not equal", msg(4, 0, "", "t"), msg(4, 0, "", "tt"), false},
        {"6: third texts equal", msg(6, 0, "a", "b", "url"), msg(6, 0, "c", "d", "url"), true},
        {"6: third texts differ", msg(6, 0, "", "", "url"), msg(6, 0, "", "", "url2"), false},
        {"7: flags equal", msg(7, 0, "a", "", "", 4), msg(7, 0, "b", "", "", 4), true},
        {"8: flags differ", msg(8, 0, "", "", "", 4), msg(8, 0, "", "", "", 5), false},
        {"9: always", msg(9, 0, "a"), msg(9, 0, "b"), true},
        {"11: same sender", msg(11, 1, "111", "", "hi"), msg(11, 2, "111", "", "ho"), true},
        {"11: other sender", msg(11, 0, "111"), msg(11, 0, "222"), false},
        {"12: same network", msg(12, 0, "111", "net"), msg(12, 0, "222", "net"), true},
        {"12: other network", msg(12, 0, "111", "net"), msg(12, 0, "111", "net2"), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(tray_msg_equal(r.a, r.b), r.equal) << r.name;
        // Compared both ways round, since a lopsided rule would make the result depend on which
        // message was queued first.
        EXPECT_EQ(tray_msg_equal(r.b, r.a), r.equal) << r.name;
    }
}

TEST(tray_msg, types_never_queued_count_as_equal_and_keep_one_copy)
{
    // The engine does send kind 3, and any kind a server names; the second
    // one while the first waits is dropped rather than shown twice, and no
    // check fails on it (one did, which stopped the fuzz target fed engine
    // messages).
    for (uint32_t type : {3u, 10u, 0u, 13u}) {
        // A new capture for each type keeps the log lines of the type before from satisfying the
        // checks.
        log_capture logs;
        // A queue without an owner is allowed; the null pointer is accepted here.
        tray_queue q(nullptr);
        q.insert(msg(type, 1, "", "first"));
        // Priority 0 would put this message ahead of the first one if it got in, so the surviving
        // "first" shows that a copy is dropped before the order is considered.
        q.insert(msg(type, 0, "", "second"));
        ASSERT_EQ(q.size(), 1u) << type;
        EXPECT_EQ(q.messages()[0].text2, "first");
        EXPECT_TRUE(logs.contains("tray: duplicated message, " + std::to_string(type) + "\n"));
        EXPECT_FALSE(logs.contains("assert ")) << logs.text();
    }
}

TEST(tray_msg, builders_place_the_record_fields)
{
    sm_record sm{4, 1700000000, "note", 640, 480, "https://x.example/", 7};
    tray_msg m = tray_msg_from_sm(sm);
    EXPECT_EQ(m.type, 4u);
    // The record's time becomes the priority. As insert puts lower values first, older messages
    // come up before newer ones.
    EXPECT_EQ(m.priority, 1700000000u);
    EXPECT_EQ(m.text1, "");
    EXPECT_EQ(m.text2, "note");
    EXPECT_EQ(m.num1, 640u);
    EXPECT_EQ(m.num2, 480u);
    EXPECT_EQ(m.text3, "https://x.example/");
    EXPECT_EQ(m.flag, 7);
    EXPECT_EQ(m.msg_id, 0u);

    im_record im{"123456789", 1700000001, "hello"};
    // The second argument picks the kind: without a network this is a peer chat, with one a
    // network chat that keeps the network in text2. The sender is in text1 both times, and those
    // are the fields tray_msg_equal compares.
    tray_msg peer = tray_msg_from_im(im, "");
    EXPECT_EQ(peer.type, uint32_t(TM_peer_chat));
    EXPECT_EQ(peer.priority, 1700000001u);
    EXPECT_EQ(peer.text1, "123456789");
    EXPECT_EQ(peer.text2, "");
    EXPECT_EQ(peer.text3, "hello");

    tray_msg net = tray_msg_from_im(im, "net-1");
    EXPECT_EQ(net.type, uint32_t(TM_network_chat));
    EXPECT_EQ(net.text1, "123456789");
    EXPECT_EQ(net.text2, "net-1");
    EXPECT_EQ(net.text3, "hello");
}

TEST(tray_queue, push_keeps_the_first_of_two_equal_messages)
{
    log_capture logs;
    recorder cb;
    tray_queue q(&cb);
    q.push(msg(9, 5, "", "first"));
    // The copy has a lower priority, yet it neither replaces the queued message nor moves it.
    q.push(msg(9, 1, "", "second"));
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"5 first"}));
    EXPECT_TRUE(logs.contains("tray: duplicated message, 9\n"));
    EXPECT_TRUE(cb.calls.empty()) << "not notifying yet";

    // push appends whatever the priority.
    q.push(msg(4, 0, "", "a"));
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"5 first", "0 a"}));
}

TEST(tray_queue, insert_orders_by_priority_and_reports_a_new_front)
{
    recorder cb;
    tray_queue q(&cb);
    // notify_start reports the present state at once, here "empty", so the owner need not ask for
    // it.
    q.notify_start();
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"empty"}));
    cb.calls.clear();

    // a, b and d each become the first message and are reported. c has the same priority as a,
    // lands behind it and causes no call.
    q.insert(msg(4, 5, "", "a"));
    q.insert(msg(4, 3, "", "b"));
    q.insert(msg(4, 5, "", "c"));
    q.insert(msg(4, 1, "", "d"));
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"1 d", "3 b", "5 a", "5 c"}));
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 5 a", "front 3 b", "front 1 d"}));

    // Behind the equal ones, also when the equal one is first.
    q.insert(msg(4, 1, "", "e"));
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"1 d", "1 e", "3 b", "5 a", "5 c"}));
    EXPECT_EQ(cb.calls.size(), 3u);
}

TEST(tray_queue, push_into_an_empty_notifying_queue_reports_the_front)
{
    recorder cb;
    tray_queue q(&cb);
    q.push(msg(4, 0, "", "before"));
    EXPECT_TRUE(cb.calls.empty());
    // What was pushed before this went unreported; now the owner learns of the message already
    // waiting.
    q.notify_start();
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 0 before"}));
    q.push(msg(4, 0, "", "second"));
    EXPECT_EQ(cb.calls.size(), 1u);
    // Taking the first away reports its successor, taking the last reports "empty", and the push
    // after that reports a front again.
    q.remove(msg(4, 0, "", "before"));
    q.remove(msg(4, 0, "", "second"));
    q.push(msg(4, 0, "", "third"));
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 0 before", "front 0 second", "empty", "front 0 third"}));
}

TEST(tray_queue, remove_takes_every_equal_message)
{
    log_capture logs;
    recorder cb;
    tray_queue q(&cb);
    q.push(msg(4, 0, "", "x"));
    q.push(msg(11, 0, "111", "a"));
    q.push(msg(11, 0, "222", "b"));
    q.notify_start();
    cb.calls.clear();

    // Only one copy per sender gets in; the queue is still walked whole.
    q.push(msg(11, 0, "111", "c"));
    // The priority 9 and the missing text do not matter: remove matches by the type's rule, here
    // the sender.
    q.remove(msg(11, 9, "111"));
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"0 x", "0 b"}));
    EXPECT_TRUE(logs.contains("tray: delete message, 11\n"));
    EXPECT_TRUE(cb.calls.empty()) << "the front stayed";

    // Not queued: nothing changes, nothing is called.
    q.remove(msg(11, 0, "333"));
    q.remove(msg(6, 0, "", "", "url"));
    EXPECT_EQ(q.size(), 2u);
    EXPECT_TRUE(cb.calls.empty());

    q.remove(msg(4, 0, "", "x"));
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 0 b"}));
    q.remove(msg(11, 0, "222"));
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 0 b", "empty"})) << "the last one: empty, no front";

    // An empty notifying queue that loses nothing says nothing.
    q.remove(msg(11, 0, "222"));
    EXPECT_EQ(cb.calls.size(), 2u);
}

// A flag added to a queued message keeps it in its place; the owner hears
// of it again only when it is the first message and the flag is new.
TEST(tray_queue, a_flag_added_to_a_queued_message_keeps_its_place)
{
    recorder cb;
    tray_queue q(&cb);
    q.push(msg(11, 0, "111", "a"));
    q.push(msg(11, 0, "222", "b"));
    q.notify_start();
    cb.calls.clear();
    // The message given is a pattern for the search: its priority 5 is not taken over, and 222 is
    // second in line, so its new flag is set without a call.
    q.add_flag(msg(11, 5, "222"), tray_chat_not_kept);
    EXPECT_EQ(q.messages()[1].flag, tray_chat_not_kept);
    EXPECT_TRUE(cb.calls.empty());
    q.add_flag(msg(11, 5, "111"), tray_chat_not_written);
    // The flag is already there, so the second request is silent; otherwise the owner would show
    // the same balloon again.
    q.add_flag(msg(11, 5, "111"), tray_chat_not_written);
    // No message from 333 is queued, and add_flag does not create one.
    q.add_flag(msg(11, 5, "333"), tray_chat_not_kept);
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"0 a", "0 b"}));
    EXPECT_EQ(q.messages()[0].flag, tray_chat_not_written);
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 0 a"}));
}

TEST(tray_queue, remove_may_name_a_queued_message)
{
    recorder cb;
    tray_queue q(&cb);
    q.push(msg(4, 0, "", "a"));
    q.push(msg(4, 0, "", "b"));
    q.notify_start();
    // The argument can be an element of the queue itself. Comparing with it after its own removal
    // could match whatever moved into its place, and "b" would be lost as well.
    q.remove(q.messages()[0]);
    EXPECT_EQ(texts2(q), (std::vector<std::string>{"0 b"}));
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"front 0 a", "front 0 b"}));
}

TEST(tray_queue, a_callback_may_change_the_queue)
{
    // The owner shows the first message and takes it away at once.
    recorder cb;
    tray_queue q(&cb);
    // Set after q exists because the lambda holds a reference to it. The removal happens while
    // push is still on the stack, so the queue has to be consistent before it calls its owner.
    cb.also_on_front = [&q](const tray_msg& m) { q.remove(m); };
    q.notify_start();
    q.push(msg(9, 0, "", "notice"));
    EXPECT_TRUE(q.empty());
    // The last "empty" comes from the nested removal; the first is notify_start on a queue with
    // nothing in it.
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"empty", "front 0 notice", "empty"}));
}

TEST(tray_queue, front_of_an_empty_queue)
{
    tray_queue q(nullptr);
    // Filled with recognisable values to show that front leaves its output untouched when it
    // returns false.
    tray_msg out = msg(7, 42, "keep");
    EXPECT_FALSE(q.front(out));
    EXPECT_EQ(out.text1, "keep");
    EXPECT_EQ(out.priority, 42u);
    q.push(msg(4, 3, "", "a"));
    // On success the old content is replaced, type and text2 included.
    ASSERT_TRUE(q.front(out));
    EXPECT_EQ(out.text2, "a");
    EXPECT_EQ(out.type, 4u);
}
