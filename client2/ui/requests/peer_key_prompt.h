#pragma once

// What the two prompts about a peer's stored key decide, apart from their
// windows: the key trust prompt (CDialogAuthPeer) and the key mismatch
// prompt (CDialogKeyMismatch). A prompt is about one peer. It asks the
// engine for the stored record (get_peer_key), offers its buttons once a
// record with a key has come, sends the record back once (set_peer_key)
// and then waits for the engine's answer. GUI thread only.
//
// A prompt never sends a record without a key: before the engine's answer,
// and after an answer that says no key is stored (3, an empty record),
// its buttons stay disabled and a click sends nothing. The engine would
// refuse such a record anyway, since it never stores a first key for a
// user interface.

#include "client2/shared/peer_key.h"
#include "client2/shared/shared_state.h"

#include <cstdint>
#include <string>

// Trust levels of a stored key.
enum : uint8_t {
    KEY_TRUST_none = 1,   // stored, not trusted
    KEY_TRUST_auto = 2,
    KEY_TRUST_cert = 3,
    KEY_TRUST_user = 4,
};

// What a button click leads to.
enum class key_prompt_step {
    send,     // the record goes out; the prompt waits for the engine
    cancel,   // a second click: the prompt ends with IDCANCEL
    none,     // no record to send yet: nothing happens
};

class peer_key_prompt {
public:
    // `source` names the prompt in its assertion lines.
    peer_key_prompt(std::string peer_id, const char* source);

    const std::string& peer_id() const { return peer_; }
    // Whether a callback about `id` is about this prompt's peer.
    bool mine(const std::string& id) const { return id == peer_; }

    // The engine's answer to get_peer_key. An answer about another peer
    // logs the assertion "id == m_peer" and is ignored (false). Otherwise
    // the record is kept whatever the result (the engine sends an empty
    // one with 3), and true.
    bool take_record(uint8_t result, const std::string& id, const peer_key& rec);
    // The engine's answer to a key change: false after the assertion for
    // another peer, else true.
    bool take_change(const std::string& id) const;

    // A record with a key has come and nothing was sent yet.
    bool can_answer() const { return usable_ && !answered_; }
    bool answered() const { return answered_; }
    // The record as the engine delivered it (empty numbers before that).
    const peer_key& record() const { return rec_; }

    // Trust or Don't trust (KEY_TRUST_user or KEY_TRUST_none), the trust
    // time being `now` (seconds since 1970): the record to send keeps key
    // and stamp as delivered.
    key_prompt_step trust(uint8_t level, uint32_t now, peer_key& out);
    // Update: the delivered record with its key replaced by `received`;
    // stamp, trust and trust time stay. Nothing is sent while `received`
    // is empty.
    key_prompt_step update(const rsa_pubkey& received, peer_key& out);

private:
    std::string peer_;
    const char* source_;
    peer_key rec_;
    bool usable_ = false;
    bool answered_ = false;
};

// Whether a key is absent: it has no modulus, as in a "no key stored"
// answer (both numbers zero) or a peer record that presented none.
bool key_empty(const rsa_pubkey& key);

// The fingerprint as the prompts show it: 40 upper-case hexadecimal digits.
std::string key_fingerprint_text(const rsa_pubkey& key);

// Managed mode: the account's administrator manages the settings (bit 0 or
// 1 of Bits2). The key prompts close when it starts.
bool managed_mode(const shared_state& s);
// The managed mode in which the dialogs close (the two bits are 2): the
// label dialog follows this one.
bool managed_dialogs_close(const shared_state& s);
