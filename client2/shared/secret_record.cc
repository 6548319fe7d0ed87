#include "client2/shared/secret_record.h"

#include "client2/shared/cfg_secret.h"

#include <cstring>

wiped_bytes::~wiped_bytes() { secret_wipe(b); }

void msg_put_secret(bytes& out, const std::string& text, secret_blanks* blanks)
{
    if (!blanks) {
        msg_put_string(out, text);
        return;
    }
    put_len(out, static_cast<uint32_t>(text.size()));
    blanks->at.emplace_back(out.size(), &text);
    out.append(text.size(), '\0');
}

void secret_fill(bytes& out, const secret_blanks& blanks)
{
    for (const auto& [at, text] : blanks.at)
        if (at + text->size() <= out.size())
            std::memcpy(out.data() + at, text->data(), text->size());
}
