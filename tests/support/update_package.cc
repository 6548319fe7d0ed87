#include "support/update_package.h"

#include "crypto/package_check.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <openssl/cms.h>
#include <openssl/pem.h>

std::string package_sign_cli(const std::string& content, const test_cert& signer, bool detached)
{
    temp_dir dir;
    std::string in = dir.file("content"), out = dir.file("package");
    temp_dir::write(in, content);
    std::vector<std::string> argv{"/usr/bin/env", "openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", in,
                                  "-signer", signer.cert, "-inkey", signer.key, "-out", out};
    if (!detached)
        argv.push_back("-nodetach");
    if (run_child(argv) != 0)
        return "";
    return temp_dir::read(out);
}

std::string package_sign(const std::string& content, const test_cert& signer, const std::string& program)
{
    std::string der;
    BIO* cert_in = BIO_new_file(signer.cert.c_str(), "r");
    BIO* key_in = BIO_new_file(signer.key.c_str(), "r");
    X509* cert = cert_in ? PEM_read_bio_X509(cert_in, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = key_in ? PEM_read_bio_PrivateKey(key_in, nullptr, nullptr, nullptr) : nullptr;
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // Partial: the signature is made by CMS_final, after the attribute is in.
    CMS_ContentInfo* cms = cert && key ? CMS_sign(cert, key, nullptr, data, CMS_BINARY | CMS_PARTIAL) : nullptr;
    CMS_SignerInfo* si = cms ? sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0) : nullptr;
    ASN1_OBJECT* oid = OBJ_txt2obj(package_program_name_oid, 1);
    BIO* out = BIO_new(BIO_s_mem());
    if (si && oid && out
        && CMS_signed_add1_attr_by_OBJ(si, oid, V_ASN1_UTF8STRING, program.data(), static_cast<int>(program.size()))
        && CMS_final(cms, data, nullptr, CMS_BINARY) && i2d_CMS_bio(out, cms)) {
        char* p = nullptr;
        long n = BIO_get_mem_data(out, &p);
        der.assign(p, static_cast<size_t>(n));
    }
    BIO_free(out);
    ASN1_OBJECT_free(oid);
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(key_in);
    BIO_free(cert_in);
    return der;
}
