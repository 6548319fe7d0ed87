/*
 * Turns a packed OS code into a readable Windows product name by joining words from constant
 * tables. sysutil_windows_name splits the code into its bytes and takes one of two paths: the
 * preinstallation environment gets a short name of its own, while an ordinary system gets its
 * family and edition words, for some versions the edition text and version number, and last the
 * architecture, which may land inside the name. The words of the edition tables carry their own
 * leading space, so the pieces join without separators. Nothing is kept between calls.
 */
#include "client2/ui/desktop/sysutil.h"

#include <cstdio>
#include <iterator>

namespace {

// Words of one edition table, by edition code from 1; "" for an edition
// that adds no words.
template <size_t N>
const char* edition_words(const char* const (&table)[N], uint32_t edition)
{
    // Codes start at 1 and the table at 0, so Vista's edition 3 reads entry 2, " Home Basic". The
    // test for at least 1 comes first because 0 - 1 would wrap round in unsigned arithmetic;
    // edition 0 and codes past the table add nothing.
    return edition >= 1 && edition <= N ? table[edition - 1] : "";
}

// In this and the following word tables the position is the edition code, so a word inserted in
// the middle would rename every edition after it.
const char* const vista_words[] = {" Starter", " Home Basic N", " Home Basic", " Home Premium N", " Home Premium",
                                   " Business N", " Business", " Enterprise N", " Enterprise", " Ultimate N",
                                   " Ultimate"};

const char* const seven_words[] = {" Starter", " Starter E", " Starter N", " Home Basic", " Home Basic E",
                                   " Home Basic N", " Home Premium", " Home Premium E", " Home Premium N",
                                   " Professional", " Professional E", " Professional N", " Enterprise",
                                   " Enterprise E", " Enterprise N", " Ultimate", " Ultimate E", " Ultimate N"};

// The empty first entry holds the place of edition 1, which is named by the family alone: family
// 13 with edition 1 gives "Windows 8", and edition 2 gives "Windows 8 N".
const char* const eight_words[] = {"", " N", " China", " Single language", " Pro", " Pro N", " Enterprise",
                                   " Enterprise N"};

const char* const server2012_words[] = {" Foundation", " Essentials", " Standard", " Datacenter"};

const char* const ten_words[] = {"", " N", " Pro", " Pro N", " Enterprise", " Enterprise N"};

// Server 2008 (and R2): prefix, second prefix, then the family's words,
// then word and suffix.
struct server2008_parts {
    // Both prefixes go before " Server 2008", while word and suffix go after it and after " R2".
    // Code 20 for family 10 therefore reads "Windows Essential Business Security Server 2008".
    const char* prefix;
    const char* prefix2;
    const char* word;
    const char* suffix;
};

// The row number is the edition code, as the trailing numbers show. Rows with four empty strings,
// such as 36 and 42, must stay, since they keep the later rows at their index.
const server2008_parts server2008[] = {
    {" Home", "", "", ""},                                          // 1
    {"", "", " Standard Edition", " Core"},                         // 2
    {"", "", " Standard Edition", ""},                              // 3
    {" Small Business", "", "", ""},                                // 4
    {" Small Business", "", "", ""},                                // 5
    {" Small Business", "", " Premium Edition", ""},                // 6
    {"", "", " Datacenter Edition", " Core"},                       // 7
    {"", "", " Datacenter Edition", ""},                            // 8
    {"", "", " Enterprise Edition", " Core"},                       // 9
    {"", "", " Enterprise Edition", ""},                            // 10
    {"", "", " Enterprise Edition", " IA64"},                       // 11
    {" Storage", "", " Express Edition", ""},                       // 12
    {" Storage", "", " Standard Edition", ""},                      // 13
    {" Storage", "", " Workgroup Edition", ""},                     // 14
    {" Storage", "", " Enterprise Edition", ""},                    // 15
    {"", "", " Web Edition", ""},                                   // 16
    {" Cluster", "", "", ""},                                       // 17
    {"", "", " Web Edition", " Core"},                              // 18
    {" Essential Business", " Management", "", ""},                 // 19
    {" Essential Business", " Security", "", ""},                   // 20
    {" Essential Business", " Messaging", "", ""},                  // 21
    {"", "", " Foundation", ""},                                    // 22
    {" Home", "", " Premium Edition", ""},                          // 23
    {" Small Business", "", "", " without Hyper-V"},                // 24
    {"", "", " Standard Edition", " without Hyper-V"},              // 25
    {"", "", " Datacenter Edition", " without Hyper-V"},            // 26
    {"", "", " Enterprise Edition", " without Hyper-V"},            // 27
    {"", "", " Datacenter Edition", " without Hyper-V"},            // 28
    {"", "", " Standard Edition", " without Hyper-V"},              // 29
    {"", "", " Enterprise Edition", " without Hyper-V"},            // 30
    {"", "", " Hyper-V Edition", ""},                               // 31
    {" Storage", "", " Express Edition", " Core"},                  // 32
    {" Storage", "", " Standard Edition", " Core"},                 // 33
    {" Storage", "", " Workgroup Edition", " Core"},                // 34
    {" Storage", "", " Enterprise Edition", " Core"},               // 35
    {"", "", "", ""},                                               // 36
    {"", "", "", ""},                                               // 37
    {"", "", " Premium Edition", ""},                               // 38
    {"", "", " Premium Edition", " Core"},                          // 39
    {" Small Business", "", "", ""},                                // 40
    {" Small Business", "", "", ""},                                // 41
    {"", "", "", ""},                                               // 42
    {"", "", "", " Core"},                                          // 43
    {"", "", "", " Core"},                                          // 44
    {" Essential Business", " Management", "", ""},                 // 45
    {" Essential Business", " Additional", "", ""},                 // 46
    {" Essential Business", " Management", "", ""},                 // 47
    {" Essential Business", " Additional", "", ""},                 // 48
    {" Cluster", "", "", " without Hyper-V"},                       // 49
    {"", "", "", ""},                                               // 50
};

struct product_name {
    uint32_t code;
    const char* name;
};

// Searched by code and not by position, so gaps such as 0x39 do no harm and rows may be added
// anywhere. The names have no leading space, unlike the edition words above; sysutil_edition_text
// puts it in front.
const product_name product_names[] = {
    {0x01, "Ultimate"},
    {0x02, "Home Basic"},
    {0x03, "Home Premium"},
    {0x04, "Enterprise"},
    {0x05, "Home Basic N"},
    {0x06, "Business"},
    {0x07, "Server Standard"},
    {0x08, "Server Datacenter (full installation)"},
    {0x09, "Small Business Server"},
    {0x0A, "Server Enterprise (full installation)"},
    {0x0B, "Starter"},
    {0x0C, "Server Datacenter (core installation)"},
    {0x0D, "Server Standard (core installation)"},
    {0x0E, "Server Enterprise (core installation)"},
    {0x0F, "Server Enterprise for Itanium-based Systems"},
    {0x10, "Business N"},
    {0x11, "Web Server (full installation)"},
    {0x12, "HPC Edition"},
    {0x13, "Storage Server Essentials"},
    {0x14, "Storage Server Express"},
    {0x15, "Storage Server Standard"},
    {0x16, "Storage Server Workgroup"},
    {0x17, "Storage Server Enterprise"},
    {0x18, "Server for Windows Essential Server Solutions"},
    {0x19, "Small Business Server Premium"},
    {0x1A, "Home Premium N"},
    {0x1B, "Enterprise N"},
    {0x1C, "Ultimate N"},
    {0x1D, "Web Server (core installation)"},
    {0x1E, "Essential Business Server Management Server"},
    {0x1F, "Essential Business Server Security Server"},
    {0x20, "Essential Business Server Messaging Server"},
    {0x21, "Server Foundation"},
    {0x22, "Home Premium Server"},
    {0x23, "Server without Hyper-V for Windows Essential Server Solutions"},
    {0x24, "Server Standard without Hyper-V"},
    {0x25, "Server Datacenter without Hyper-V (full installation)"},
    {0x26, "Server Enterprise without Hyper-V (full installation)"},
    {0x27, "Server Datacenter without Hyper-V (core installation)"},
    {0x28, "Server Standard without Hyper-V (core installation)"},
    {0x29, "Server Enterprise without Hyper-V (core installation)"},
    {0x2A, "Microsoft Hyper-V Server"},
    {0x2B, "Storage Server Express (core installation)"},
    {0x2C, "Storage Server Standard (core installation)"},
    {0x2D, "Storage Server Workgroup (core installation)"},
    {0x2E, "Storage Server Enterprise (core installation)"},
    {0x2F, "Starter N"},
    {0x30, "Professional"},
    {0x31, "Professional N"},
    {0x32, "Small Business Server Essentials"},
    {0x33, "Server For SB Solutions"},
    {0x34, "Server Solutions Premium"},
    {0x35, "Server Solutions Premium (core installation)"},
    {0x36, "Server For SB Solutions EM"},
    {0x37, "Server For SB Solutions EM"},
    {0x38, "Windows MultiPoint Server"},
    {0x3B, "Windows Essential Server Solution Management"},
    {0x3C, "Windows Essential Server Solution Additional"},
    {0x3E, "Windows Essential Server Solution Additional SVC"},
    {0x3F, "Small Business Server Premium (core installation)"},
    {0x40, "Server Hyper Core V"},
    {0x46, "Enterprise E"},
    {0x48, "Enterprise Evaluation"},
    {0x4C, "MultiPoint Server Standard (full installation)"},
    {0x4D, "MultiPoint Server Premium (full installation)"},
    {0x4F, "Server Standard (evaluation installation)"},
    {0x50, "Server Datacenter (evaluation installation)"},
    {0x54, "Enterprise N Evaluation"},
    {0x5F, "Storage Server Workgroup (evaluation installation)"},
    {0x60, "Storage Server Standard (evaluation installation)"},
    {0x62, "Home N"},
    {0x63, "Home China"},
    {0x64, "Home Single Language"},
    {0x65, "Home"},
    {0x67, "Professional with Media Center"},
};

// Relative to the root reg_root::local_machine, which is passed separately, so the path names no
// root.
const char* const current_version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Here the family byte picks the version and the edition byte plays no part: family 6 with
// architecture 1 gives "Windows Preinstallation Environment v2.0 x64 Edition".
std::string pe_name(uint32_t family, uint32_t arch)
{
    static const char* const versions[] = {" v1.0", " v1.1", " v1.2", " v1.5", " v1.6", " v2.0", " v2.1"};
    std::string name = "Windows Preinstallation Environment";
    // Family 0 or one above 7 leaves the version out instead of reading outside the table.
    if (family >= 1 && family <= std::size(versions))
        name += versions[family - 1];
    if (arch == OSC_arch_x64)
        name += " x64 Edition";
    else if (arch == OSC_arch_arm64)
        name += " arm64";
    return name;
}

// "Windows" with the family's and the edition's words.
std::string family_name(uint32_t family, uint32_t edition)
{
    std::string name = "Windows";
    // Appends at the point where the call stands, so the order of the calls is the order of the
    // words. Within one family the codes differ, so at most one pick adds something.
    auto pick = [&](uint32_t e, const char* words) {
        if (edition == e)
            name += words;
    };
    switch (family) {
    case 1:
        name += " 95";
        pick(1, " OSR2");
        break;
    case 2:
        name += " 98";
        pick(1, " SE");
        break;
    case 3:
        name += " ME";
        break;
    case 4:
        name += " NT";
        pick(1, " Workstation");
        pick(2, " Server");
        pick(3, " Advanced Server");
        break;
    case 5:
        name += " 2000";
        pick(1, " Professional");
        pick(2, " Server");
        pick(3, " Advanced Server");
        pick(4, " Server Datacenter Edition");
        break;
    case 6:
        name += " XP";
        pick(1, " Starter");
        pick(2, " Home");
        pick(3, " Professional");
        pick(4, " Media Center Edition");
        pick(5, " Tablet PC Edition");
        break;
    case 7:
    case 8:
        // These four go in front of " Server 2003" and the later ones behind it, so the split must
        // stay. Family 8 gives "Windows Small Business Server 2003 R2" for edition 2, but "Windows
        // Server 2003 R2 Enterprise Edition" for edition 3.
        pick(2, " Small Business");
        pick(6, " Storage");
        pick(7, " Compute Cluster");
        pick(8, " Home");
        name += " Server 2003";
        if (family == 8)
            name += " R2";
        pick(1, " Standard Edition");
        pick(3, " Enterprise Edition");
        pick(4, " Datacenter Edition");
        pick(5, " Web Edition");
        break;
    case 9:
        name += " Vista";
        name += edition_words(vista_words, edition);
        break;
    case 10:
    case 12: {
        // Null for edition 0 and for codes above 50; the name is then just "Windows Server 2008",
        // with " R2" for family 12.
        const server2008_parts* p =
            edition >= 1 && edition <= std::size(server2008) ? &server2008[edition - 1] : nullptr;
        if (p) {
            name += p->prefix;
            name += p->prefix2;
        }
        name += " Server 2008";
        if (family == 12)
            name += " R2";
        // For family 12 and edition 2 this completes "Windows Server 2008 R2 Standard Edition
        // Core".
        if (p) {
            name += p->word;
            name += p->suffix;
        }
        break;
    }
    case 11:
        name += " 7";
        name += edition_words(seven_words, edition);
        break;
    case 13:
    case 14:
        name += family == 13 ? " 8" : " 8.1";
        name += edition_words(eight_words, edition);
        break;
    case 15:
    case 16:
        name += family == 15 ? " Server 2012" : " Server 2012R2";
        name += edition_words(server2012_words, edition);
        break;
    case 17:
    case 20:
        name += family == 17 ? " 10" : " 11";
        name += edition_words(ten_words, edition);
        break;
    // This family and 19, 21 and 22 ignore the edition byte. Edition text can still follow in
    // sysutil_windows_name, which decides that by the release record and not by the family.
    case 18:
        name += " Server 2016";
        break;
    case 19:
        name += " Server 2019";
        break;
    case 21:
        name += " Server 2022";
        break;
    case 22:
        name += " Server 2025";
        break;
    // An unknown family, 0 included, is no error: the name stays "Windows", and the caller still
    // adds the architecture.
    default:
        break;
    }
    return name;
}

// The architecture goes before the first " Edition", or at the end.
void add_architecture(std::string& name, uint32_t arch)
{
    // Any other code, 0 included, gives no word and leaves the name as it is.
    const char* word = arch == OSC_arch_x64 ? " x64" : arch == OSC_arch_arm64 ? " arm64" : nullptr;
    if (!word)
        return;
    // Inserting before " Edition" lets the word there complete the phrase: "Windows Server 2008
    // Standard Edition Core" becomes "Windows Server 2008 Standard x64 Edition Core". A name
    // without it, such as "Windows 7 Ultimate", gets the whole " x64 Edition" at its end; arm64
    // adds the same word either way.
    size_t at = name.find(" Edition");
    if (at != std::string::npos)
        name.insert(at, word);
    else
        name += arch == OSC_arch_x64 ? " x64 Edition" : " arm64";
}

} // namespace

