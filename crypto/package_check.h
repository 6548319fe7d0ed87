#pragma once

// The check of an update package before anything of it runs. A package is
// a DER CMS SignedData object that embeds the installable file. It passes
// only when
// - its first signer carries, among its signed attributes, exactly one
//   program-name attribute (`package_program_name_oid`, a UTF8String) equal
//   to the expected program name;
// - that signer's certificate, found in the package by the signer's issuer
//   and serial number, has the expected subject common name and, when it
//   names extended key usages, code signing among them;
// - every signature verifies and every signer's certificate chains to a
//   certificate of the trust-anchor file (PEM; any certificate there is an
//   anchor, intermediates may come with the package). Validity periods are
//   checked, revocation is not.
// The embedded file is handed out only then. Runs on the calling thread and
// blocks while it reads the files.

#include <string>

// Our own object identifier (a UUID arc, 2.25, which needs no registration)
// of the signed attribute that names the program a package installs.
inline constexpr const char* package_program_name_oid = "2.25.307201468649286213814639377291297414785";

struct package_rules {
    std::string trust_file;   // PEM certificates
    std::string signer_name;  // the signer certificate's subject common name
    std::string program_name; // the program-name attribute's value
};

// True when the package at `path` passes; `content` then holds the embedded
// file. Otherwise `why` says what failed, in one line for the log (texts
// taken from the package are cut short and their control bytes replaced).
bool package_check(const std::string& path, const package_rules& rules, std::string& content, std::string& why);
