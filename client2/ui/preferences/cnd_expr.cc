/*
 * Evaluates conditions as a tree whose leaves test an item's edit copy; collect walks the same
 * tree into a set, so an item read twice is entered once.
 */
#include "client2/ui/preferences/cnd_expr.h"

#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "common/log.h"

cnd_bop::cnd_bop(std::unique_ptr<cnd_expr> left, std::unique_ptr<cnd_expr> right)
    : left_(std::move(left)), right_(std::move(right))
{
}

cnd_bop::~cnd_bop()
{
    // Reset by hand, since members would otherwise be destroyed in reverse order, right before
    // left.
    left_.reset();
    right_.reset();
}

void cnd_bop::collect(std::set<cfg_item_value*>& items) const
{
    if (left_)
        left_->collect(items);
    if (right_)
        right_->collect(items);
}

cnd_and::cnd_and(std::unique_ptr<cnd_expr> left, std::unique_ptr<cnd_expr> right)
    : cnd_bop(std::move(left), std::move(right))
{
    if (!left_ || !right_)
        log_assert_failed("_left && _right", __FILE__, __LINE__);
}

bool cnd_and::eval() const
{
    // The null tests come first, so a missing operand gives false instead of being dereferenced.
    return left_ && right_ && left_->eval() && right_->eval();
}

bool cnd_enum::eval() const
{
    return item_->copy == value_;
}

void cnd_enum::collect(std::set<cfg_item_value*>& items) const
{
    items.insert(item_);
}

void cnd_check::collect(std::set<cfg_item_value*>& items) const
{
    items.insert(item_);
}

bool cnd_set::eval() const
{
    return item_->copy;
}

bool cnd_clear::eval() const
{
    return !item_->copy;
}
