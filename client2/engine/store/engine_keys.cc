/*
 * Converts key records between their stored bytes and RSA number objects, and supplies the server
 * key that is compiled in. Both parsers fill local objects and copy them out only once the input
 * has ended where it should, so a parser error halfway cannot leave a caller with half a key.
 * client_key_write puts the numbers down in the order client_key_parse takes them, so the two must
 * change together.
 */
#include "client2/engine/store/engine_keys.h"

#include <openssl/bn.h>

// The length is passed explicitly because the record holds zero bytes, the very first included,
// where a C string would end. It is the sum of the rows: 3 + 8 * 32 + 4 = 263.
const bytes& builtin_server_key()
{
    // Process-wide constant. Only the public half is here: the private half
    // belongs to the servers and is in no file of this program.
    static const bytes key(
        "\x00\x80\x02"
        "\xb0\xa0\x3d\x05\x99\xcb\xf6\xfc\x84\x5a\x93\x2f\x7b\xa7\x98\xdc\xc8\x8c\x17\x1d\xd5\x11\x56\xd4\x07\x7b\x91\x47\x76\x6d\x78\x6c"
        "\x90\x2f\x4a\x48\x49\xaf\x4f\xda\xfd\x10\x13\x53\xab\xd3\xc1\xca\x72\x2c\x09\x87\xbe\x10\xc8\x23\x9e\x9b\x4d\x63\x8d\x9a\x5b\xc6"
        "\x57\xe4\xe0\x58\xa9\x56\xe1\xf6\x4f\x3f\x9c\xde\x86\x87\x65\xf4\x98\x94\x14\x75\x62\x5f\x01\x49\x2a\xa9\xd1\x18\xed\x96\x1a\x22"
        "\x61\x1c\xc3\xc6\xd6\x67\xb2\xcc\x39\x79\x94\xce\x5b\xe7\xc8\xd4\xa1\xc0\x7b\x57\xfd\x00\x38\xca\xd8\x87\xd1\xb1\x06\x03\x18\xcb"
        "\x9e\x46\x7a\x5d\xe9\xeb\x2f\xfe\x2f\xbd\x81\x64\x95\xa4\xe4\x3d\x07\x34\x34\x61\x29\xf8\xbd\xda\x87\xfd\x82\x02\x80\x3c\x07\x83"
        "\x06\xc0\x21\x3c\x34\x59\xaf\x01\xc4\x2c\x3f\xb7\x8e\xff\x22\x16\x50\xf0\x0b\x66\x56\x8c\x9a\x2a\x57\xf2\x6f\x65\x16\xf8\x64\xae"
        "\xf8\x39\xba\xa4\xf1\x1a\xff\x11\x84\xac\x70\x8c\xde\x1a\x79\x33\x79\xac\xa5\xed\x08\xf8\x9c\x47\x19\xe6\x1b\x08\xb1\xcb\x2f\x96"
        "\x6a\xfc\xd1\x9d\xe2\x40\x77\x13\x05\x00\xa1\x74\x5f\x27\xa6\xce\x8d\xed\x2b\x53\x78\x1d\x2e\x81\xbe\xbe\xd4\xf4\x5c\x3b\x9d\xab"
        "\x03\x01\x00\x01",
        263);
    return key;
}

bool server_key_parse(const bytes& data, rsa_pubkey& key)
{
    try {
        parser p(data);
        rsa_pubkey k;
        rsa_pubkey_read(p, k);
        p.expect_end();
        key = k;
        return true;
    } catch (const parser::err&) {
        return false;
    }
}

bool client_key_parse(const bytes& data, rsa_pubkey& pub, rsa_privkey& priv)
{
    try {
        parser p(data);
        rsa_pubkey k;
        rsa_privkey v;
        rsa_pubkey_read(p, k);
        if (msg_get_u8(p) != 1)
            return false;
        bn_read(p, v.n);
        bn_read(p, v.d);
        // The file may end after d; the last five numbers then keep the values a new rsa_privkey
        // has. One further byte commits the file to holding all five.
        if (!p.at_end()) {
            for (bignum* b : {&v.p, &v.q, &v.dmp1, &v.dmq1, &v.iqmp})
                bn_read(p, *b);
            p.expect_end();
        }
        pub = k;
        priv = v;
        return true;
    } catch (const parser::err&) {
        return false;
    }
}

void client_key_write(bytes& out, const rsa_pubkey& pub, const rsa_privkey& priv)
{
    rsa_pubkey_write(out, pub);
    msg_put_u8(out, 1);
    for (const bignum* b : {&priv.n, &priv.d, &priv.p, &priv.q, &priv.dmp1, &priv.dmq1, &priv.iqmp})
        bn_write(out, *b);
}

std::string server_key_fingerprint(const rsa_pubkey& key) { return rsa_pubkey_sha0(key, rsa_len_form::u16); }

// Leading zero bits do not count: 65537 gives 17.
int bn_bits(const bignum& v) { return BN_num_bits(v.get()); }
