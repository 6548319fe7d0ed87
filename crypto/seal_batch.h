#pragma once

// The tunnel's two crypto steps for a batch of packets: AES-CBC, then
// HMAC-SHA-256 over what the CBC wrote (encrypt-then-MAC), and the reverse
// on receipt. The packets' formats stay the caller's: a job only names the
// bytes each step covers. The contracts of crypto/aes_batch.h and
// crypto/hmac_sha256_batch.h hold for the two halves of each job; in
// addition a sealing job's MAC may cover its own CBC output (that is the
// point), and an opening job's CBC input may be the bytes its MAC covers.
// Nothing is allocated; the working state stays on the caller's stack
// (about 16 KB), so a worker thread seals one batch while others seal theirs.

#include "crypto/aes_batch.h"
#include "crypto/hmac_sha256_batch.h"

struct seal_job {
    aes_cbc_job cbc;     // cbc.blocks == 0: nothing to encrypt
    hmac_sha256_job mac; // mac.key == nullptr: no MAC
};

// With the best engines for the batch, or with those given.
void seal_batch(const seal_job* jobs, size_t n);
void seal_batch(const seal_job* jobs, size_t n, const aes_engine& aes, const sha256_engine* sha);

// For opening, `mac.tag` is the tag that came with the packet; ok[i] says
// whether job i's matched (compared in constant time; a job without a MAC
// key counts as matched). Only jobs that matched are decrypted.
void open_batch(const seal_job* jobs, size_t n, bool* ok);
void open_batch(const seal_job* jobs, size_t n, bool* ok, const aes_engine& aes, const sha256_engine* sha);
