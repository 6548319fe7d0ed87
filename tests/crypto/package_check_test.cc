// The update package check against packages that the openssl command and
// the CMS library sign with test authorities made at run time.

#include "crypto/package_check.h"
#include "support/temp_dir.h"
#include "support/update_package.h"

#include <gtest/gtest.h>

namespace {

const char* const signer_cn = "Tarnell Code Signing";
const char* const program = "Tarnell 2 Update";
const char* const code_signing = "extendedKeyUsage=codeSigning\nbasicConstraints=CA:FALSE\n";

// The authorities and signers, made once: the trusted authority, and a
// stranger with the same name whose signer has the same names too.
struct signers {
    signers()
    {
        ok = trusted.ok() && stranger.ok() && trusted.issue_cert("signer", signer_cn, code_signing, good)
            && trusted.issue_cert("other", "Someone Else", code_signing, other_name)
            && trusted.issue_cert("web", signer_cn, "extendedKeyUsage=serverAuth\n", web_only)
            && trusted.issue_cert("plain", signer_cn, "basicConstraints=CA:FALSE\n", no_usage)
            && stranger.issue_cert("signer", signer_cn, code_signing, foreign);
    }
    test_ca trusted{"Tarnell Update CA"};
    test_ca stranger{"Tarnell Update CA"};
    test_cert good, other_name, web_only, no_usage, foreign;
    bool ok = false;
};

signers& certs()
{
    static signers s;
    return s;
}

TEST(package_check, only_a_package_of_the_trusted_signer_and_program_passes)
{
    signers& s = certs();
    ASSERT_TRUE(s.ok);
    const char raw[] = "\x7f" "ELF\0\x01 installable";
    const std::string content(raw, sizeof raw - 1);
    std::string good = package_sign(content, s.good, program);
    ASSERT_FALSE(good.empty());
    std::string altered = good;
    size_t at = altered.find("installable");
    ASSERT_NE(at, std::string::npos);
    altered[at] ^= 0x20;

    const struct {
        const char* what;
        std::string package;
        const char* why; // null: passes
    } cases[] = {
        {"good", good, nullptr},
        {"no usage named", package_sign(content, s.no_usage, program), nullptr},
        {"one byte changed", altered, "signature not verified"},
        {"signed outside the anchors", package_sign(content, s.foreign, program), "signature not verified"},
        {"no program name", package_sign_cli(content, s.good), "program name not found"},
        {"other program", package_sign(content, s.good, "Tarnell 2 Updat"), "invalid program name, [Tarnell 2 Updat]"},
        {"control bytes shown safely", package_sign(content, s.good, "x\ny"), "invalid program name, [x?y]"},
        {"other signer", package_sign(content, s.other_name, program), "invalid signer name, [Someone Else]"},
        {"web certificate", package_sign(content, s.web_only, program), "not for code signing"},
        {"detached", package_sign_cli(content, s.good, true), "no embedded file"},
        {"not CMS", content, "not a CMS object"},
        {"cut short", good.substr(0, good.size() / 2), "not a CMS object"},
    };
    temp_dir dir;
    package_rules rules{s.trusted.cert_file(), signer_cn, program};
    for (const auto& c : cases) {
        ASSERT_FALSE(c.package.empty()) << c.what;
        temp_dir::write(dir.file("pkg"), c.package);
        std::string out, why;
        bool ok = package_check(dir.file("pkg"), rules, out, why);
        EXPECT_EQ(ok, c.why == nullptr) << c.what << ": " << why;
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
            EXPECT_TRUE(out.empty()) << c.what;
        } else {
            EXPECT_EQ(out, content) << c.what;
        }
    }
}

TEST(package_check, the_rules_come_from_the_settings_and_a_missing_anchor_fails)
{
    signers& s = certs();
    ASSERT_TRUE(s.ok);
    temp_dir dir;
    temp_dir::write(dir.file("pkg"), package_sign("file", s.good, program));
    std::string out, why;
    // The names are whatever the settings say, not built-in texts.
    EXPECT_FALSE(package_check(dir.file("pkg"), {s.trusted.cert_file(), "Tarnell", program}, out, why));
    EXPECT_FALSE(package_check(dir.file("pkg"), {s.trusted.cert_file(), signer_cn, "Tarnell"}, out, why));
    EXPECT_FALSE(package_check(dir.file("pkg"), {dir.file("missing.pem"), signer_cn, program}, out, why));
    EXPECT_NE(why.find("cannot load the trust anchors"), std::string::npos) << why;
    EXPECT_FALSE(package_check(dir.file("missing"), {s.trusted.cert_file(), signer_cn, program}, out, why));
    EXPECT_EQ(why, "cannot open the package");
    // The stranger's authority as the anchor takes the stranger's package.
    temp_dir::write(dir.file("foreign"), package_sign("file", s.foreign, program));
    EXPECT_TRUE(package_check(dir.file("foreign"), {s.stranger.cert_file(), signer_cn, program}, out, why)) << why;
    EXPECT_EQ(out, "file");
}

} // namespace
