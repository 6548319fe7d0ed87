#include "client2/ui/preferences/vld_item.h"

#include "client2/ui/preferences/cfg_item_ids.h"

#include <cstring>
#include <limits>

namespace {

bool is_space(char c)
{
    return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr;
}

// A checked decimal parse in place of a scan with "%ld": that one is
// undefined on overflow and reads 64 bits here, so "4294967301" would come
// out as 5. Digits are summed in 64 bits and the sum stops growing once it
// has left the 32-bit range, so no input can overflow it.
bool parse_i32(const std::string& text, int32_t& out)
{
    size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t digits = i;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
        if (v <= std::numeric_limits<uint32_t>::max())
            v = v * 10 + (text[i] - '0');
    if (i == digits || i != text.size())
        return false;
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

bool vld_empty::check(vld_ctx& ctx) const
{
    static const char blanks[] = " \t\r\n";
    const size_t first = ctx.text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        ctx.text.clear();
        ctx.message = message_;
        return false;
    }
    ctx.text = ctx.text.substr(first, ctx.text.find_last_not_of(blanks) - first + 1);
    return true;
}

bool vld_number::check(vld_ctx& ctx) const
{
    if (ctx.parsed)
        return true;
    if (!parse_i32(ctx.text, ctx.value)) {
        ctx.message = IDS_FMT_E_NUMBER;
        return false;
    }
    ctx.parsed = true;
    return true;
}

bool vld_number_min::check(vld_ctx& ctx) const
{
    if (!vld_number::check(ctx))
        return false;
    if (ctx.value < min_) {
        ctx.message = message_;
        return false;
    }
    return true;
}

bool vld_number_minmax::check(vld_ctx& ctx) const
{
    if (!vld_number::check(ctx))
        return false;
    if (ctx.value < min_ || ctx.value > max_) {
        ctx.message = message_;
        return false;
    }
    return true;
}
