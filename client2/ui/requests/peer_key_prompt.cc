/*
 * Guards the single reply a key prompt may give. take_record stores the engine's record and
 * decides whether it is usable; trust or update then edits that record, copies it out and marks
 * the prompt answered, after which a further click cancels.
 */
#include "client2/ui/requests/peer_key_prompt.h"

#include "client2/ui/text/ui_util.h"
#include "common/log.h"

namespace {

constexpr uint32_t managed_bits = 0x3; // Bits2
constexpr uint32_t managed_close = 0x2;

} // namespace

peer_key_prompt::peer_key_prompt(std::string peer_id, const char* source)
    : peer_(std::move(peer_id)), source_(source)
{
}

bool peer_key_prompt::take_record(uint8_t result, const std::string& id, const peer_key& rec)
{
    if (!take_change(id))
        return false;
    rec_ = rec;
    // Set anew by each accepted record, so a later answer without a key disables the reply again.
    usable_ = result == 1 && !key_empty(rec.key);
    return true;
}

bool peer_key_prompt::take_change(const std::string& id) const
{
    if (mine(id))
        return true;
    log_assert_failed("id == m_peer", source_, __LINE__);
    return false;
}

key_prompt_step peer_key_prompt::trust(uint8_t level, uint32_t now, peer_key& out)
{
    if (answered_)
        return key_prompt_step::cancel;
    if (!usable_)
        return key_prompt_step::none;
    rec_.trust = level;
    rec_.trust_time = now;
    answered_ = true;
    out = rec_;
    return key_prompt_step::send;
}

key_prompt_step peer_key_prompt::update(const rsa_pubkey& received, peer_key& out)
{
    if (answered_)
        return key_prompt_step::cancel;
    // Returning before answered_ is set leaves the prompt open for another click once a key is
    // there.
    if (!usable_ || key_empty(received))
        return key_prompt_step::none;
    rec_.key = received;
    answered_ = true;
    out = rec_;
    return key_prompt_step::send;
}

bool key_empty(const rsa_pubkey& key) { return key.n.is_zero(); }

std::string key_fingerprint_text(const rsa_pubkey& key) { return ui_hex_encode(rsa_pubkey_fingerprint(key)); }

bool managed_mode(const shared_state& s) { return (s.bits2 & managed_bits) != 0; }

// Narrower than managed_mode: low bits of 1 or 3 are managed but do not count here, 2 counts for
// both.
bool managed_dialogs_close(const shared_state& s) { return (s.bits2 & managed_bits) == managed_close; }
