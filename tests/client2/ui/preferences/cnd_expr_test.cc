// The conditions of the settings items: they read the other items' edit
// copies (never the settings), AND evaluates its right side only when the
// left holds, and an item built with a condition lands in the dependents
// list of every item that the condition reads, once.

#include "client2/ui/preferences/cnd_expr.h"

#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// A condition with a fixed answer that counts how often it is asked.
class counting final : public cnd_expr {
public:
    // The counter belongs to the test and is held by reference, so it can still be read once the
    // condition has been moved into a cnd_and.
    counting(bool answer, int& calls) : answer_(answer), calls_(calls) {}
    bool eval() const override
    {
        // Counting works in a const method because calls_ is a reference: the int it refers to is
        // not part of the object.
        ++calls_;
        return answer_;
    }
    // This condition reads no items, so it has nothing to add to the set.
    void collect(std::set<cfg_item_value*>&) const override {}

private:
    bool answer_;
    int& calls_;
};

} // namespace

TEST(cnd_expr, conditions_follow_the_edit_copies_not_the_fields)
{
    bool on = false;
    // Under mask 0xF0 the word 0x12 gives the copy 0x10, so the comparison with 0x30 starts out
    // false.
    uint32_t word = 0x12;
    cfg_item_bool check("check", &on, nullptr);
    cfg_item_enum choice("choice", &word, nullptr, 0xF0);

    cnd_set set(&check);
    cnd_clear clear(&check);
    // The value is compared in its place in the word, so it is 0x30 and not 3.
    cnd_enum is_three(&choice, 0x30);
    EXPECT_FALSE(set.eval());
    EXPECT_TRUE(clear.eval());
    EXPECT_FALSE(is_three.eval());

    check.copy = true;
    choice.copy = 0x30;
    EXPECT_TRUE(set.eval());
    EXPECT_FALSE(clear.eval());
    EXPECT_TRUE(is_three.eval());
    EXPECT_FALSE(on);
    EXPECT_EQ(word, 0x12u);

    on = false;
    // Now the field alone holds 0x30 and the copy 0x10; a condition that read the field would
    // answer true.
    word = 0x30;
    check.copy = false;
    choice.copy = 0x10;
    EXPECT_FALSE(set.eval());
    EXPECT_FALSE(is_three.eval());
}

TEST(cnd_expr, and_evaluates_its_right_side_only_when_the_left_holds)
{
    struct row {
        bool left, right, result;
        // A false left side settles the answer, so the right side is asked 0 times; a true left
        // side needs it exactly once.
        int right_calls;
    } rows[] = {
        {false, true, false, 0},
        {false, false, false, 0},
        {true, false, false, 1},
        {true, true, true, 1},
    };
    for (const row& r : rows) {
        int left_calls = 0, right_calls = 0;
        // The condition takes ownership of both operands. The counters are new for each row, so
        // the counts don't add up over the table.
        cnd_and both(std::make_unique<counting>(r.left, left_calls), std::make_unique<counting>(r.right, right_calls));
        EXPECT_EQ(both.eval(), r.result);
        EXPECT_EQ(left_calls, 1);
        EXPECT_EQ(right_calls, r.right_calls);
    }
}

TEST(cnd_expr, and_without_an_operand_is_an_internal_error_that_never_holds)
{
    int calls = 0;
    for (bool left_missing : {true, false}) {
        // Each pass captures its own log, so the message from the first pass can't satisfy the
        // check in the second.
        log_capture log;
        std::unique_ptr<cnd_expr> left = std::make_unique<counting>(true, calls);
        std::unique_ptr<cnd_expr> right = std::make_unique<counting>(true, calls);
        (left_missing ? left : right).reset();
        cnd_and half(std::move(left), std::move(right));
        // The constructor itself logs the failed assertion and then carries on, so the half-built
        // condition exists and its methods must cope with the missing operand.
        EXPECT_TRUE(log.contains("assert _left && _right in ")) << log.text();
        EXPECT_FALSE(half.eval());
        std::set<cfg_item_value*> read;
        half.collect(read);
        EXPECT_TRUE(read.empty());
    }
}

TEST(cnd_expr, an_item_joins_the_dependents_of_every_item_its_condition_reads_once)
{
    // The conditions of c and d hold the addresses of a and b. These are declared first and
    // therefore destroyed last.
    bool a_on = false, b_on = false, c_on = false, d_on = false;
    cfg_item_bool a("a", &a_on, nullptr);
    cfg_item_bool b("b", &b_on, nullptr);
    // c reads a twice and b once.
    cfg_item_bool c("c", &c_on,
                    std::make_unique<cnd_and>(std::make_unique<cnd_set>(&a),
                                              std::make_unique<cnd_and>(std::make_unique<cnd_clear>(&b),
                                                                        std::make_unique<cnd_set>(&a))));
    cfg_item_bool d("d", &d_on, std::make_unique<cnd_set>(&a));

    // The order is that of construction, c before d. c appears once although its condition names a
    // twice, as the reads are collected in a set.
    EXPECT_EQ(a.dependents, (std::vector<cfg_item_value*>{&c, &d}));
    EXPECT_EQ(b.dependents, (std::vector<cfg_item_value*>{&c}));
    EXPECT_TRUE(c.dependents.empty());

    EXPECT_FALSE(c.is_enabled());
    a.copy = true;
    // c needs a set and b clear. a.copy is now true and b.copy still false, so it holds; setting b
    // below disables c again.
    EXPECT_TRUE(c.is_enabled());
    EXPECT_TRUE(d.is_enabled());
    b.copy = true;
    EXPECT_FALSE(c.is_enabled());
    // a.copy is still true, so d's condition holds; editable alone is enough to disable the item.
    d.editable = false;
    EXPECT_FALSE(d.is_enabled());
}
