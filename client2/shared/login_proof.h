#pragma once

// The login's proofs, computed alike by the engine and by a server: the
// digests of the two handshake transcripts and the password proof over
// them.
//
//   transcript   u8 38, text nonce A, text nonce B, bn public A, bn public B
//   Dc           SHA-256 of the transcript with the client's values first
//   Ds           SHA-256 of the transcript with the server's values first
//   password     HMAC-SHA-256 keyed with the password's bytes over Dc or Ds

#include "client2/shared/suite_ctx.h"
#include "common/msg.h"

#include <string>

// The protocol version of the hello and the first byte of each transcript.
inline constexpr uint8_t login_protocol_version = 38;

// The digest of the transcript that puts this side's values (`nx`, `gx`)
// first when `own_first`, the other side's otherwise. The client's Dc is
// login_digest(s, true) on its agreement and login_digest(s, false) on the
// server's; Ds the other way round.
bytes login_digest(const suite_ctx& s, bool own_first);

// HMAC-SHA-256 (32 bytes) keyed with `pass` over `digest`.
bytes login_pass_proof(const std::string& pass, const bytes& digest);

// Same length and same bytes, compared in constant time.
bool login_proof_equal(const bytes& a, const bytes& b);
