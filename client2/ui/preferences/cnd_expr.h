#pragma once

// Conditions of the settings items: whether an item can be edited now. A
// condition reads the edit copies of other items, never the settings, so an
// item greys out or comes back the moment the user changes the item it
// depends on, before anything is stored. The item that a condition enables
// owns it; the items it reads are only pointed at, and must outlive it (the
// catalogue puts both in the same tree). GUI thread.

#include <cstdint>
#include <memory>
#include <set>

class cfg_item_check;
class cfg_item_enum;
class cfg_item_value;

class cnd_expr {
public:
    virtual ~cnd_expr() = default;
    // Whether the condition holds now.
    virtual bool eval() const = 0;
    // Adds every item that the condition reads; an item reads them into its
    // dependents lists when it is built.
    virtual void collect(std::set<cfg_item_value*>& items) const = 0;
};

// Two owned operands, destroyed left first; collected left first.
class cnd_bop : public cnd_expr {
public:
    ~cnd_bop() override;
    void collect(std::set<cfg_item_value*>& items) const override;

protected:
    cnd_bop(std::unique_ptr<cnd_expr> left, std::unique_ptr<cnd_expr> right);

    std::unique_ptr<cnd_expr> left_;
    std::unique_ptr<cnd_expr> right_;
};

// Both operands hold; the right one is evaluated only when the left one
// does. Both are required: a missing one is an internal error (logged as an
// assertion) and the condition never holds.
class cnd_and final : public cnd_bop {
public:
    cnd_and(std::unique_ptr<cnd_expr> left, std::unique_ptr<cnd_expr> right);
    bool eval() const override;
};

// The enum item's copy equals `value`.
class cnd_enum final : public cnd_expr {
public:
    cnd_enum(cfg_item_enum* item, uint32_t value) : item_(item), value_(value) {}
    bool eval() const override;
    void collect(std::set<cfg_item_value*>& items) const override;

private:
    cfg_item_enum* item_;
    uint32_t value_;
};

class cnd_check : public cnd_expr {
public:
    void collect(std::set<cfg_item_value*>& items) const override;

protected:
    explicit cnd_check(cfg_item_check* item) : item_(item) {}

    cfg_item_check* item_;
};

// The check item's copy is on.
class cnd_set final : public cnd_check {
public:
    explicit cnd_set(cfg_item_check* item) : cnd_check(item) {}
    bool eval() const override;
};

// The check item's copy is off.
class cnd_clear final : public cnd_check {
public:
    explicit cnd_clear(cfg_item_check* item) : cnd_check(item) {}
    bool eval() const override;
};
