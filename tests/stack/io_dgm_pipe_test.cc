/*
 * Tests the pipe that cuts a byte stream into messages by a four-byte length, high byte first,
 * ahead of each one. Arrivals are fed to the lower pipe in chosen pieces, and bytes of an
 * unfinished frame are held until the rest comes. With the header flag the length is part of the
 * message in both directions; without it writes add the length and reads strip it. A length over
 * the maximum, or held bytes over a shared budget, stops delivery with an error.
 */
#include "stack/io_dgm_pipe.h"

#include <gtest/gtest.h>

#include "pipe_test_util.h"

namespace {

struct framing : ::testing::Test {
    fake_pipe lower;
    recorder user;
    dgm_pipe* top = nullptr;
    // Called by the test and not by SetUp, since maximum and flag differ. TearDown expects one
    // close of lower, so each test has to make a pipe on it.
    void make(uint32_t maximum, bool header)
    {
        top = dgm_pipe_create(&lower, maximum, header);
        top->open(&user);
    }
    void TearDown() override
    {
        if (top)
            top->close();
        EXPECT_EQ(lower.closes, 1);
        expect_no_live_pipes();
    }
};

} // namespace

TEST_F(framing, writes_add_the_length_only_without_the_header_flag)
{
    make(100, false);
    bytes m = "abc";
    // The result counts the added length: 3 + 4 = 7.
    EXPECT_EQ(top->write(m), 7);
    EXPECT_EQ(lower.wire, hex_bytes("00000003 616263"));
    EXPECT_EQ(m, hex_bytes("00000003 616263")) << "the caller's string carries the length";
    bytes empty;
    top->write(empty);
    EXPECT_EQ(lower.wire.substr(7), hex_bytes("00000000"));
    top->close();

    // A new fake empties the wire and sets the close count back to 0, so TearDown counts just the
    // second pipe. It has to follow the close, because the old pipe was attached to the fake being
    // overwritten.
    lower = fake_pipe();
    make(100, true);
    bytes own = hex_bytes("00000002 0102");
    EXPECT_EQ(top->write(own), 6);
    EXPECT_EQ(lower.wire, hex_bytes("00000002 0102"));
}

