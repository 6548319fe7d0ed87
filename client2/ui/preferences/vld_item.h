#pragma once

// Validators of the settings items: each checks the text that the user typed
// into an edit or address item (or the item's current value) and names the
// first error by a string id, which the Settings page shows in an error
// balloon. An edit item owns its validators and runs them in order; they
// keep no state between calls beyond what the context carries. GUI thread.

#include <cstdint>
#include <string>

// What a validator checks, and may change.
struct vld_ctx {
    std::string text;      // UTF-8; vld_empty trims it in place
    uint32_t message = 0;  // out: string id of the error, set by the failing validator
    int32_t value = 0;     // out: the parsed number
    bool parsed = false;   // the value is known already: number validators compare it, not the text
};

class vld_item {
public:
    virtual ~vld_item() = default;
    // True when the context passes; on failure the message is set.
    virtual bool check(vld_ctx& ctx) const = 0;
};

// Trims space, tab, carriage return and line feed from both ends of the
// text and refuses what is left when it is empty.
class vld_empty final : public vld_item {
public:
    explicit vld_empty(uint32_t message) : message_(message) {}
    bool check(vld_ctx& ctx) const override;

private:
    uint32_t message_;
};

// The text must be one decimal number of the signed 32-bit range: optional
// leading white space, an optional sign, digits, and nothing after them.
// Anything else is IDS_FMT_E_NUMBER. A context whose value is parsed passes.
class vld_number : public vld_item {
public:
    bool check(vld_ctx& ctx) const override;
};

// A number of at least `min`; a text that is no number keeps 250.
class vld_number_min final : public vld_number {
public:
    vld_number_min(int32_t min, uint32_t message) : min_(min), message_(message) {}
    bool check(vld_ctx& ctx) const override;

private:
    int32_t min_;
    uint32_t message_;
};

// A number within `min` and `max`, both included.
class vld_number_minmax final : public vld_number {
public:
    vld_number_minmax(int32_t min, int32_t max, uint32_t message) : min_(min), max_(max), message_(message) {}
    bool check(vld_ctx& ctx) const override;

private:
    int32_t min_;
    int32_t max_;
    uint32_t message_;
};
