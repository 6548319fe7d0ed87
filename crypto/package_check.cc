#include "crypto/package_check.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "crypto/ossl_util.h"

namespace {

struct cms_free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
    void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); }
};

template <typename T>
using cms_ptr = std::unique_ptr<T, cms_free>;

// A text from the package as the log may show it: at most 128 bytes, and
// nothing that could break or fake a log line.
std::string shown(const std::string& text)
{
    std::string out = text.substr(0, 128);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

std::string ossl_reason()
{
    unsigned long e = ERR_peek_last_error();
    if (!e)
        return "no reason given";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

bool fail(std::string& why, std::string text)
{
    why = std::move(text);
    return false;
}

// The program-name attribute's value; false when the signer has none, has
// it twice, or it is not one UTF8String.
bool program_name(CMS_SignerInfo* si, std::string& out)
{
    cms_ptr<ASN1_OBJECT> oid(OBJ_txt2obj(package_program_name_oid, 1));
    if (!oid)
        return false;
    int at = CMS_signed_get_attr_by_OBJ(si, oid.get(), -1);
    if (at < 0 || CMS_signed_get_attr_by_OBJ(si, oid.get(), at) >= 0)
        return false;
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, at);
    if (!attr || X509_ATTRIBUTE_count(attr) != 1)
        return false;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
    if (!value || value->type != V_ASN1_UTF8STRING)
        return false;
    const ASN1_STRING* s = value->value.utf8string;
    out.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<size_t>(ASN1_STRING_length(s)));
    return true;
}

// The first common name of the subject, as UTF-8.
bool common_name(X509* cert, std::string& out)
{
    X509_NAME* subject = X509_get_subject_name(cert);
    int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0)
        return false;
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (n < 0)
        return false;
    out.assign(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
    return true;
}

} // namespace

bool package_check(const std::string& path, const package_rules& rules, std::string& content, std::string& why)
{
    ossl_error_scope errors;
    cms_ptr<BIO> in(BIO_new_file(path.c_str(), "rb"));
    if (!in)
        return fail(why, "cannot open the package");
    cms_ptr<CMS_ContentInfo> cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms)
        return fail(why, "not a CMS object, " + ossl_reason());
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail(why, "not signed data");
    if (CMS_is_detached(cms.get()))
        return fail(why, "no embedded file");
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) < 1)
        return fail(why, "no signer");
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);

    std::string name;
    if (!program_name(si, name))
        return fail(why, "program name not found");
    if (name != rules.program_name)
        return fail(why, "invalid program name, [" + shown(name) + "]");

    cms_ptr<STACK_OF(X509)> certs(CMS_get1_certs(cms.get()));
    X509* signer = nullptr;
    for (int i = 0; certs && i < sk_X509_num(certs.get()) && !signer; i++)
        if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs.get(), i)) == 0)
            signer = sk_X509_value(certs.get(), i);
    if (!signer)
        return fail(why, "signer certificate not found");
    if (!common_name(signer, name))
        return fail(why, "signer certificate has no name");
    if (name != rules.signer_name)
        return fail(why, "invalid signer name, [" + shown(name) + "]");
    if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        return fail(why, "signer certificate is not for code signing");

    cms_ptr<X509_STORE> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), rules.trust_file.c_str()) != 1)
        return fail(why, "cannot load the trust anchors [" + rules.trust_file + "], " + ossl_reason());
    // The usage was checked above for code signing, which is no purpose of
    // this library version's; the default one would ask for e-mail
    // protection. Every certificate of the file is an anchor, so a
    // deployment may name an intermediate authority there.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    cms_ptr<BIO> out(BIO_new(BIO_s_mem()));
    if (!out)
        return fail(why, "out of memory");
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) != 1)
        return fail(why, "signature not verified, " + ossl_reason());
    char* data = nullptr;
    long n = BIO_get_mem_data(out.get(), &data);
    if (n <= 0)
        return fail(why, "empty embedded file");
    content.assign(data, static_cast<size_t>(n));
    return true;
}