// Arrivals split and joined every way that matters; each row gives the
// arrivals and what the user must have heard afterwards.
TEST(framing_table, arrivals_become_whole_messages)
{
    struct row {
        const char* what;
        bool header;
        uint32_t maximum;
        std::vector<const char*> arrivals; // hex
        std::vector<const char*> msgs;     // hex
        std::vector<std::string> reports;
    };
    // In the row with ffffffff the size is reported as a signed number, hence -1. The comparison
    // with the maximum has to be unsigned, as -1 would pass for a small length and the pipe would
    // wait for a body.
    const row rows[] = {
        {"a frame with the header flag is delivered whole", true, 100, {"00000002 0102"}, {"00000002 0102"}, {}},
        {"without it the length is stripped", false, 100, {"00000002 0102"}, {"0102"}, {}},
        {"a zero-length frame is an empty message", false, 100, {"00000000"}, {""}, {}},
        {"two frames and a byte of the third, then the rest", false, 100,
         {"00000001 aa 00000002 bbbb 00", "000001 cc"}, {"aa", "bbbb", "cc"}, {}},
        {"one byte at a time", false, 100, {"00", "00", "00", "02", "11", "22"}, {"1122"}, {}},
        {"a length equal to the maximum is accepted", false, 3, {"00000003 010203"}, {"010203"}, {}},
        {"one above it is too big and nothing behind it comes", false, 3,
         {"00000001 aa 00000004 01020304 00000001 bb"}, {"aa"}, {"error:too big:4"}},
        {"each later arrival reports it again", false, 3, {"00000004 01", "02", "0304"}, {},
         {"error:too big:4", "error:too big:4", "error:too big:4"}},
        {"a hostile length is refused before its body arrives", true, 524288, {"ffffffff"}, {},
         {"error:too big:-1"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_pipe lower;
        recorder user;
        dgm_pipe* top = dgm_pipe_create(&lower, r.maximum, r.header);
        top->open(&user);
        for (const char* a : r.arrivals)
            lower.arrive(hex_bytes(a));
        std::vector<bytes> want;
        for (const char* m : r.msgs)
            want.push_back(hex_bytes(m));
        EXPECT_EQ(user.msgs, want);
        EXPECT_EQ(user.reports(), r.reports);
        top->close();
    }
    expect_no_live_pipes();
}

TEST_F(framing, close_inside_a_read_stops_the_buffered_frames)
{
    make(100, false);
    // Three frames are already held when the first is delivered. After the close the delivery loop
    // must stop, though bb and cc are complete.
    user.then = [&](const std::string& e) {
        if (e == "read") {
            top->close();
            top = nullptr;
        }
    };
    lower.arrive(hex_bytes("00000001 aa 00000001 bb 00000001 cc"));
    EXPECT_EQ(user.msgs.size(), 1u);
    EXPECT_EQ(dgm_pipe_gauge.current.load(), 0) << "freed once the read returned";
}

// A user's handler may turn the loop, so more data can arrive while a
// message is being delivered; it must come after the frames already held.
TEST_F(framing, data_arriving_during_a_delivery_keeps_its_order)
{
    make(100, false);
    // Without this flag each delivery would feed another frame and the test would never end.
    // Handing cc up at once from the inner arrival would give aa, cc, bb.
    bool nested = false;
    user.then = [&](const std::string& e) {
        if (e == "read" && !nested) {
            nested = true;
            lower.arrive(hex_bytes("00000001 cc"));
        }
    };
    lower.arrive(hex_bytes("00000001 aa 00000001 bb"));
    EXPECT_EQ(user.msgs, (std::vector<bytes>{hex_bytes("aa"), hex_bytes("bb"), hex_bytes("cc")}));
}

TEST_F(framing, room_counts_the_length_field)
{
    // The lower pipe has room for 10 bytes: 6 and the length make 10, 7 and the length make 11.
    struct small : fake_pipe {
        bool room(uint32_t n) override { return n <= 10; }
    } lim;
    auto* p = dgm_pipe_create(&lim, 100, false);
    EXPECT_TRUE(p->room(6));
    EXPECT_FALSE(p->room(7));
    p->close();
    // Nothing above used the fixture's own lower pipe, so a pipe is opened on it to meet the
    // single close TearDown looks for.
    make(100, false);
}

// Many peers each holding a message they never finish: a shared budget
// bounds what all of them hold together. The pipe whose arrival goes over
// it fails and lets its bytes go; the others, and whole messages, are not
// affected.
TEST(framing_budget, unfinished_messages_of_all_pipes_share_one_bound)
{
    auto budget = std::make_shared<dgm_budget>();
    budget->limit = 10;
    struct end {
        fake_pipe lower;
        recorder user;
        dgm_pipe* top = nullptr;
    } a, b, c;
    for (end* e : {&a, &b, &c}) {
        e->top = dgm_pipe_create(&e->lower, 100, false);
        e->top->open(&e->user);
        // The budget is attached before anything arrives, so held bytes are counted from the
        // start.
        e->top->share_budget(budget);
    }
    // The length announces 16 bytes and two have come, so the 4 length bytes and 2 body bytes are
    // held.
    a.lower.arrive(hex_bytes("00000010 0102"));      // 6 bytes held
    EXPECT_EQ(budget->held, 6u);
    b.lower.arrive(hex_bytes("00000001 aa 000000")); // a whole message and 3 bytes
    EXPECT_EQ(b.user.msgs, std::vector<bytes>{hex_bytes("aa")});
    EXPECT_EQ(budget->held, 9u);
    // The report gives the 2 bytes this pipe held, not the total of 11. Those 2 are released,
    // which brings the shared count back to 9.
    c.lower.arrive(hex_bytes("0000"));               // 11: over the bound
    EXPECT_EQ(c.user.reports(), std::vector<std::string>{"error:over budget:2"});
    EXPECT_EQ(budget->held, 9u);
    // Joined to the earlier 0000 these bytes would complete a frame holding aa, so silence shows
    // that the pipe has stopped for good.
    c.lower.arrive(hex_bytes("0001 aa"));
    EXPECT_TRUE(c.user.msgs.empty()) << "nothing more comes from a pipe over the budget";
    EXPECT_EQ(budget->held, 9u);

    // This completes the frame begun by b's three held bytes. They leave the count, 9 - 3 = 6, and
    // only a's share remains.
    b.lower.arrive(hex_bytes("01 bb"));
    EXPECT_EQ(b.user.msgs.size(), 2u);
    EXPECT_EQ(budget->held, 6u);
    a.top->close();
    EXPECT_EQ(budget->held, 0u) << "a closed pipe gives its share back";
    b.top->close();
    c.top->close();
    expect_no_live_pipes();
}
