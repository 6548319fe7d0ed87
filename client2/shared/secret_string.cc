#include "client2/shared/secret_string.h"

#include <openssl/crypto.h>

void secret_assign(std::string& to, std::string_view from)
{
    OPENSSL_cleanse(to.data(), to.capacity());
    if (from.size() > to.capacity()) {
        // The old block, wiped, goes with `room`.
        std::string room;
        room.reserve(from.size());
        to.swap(room);
        OPENSSL_cleanse(room.data(), room.capacity());
    }
    to.assign(from);
}

void secret_string::wipe() { OPENSSL_cleanse(s_.data(), s_.capacity()); }

void secret_string::clear()
{
    wipe();
    s_.clear();
}

void secret_string::assign(std::string_view text)
{
    if (text.data() >= s_.data() && text.data() < s_.data() + s_.capacity()) {
        // A part of itself: copied out before the wipe.
        secret_string part{std::string(text)};
        *this = std::move(part);
        return;
    }
    secret_assign(s_, text);
}

void secret_string::take(std::string& text) noexcept
{
    wipe();
    s_ = std::move(text);
    // The source keeps a short text's bytes in its inline room, or this
    // string's old block, both to be wiped.
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

secret_string& secret_string::operator=(const secret_string& other)
{
    if (this != &other)
        assign(other.s_);
    return *this;
}

secret_string& secret_string::operator=(secret_string&& other) noexcept
{
    if (this != &other)
        take(other.s_);
    return *this;
}

secret_string& secret_string::operator=(const std::string& text)
{
    assign(text);
    return *this;
}

secret_string& secret_string::operator=(std::string&& text) noexcept
{
    take(text);
    return *this;
}

secret_string& secret_string::operator=(const char* text)
{
    assign(text);
    return *this;
}
