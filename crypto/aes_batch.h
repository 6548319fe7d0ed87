#pragma once

// AES-CBC over a batch of independent packets. CBC encryption is serial
// within a packet (each block waits for the one before), so one packet keeps
// the processor's AES units mostly idle; a batch keeps several packets'
// chains in flight at once, each with its own key, IV and length, and runs
// several times faster per packet. Decryption is parallel within a packet
// already; its batch form exists so the caller treats both directions alike.
//
// Contract, for the transport and its workers:
// - Buffers belong to the caller and stay valid for the call. `in` and
//   `out` of a job are the same buffer or disjoint; no job's buffers overlap
//   another job's `out`, and no `iv` points into another job's `out`.
//   Decryption may take `iv` inside its own `in` (the block before).
// - No alignment is needed; whole 16-byte blocks only (`blocks` may be 0).
// - Jobs may mix keys of every length; each job's result equals what the
//   engine's cbc_encrypt or cbc_decrypt gives for it alone, and the order
//   in which jobs finish is unspecified.
// - Nothing is allocated; the working state (at most about 10 KB) lives on
//   the calling thread's stack. The schedules are only read, so any number
//   of threads may run batches at once, with shared keys, as long as no one
//   rewrites a schedule meanwhile and each thread works on buffers of its own.
// - Any number of jobs per call; the engines are tuned for batches of up to
//   the transport's 64 datagrams.

#include "crypto/aes_core.h"

struct aes_cbc_job {
    const aes_schedule* ks;
    const uint8_t* iv; // 16 bytes
    const uint8_t* in;
    uint8_t* out;
    size_t blocks;
};

void aes_cbc_encrypt_batch(const aes_cbc_job* jobs, size_t n, const aes_engine& e = aes_engine_best());
void aes_cbc_decrypt_batch(const aes_cbc_job* jobs, size_t n, const aes_engine& e = aes_engine_best());
