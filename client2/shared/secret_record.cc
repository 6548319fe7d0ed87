/*
 * Puts a password into a message in two steps: zeros of its length while the message grows, the
 * text itself once it is whole.
 */
#include "client2/shared/secret_record.h"

#include "common/buf_wipe.h"
#include "common/log.h"

#include <cstring>

void msg_put_secret(bytes& out, const std::string& text, secret_blanks* blanks)
{
    if (!blanks) {
        msg_put_string(out, text);
        return;
    }
    put_len(out, static_cast<uint32_t>(text.size()));
    // Noted after the length is written, so the offset is that of the text's first byte.
    blanks->at.emplace_back(out.size(), &text);
    out.append(text.size(), '\0');
}

secret_msg::secret_msg(uint8_t type) { msg_put_u8(b, type); }

secret_msg::~secret_msg() { buf_clear_wiped(b); }

bytes& secret_msg::seal()
{
    for (const auto& [at, text] : blanks.at)
        if (ASSERT(at + text->size() <= b.size()))
            std::memcpy(b.data() + at, text->data(), text->size());
    blanks.at.clear();
    return b;
}
