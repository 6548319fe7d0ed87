/*
 * Plays the server side of a TLS 1.0 handshake in memory, turning client records into keys and
 * building the replies. A test calls read_client_hello, flight, read_client_flight and
 * finished_record in that order, because each adds its messages to the shared transcript that the
 * next Finished hash covers. The randoms and the Diffie-Hellman exponent meet in
 * read_client_flight, which derives rx and tx; seal and open then work on those two states.
 */
#include "ssl_test_server.h"

#include "stack/ssl_messages.h"
#include "stack/tls_prf.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

namespace {

// Gives the shortest big-endian form, without leading zero bytes, so the result can be shorter
// than the modulus.
bytes bn_bytes(const BIGNUM* n)
{
    bytes b(size_t(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(b.data()));
    return b;
}

bytes digest(const char* name, const bytes& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_get_digestbyname(name), nullptr);
    return bytes(reinterpret_cast<const char*>(out), n);
}

bytes prf(const bytes& secret, const char* label, const bytes& seed, size_t n)
{
    bytes out(n, '\0');
    tls_prf(secret, label, seed, reinterpret_cast<uint8_t*>(out.data()), n);
    return out;
}

} // namespace

ssl_test_server::ssl_test_server(int bits)
{
    // A size other than 1024 or 1536 gets the 2048-bit prime.
    p_ = bits == 1024 ? BN_get_rfc2409_prime_1024(nullptr)
        : bits == 1536 ? BN_get_rfc3526_prime_1536(nullptr)
                       : BN_get_rfc3526_prime_2048(nullptr);
    g_ = BN_new();
    BN_set_word(g_, 2);
    y_ = BN_new();
    // The private exponent is random, so the public and shared values differ from run to run,
    // while server_random is fixed.
    BN_rand(y_, 256, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    ys_ = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(ys_, g_, y_, p_, ctx);
    BN_CTX_free(ctx);
    server_random.assign(32, '\x5e');
}

ssl_test_server::~ssl_test_server()
{
    BN_free(p_);
    BN_free(g_);
    BN_free(y_);
    BN_free(ys_);
}

std::vector<bytes> ssl_test_server::records(const bytes& wire)
{
    std::vector<bytes> out;
    size_t pos = 0;
    // pos moves only past records that fit, so the subtraction cannot wrap. A record cut short at
    // the end is dropped: with 3 bytes of payload 8 bytes are taken, and 7 bytes yield nothing.
    while (wire.size() - pos >= 5) {
        size_t len = size_t(uint8_t(wire[pos + 3])) << 8 | uint8_t(wire[pos + 4]);
        if (wire.size() - pos < 5 + len)
            break;
        out.push_back(wire.substr(pos, 5 + len));
        pos += 5 + len;
    }
    return out;
}

bytes ssl_test_server::plain_record(uint8_t type, const bytes& fragment)
{
    bytes r(5, '\0');
    ssl_put_record_header(reinterpret_cast<uint8_t*>(r.data()), type, fragment.size());
    return r + fragment;
}

bytes ssl_test_server::hs(uint8_t type, const bytes& body)
{
    bytes m;
    ssl_append_hs(m, type, body);
    return m;
}

bool ssl_test_server::read_client_hello(const bytes& rec)
{
    if (rec.size() != 5 + 4 + 41 || rec[0] != SSL_ct_handshake || rec[5] != SSL_hs_client_hello)
        return false;
    // The random follows 5 bytes of record header, 4 of message header and 2 of version. The
    // transcript leaves the record header out, since the hash covers handshake messages only.
    client_random = rec.substr(11, 32);
    transcript += rec.substr(5);
    return true;
}

bytes ssl_test_server::p_bytes() const { return bn_bytes(p_); }
bytes ssl_test_server::ys_bytes() const { return bn_bytes(ys_); }

bytes ssl_test_server::server_hello_body() const
{
    bytes b("\x03\x01", 2);
    b += server_random;
    // Empty session id, suite 0x003a, no compression.
    b += bytes("\x00\x00\x3a\x00", 4);
    return b;
}

bytes ssl_test_server::server_kx_body() const
{
    bytes b;
    for (const bytes& v : {p_bytes(), bytes("\x02"), ys_bytes()}) {
        msg_put_u16(b, uint16_t(v.size()));
        b += v;
    }
    return b;
}

bytes ssl_test_server::hello_msg() const { return hs(SSL_hs_server_hello, server_hello_body()); }
bytes ssl_test_server::kx_msg() const { return hs(SSL_hs_server_key_exchange, server_kx_body()); }
bytes ssl_test_server::done_msg() const { return hs(SSL_hs_server_hello_done, ""); }

// Only this call records the messages; hello_msg, kx_msg and done_msg leave the transcript alone,
// so a test that sends those itself must extend it.
bytes ssl_test_server::flight()
{
    bytes m = hello_msg();
    m += kx_msg();
    m += done_msg();
    transcript += m;
    return m;
}

bool ssl_test_server::read_client_flight(const std::vector<bytes>& recs)
{
    if (recs.size() != 3 || recs[0][0] != SSL_ct_handshake || recs[1] != plain_record(SSL_ct_change_cipher_spec, "\x01")) {
        return false;
    }
    bytes cke = recs[0].substr(5);
    if (cke.size() < 6 || cke[0] != SSL_hs_client_key_exchange)
        return false;
    size_t n = size_t(uint8_t(cke[4])) << 8 | uint8_t(cke[5]);
    if (cke.size() != 6 + n)
        return false;
    // Must come before the hash below, as the client's Finished covers its key exchange. The
    // ChangeCipherSpec is no handshake message and stays out.
    transcript += cke;

    BIGNUM* x_pub = BN_bin2bn(reinterpret_cast<const unsigned char*>(cke.data() + 6), int(n), nullptr);
    BIGNUM* z = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(z, x_pub, y_, p_, ctx);
    // TLS 1.0 drops leading zero bytes of the shared value before the PRF, which bn_bytes does by
    // itself.
    bytes pre_master = bn_bytes(z);
    pre_master_short = pre_master.size() < size_t(BN_num_bytes(p_));
    BN_free(x_pub);
    BN_free(z);
    BN_CTX_free(ctx);

    master_secret = prf(pre_master, "master secret", client_random + server_random, 48);
    // The randoms are in the opposite order to the line above, as the protocol demands.
    key_block = prf(master_secret, "key expansion", server_random + client_random, 1160);
    // The block holds pairs, client part first: MAC keys at 0 and 20, cipher keys at 40 and 72,
    // IVs at 104 and 120. The client's parts make rx, the server's make tx.
    rx = ssl_cipher_state::create(key_block.substr(0, 20), key_block.substr(40, 32), key_block.substr(104, 16));
    tx = ssl_cipher_state::create(key_block.substr(20, 20), key_block.substr(72, 32), key_block.substr(120, 16));

    bytes fin;
    if (!open(recs[2], fin)) {
        return false;
    }
    bytes hash = digest("MD5", transcript) + digest("SHA1", transcript);
    bytes want = hs(SSL_hs_finished, prf(master_secret, "client finished", hash, 12));
    if (fin != want) {
        return false;
    }
    // Added after the check, since the client's Finished does not cover itself but the server's
    // does.
    transcript += fin;
    return true;
}

bytes ssl_test_server::ccs_record() const { return plain_record(SSL_ct_change_cipher_spec, "\x01"); }

bytes ssl_test_server::finished_record(const bytes* verify)
{
    bytes hash = digest("MD5", transcript) + digest("SHA1", transcript);
    bytes body = verify ? *verify : prf(master_secret, "server finished", hash, 12);
    bytes m = hs(SSL_hs_finished, body);
    // A substituted verify body enters the transcript too.
    transcript += m;
    return seal(SSL_ct_handshake, m);
}

// Sealing advances tx, so records must reach the client in the order they were sealed.
bytes ssl_test_server::seal(uint8_t type, const bytes& plain)
{
    bytes r = plain_record(type, plain);
    tls_encrypt(tx.get(), r, 0);
    return r;
}

// rec is a copy because decryption works in place. It must hold at least the 5 header bytes; len
// goes in as fragment length and comes back as plaintext length.
bool ssl_test_server::open(bytes rec, bytes& plain)
{
    size_t len = rec.size() - 5;
    if (tls_decrypt(rx.get(), reinterpret_cast<uint8_t*>(rec.data()), len) != 0)
        return false;
    plain = rec.substr(5, len);
    return true;
}
