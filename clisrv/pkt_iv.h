#pragma once

// The IVs of one sender's protected packets (pkt_protect).
//
// CBC needs an IV that nobody can predict before the packet goes out. A
// draw from OpenSSL's generator for every packet made protecting cost three
// times as much as checking, most of it in the generator's own bookkeeping
// (locks, a fork check) rather than in making bytes. So each sender encrypts
// a counter under an AES-256 key of its own, drawn from the generator once
// when the sender is made: the standard construction of an unpredictable
// CBC IV, at the price of one block encryption. The key serves nothing else
// and goes with the object; without it the next IV cannot be told from the
// ones seen on the wire. A pool of generator bytes would cost as little but
// would hand a forked child the parent's future IVs; this state belongs to
// its sender, as its keys and sequence numbers do.
//
// One sender, one thread at a time.

#include <cstdint>
#include <memory>

class cipher_key;

class pkt_iv {
public:
    pkt_iv();
    ~pkt_iv();
    pkt_iv(const pkt_iv&) = delete;
    pkt_iv& operator=(const pkt_iv&) = delete;

    static constexpr size_t size = 16;
    // Writes the next IV.
    void next(uint8_t* iv);

private:
    std::unique_ptr<cipher_key> key_;
    uint64_t count_ = 0;
};