std::string sysutil_edition_text(const windows_release& release, const sysutil_reg_read& reg)
{
    uint32_t type = 0;
    std::string edition;
    // The reader is tested first because calling an empty std::function throws. A failed read, a
    // value that is not a string type and an empty string all fall through to the product code. A
    // REG_expand_sz text is used as read, with no expansion here.
    if (reg && reg(reg_root::local_machine, current_version_key, "EditionID", type, edition)
        && (type == REG_sz || type == REG_expand_sz) && !edition.empty())
        return " " + edition;
    // The product field means something only while product_known is set; its default 0 just fills
    // the place.
    if (!release.product_known)
        return {};
    // Product 0x30 gives " Professional"; a code without a row, such as 0x39, leaves the loop and
    // gives an empty text.
    for (const product_name& p : product_names) {
        if (p.code == release.product)
            return std::string(" ") + p.name;
    }
    return {};
}

std::string sysutil_windows_name(uint32_t os_code, const windows_release& release, const sysutil_reg_read& reg)
{
    // For example 0x01100B00 splits into special 0, family 11, edition 16 and architecture 1,
    // which ends as "Windows 7 Ultimate x64 Edition".
    uint32_t special = os_code & 0xFF;
    uint32_t family = (os_code >> 8) & 0xFF;
    uint32_t edition = (os_code >> 16) & 0xFF;
    // The top byte needs no mask, since an unsigned shift fills with zeros.
    uint32_t arch = os_code >> 24;
    // Decided before anything else, because here the family byte counts versions of the
    // environment and would pick the wrong words in family_name. The release record and the
    // registry are not consulted on this path.
    if (special == OSC_special_pe)
        return pe_name(family, arch);
    if (special != OSC_special_ordinary)
        return {};

    std::string name = family_name(family, edition);
    const os_version_info& v = release.version;
    // A product type of 0 does not count as a server, so a record that leaves it at 0 gets no
    // version text at major 10 and above.
    bool server = v.product_type != 0 && v.product_type != OSV_workstation;
    // Version 6.4 qualifies whatever its product type, but from major 10 on only servers do.
    // Family 21 with version 10.0, build 20348, product type 3, label "21H2" and an EditionID of
    // "ServerStandard" gives "Windows Server 2022 ServerStandard Version 21H2 10.0.20348.0" before
    // the architecture.
    if ((v.major == 6 && v.minor == 4) || (v.major >= 10 && server)) {
        // Three 32-bit numbers of at most 10 digits, two dots, ".0" and the terminator take 35
        // bytes at most, so 48 hold them without truncation.
        char number[48];
        snprintf(number, sizeof number, "%u.%u.%u.0", v.major, v.minor, v.build);
        name += sysutil_edition_text(release, reg);
        name += " Version ";
        name += release.label;
        name += " ";
        name += number;
    }
    // Comes last so that its search also covers the edition text: the product name "HPC Edition"
    // takes the word inside it, as "HPC x64 Edition".
    add_architecture(name, arch);
    return name;
}

sysutil_reg_read sysutil_registry()
{
    // The lambda captures nothing, so the returned reader may be kept and copied freely.
    return [](reg_root root, const std::string& key, const std::string& name, uint32_t& type, std::string& data) {
        // A missing EditionID is an ordinary case, answered by the product code, so the final
        // false keeps it from logging a failure.
        return reg_get_value(root, key, name, type, data, false);
    };
}
