/*
 * Makes, stores and reloads the server's key pair and keeps the accounts in memory. The writer and
 * the reader of the key file share priv_numbers, so both follow one order of fields. Accounts live
 * in a map that nothing erases from, so the references and pointers handed out stay valid as long
 * as the ts_accounts object.
 */
#include "testserver/ts_accounts.h"

#include "common/msg.h"
#include "crypto/random.h"
#include "platform/file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The order of this list is the order in the key file; changing it makes existing files unreadable
// or, worse, read into the wrong numbers. i must be below priv_count.
bignum* priv_numbers(rsa_privkey& k, size_t i)
{
    bignum* all[] = {&k.n, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp};
    return all[i];
}

constexpr size_t priv_count = 7;

uint32_t random_below(uint32_t n)
{
    uint32_t r = 0;
    random_bytes(&r, sizeof r);
    return r % n;
}

} // namespace

std::shared_ptr<const ts_server_key> ts_server_key_make(unsigned bits)
{
    auto key = std::make_shared<ts_server_key>();
    if (!rsa_generate_key(bits, key->pub, key->priv))
        return nullptr;
    return key;
}

std::shared_ptr<const ts_server_key> ts_test_server_key()
{
    static const std::shared_ptr<const ts_server_key> key = ts_server_key_make(1024);
    return key;
}

std::string ts_server_pub_record(const ts_server_key& key)
{
    bytes rec;
    rsa_pubkey_write(rec, key.pub);
    return rec;
}

std::shared_ptr<const ts_server_key> ts_server_key_load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        auto key = ts_server_key_make();
        if (!key) {
            error = "cannot make a key";
            return nullptr;
        }
        bytes rec = ts_server_pub_record(*key);
        // A copy, because the key is const here and priv_numbers hands out non-const pointers.
        rsa_privkey priv = key->priv;
        for (size_t i = 0; i < priv_count; i++)
            bn_write(rec, *priv_numbers(priv, i));
        if (!os_replace_file(path, rec.data(), rec.size())) {
            error = "cannot write " + path;
            return nullptr;
        }
        return key;
    }
    std::stringstream data;
    data << in.rdbuf();
    bytes rec = data.str();
    auto key = std::make_shared<ts_server_key>();
    try {
        parser p(rec);
        rsa_pubkey_read(p, key->pub);
        for (size_t i = 0; i < priv_count; i++)
            bn_read(p, *priv_numbers(key->priv, i));
        // Bytes left over after the last number make the file invalid, just as a file that is too
        // short does.
        p.expect_end();
    } catch (const parser::err&) {
        error = path + " is not a server key";
        return nullptr;
    }
    return key;
}

ts_account& ts_accounts::enrol()
{
    std::string id;
    // Draws again while the id is taken, since add would otherwise overwrite the password of an
    // existing account.
    do {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%03u-%03u-%03u", random_below(1000), random_below(1000), random_below(1000));
        id = buf;
    } while (by_id_.count(id));
    std::string raw;
    random_string(raw, 12);
    std::string pass;
    // Two hex digits for each byte: 12 random bytes give a password of 24 characters.
    for (unsigned char c : raw) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", c);
        pass += buf;
    }
    return add(id, pass);
}

ts_account& ts_accounts::add(const std::string& id, const std::string& pass)
{
    ts_account& a = by_id_[id];
    a.id = id;
    a.pass = pass;
    if (a.vip4 == 0)
        a.vip4 = 0x0A000000 | static_cast<uint32_t>(++made_);
    return a;
}

ts_account* ts_accounts::find(const std::string& id)
{
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &it->second;
}
