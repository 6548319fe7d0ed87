/*
 * Turns facts about the system into the two packed numbers os_identity and os_version. The facts
 * pass through winsupport_get_windows_release into a release record; winsupport_os_codes takes
 * that and the library's version record, settles the product type, picks a family and an edition,
 * and packs the result. The system's facts are computed once and kept, while the rest works on its
 * arguments and fixed tables, so the same rules run on whatever facts a caller passes. Family 0
 * means that no rule matched.
 */
#include "winsupport/os_identity.h"

#include <string>
#include <utility>

#include "platform/os_version.h"
#include "winsupport/support_init.h"
#include "winsupport/text_convert.h"

namespace {

using pair_table = std::initializer_list<std::pair<uint32_t, uint32_t>>;

uint32_t look_up(pair_table table, uint32_t key)
{
    for (auto& [k, v] : table)
        if (k == key)
            return v;
    return 0;
}

// Each pair is a product-info number and the edition code it becomes. The versions need tables of
// their own: number 4 gives 9 here (6.0 workstation), 13 in table_b (6.1), 7 in table_d (6.2 and
// 6.3) and 5 in table_f (6.4 and 10.0). The arrays behind these lists live as long as the program,
// so a list passed by value stays valid.
const pair_table table_a = {{1, 11}, {2, 3}, {3, 5}, {4, 9}, {5, 2}, {6, 7}, {11, 1}, {16, 6}, {26, 4}, {27, 8}, {28, 10}};
const pair_table table_b = {{1, 16}, {2, 4},   {3, 7},   {4, 13},  {5, 6},   {11, 1},  {26, 9},  {27, 15}, {28, 18},
                            {47, 3}, {48, 10}, {49, 12}, {66, 2},  {67, 5},  {68, 8},  {69, 11}, {70, 14}};
const pair_table table_d = {{4, 7}, {27, 8}, {48, 5}, {49, 6}, {98, 2}, {99, 3}, {100, 4}, {101, 1}};
const pair_table table_e = {{7, 3}, {8, 4}, {30, 2}, {33, 1}};
const pair_table table_f = {{4, 5}, {27, 6}, {48, 3}, {49, 4}, {98, 2}, {101, 1}};

// Editions for 6.0 and 6.1 servers. The two ranges are shifted to 18-35 and 36-43, and table_c
// fills 1-17 and 44-50, so no code is given twice: 30 gives 19 and 50 gives 36. The ranges are
// tested first, so a pair in table_c with a key inside them would not be reached.
uint32_t look_up_c(uint32_t key)
{
    if (key >= 29 && key <= 46)
        return key - 11;
    if (key >= 50 && key <= 57)
        return key - 14;
    static const pair_table table_c = {{7, 3},   {8, 8},   {9, 4},   {10, 10}, {12, 7},  {13, 2},  {14, 9},
                                       {15, 11}, {17, 16}, {18, 17}, {19, 1},  {20, 12}, {21, 13}, {22, 14},
                                       {23, 15}, {24, 5},  {25, 6},  {59, 45}, {60, 46}, {61, 47}, {62, 48},
                                       {63, 44}, {64, 49}, {65, 50}};
    return look_up(table_c, key);
}

bool equal_nocase(const CRefStringW& a, const char16_t* b)
{
    size_t n = 0;
    while (b[n])
        ++n;
    return winsupport_compare_nocase(a.c_str(), a.length(), b, n) == 0;
}

// Plain comparison of character codes; a text that begins the other is
// the smaller.
int compare(const CRefStringW& a, const char16_t* b)
{
    std::u16string x(a.c_str(), a.length());
    return x.compare(b);
}

CRefStringW first_four(const CRefStringW& s) { return s.substring(0, 4); }

// One edition from a table, through the product-info answer.
uint32_t edition_of(const winsupport_os_facts& f, pair_table table)
{
    return f.product_info_known ? look_up(table, f.product_info) : 0;
}

void family_and_edition(const winsupport_os_facts& f, const winsupport_version_info& r,
                        const winsupport_release_info& release, uint32_t& family, uint32_t& edition)
{
    family = 0;
    edition = 0;
    uint32_t T = r.product_type;
    uint32_t S = r.suite_mask;
    const char16_t* sp = r.service_pack_text.c_str();
    if (r.platform_id == 1) {
        if (r.major == 4 && r.minor == 0) {
            family = 1;
            edition = r.service_pack_text.length() > 1 && (sp[1] == u'B' || sp[1] == u'C') ? 1 : 0;
        } else if (r.major == 4 && r.minor == 10) {
            family = 2;
            edition = r.service_pack_text.length() > 1 && sp[1] == u'A' ? 1 : 0;
        } else if (r.major == 4 && r.minor == 90) {
            family = 3;
        }
        return;
    }
    if (r.platform_id != 2)
        return;
    uint32_t v = r.major << 8 | r.minor;
    if (r.major == 4) {
        family = 4;
        edition = T == 1 ? 1 : T == 3 ? (S & 0x0002 ? 3 : 2) : 0;
    } else if (v == 0x500) {
        family = 5;
        edition = T == 1 ? 1 : T == 3 ? (S & 0x0080 ? 4 : S & 0x0002 ? 3 : 2) : 0;
    } else if (v == 0x501) {
        family = 6;
        edition = f.starter ? 1 : f.media_center ? 4 : f.tablet_pc ? 5 : S & 0x0200 ? 2 : 3;
    } else if (v == 0x502) {
        family = f.server_r2 ? 8 : 7;
        // Tested from the highest bit down, so the first match wins: 0x0082 gives 4, not 3, and a
        // mask with none of these bits gives 1.
        edition = S & 0x8000 ? 8 : S & 0x4000 ? 7 : S & 0x2000 ? 6 : S & 0x0400 ? 5 : S & 0x0080 ? 4 : S & 0x0002 ? 3
                  : S & 0x0001                                                                             ? 2
                                                                                                           : 1;
    } else if (v == 0x600) {
        family = T == 1 ? 9 : 10;
        edition = T == 1 ? edition_of(f, table_a) : (f.product_info_known ? look_up_c(f.product_info) : 0);
    } else if (v == 0x601) {
        family = T == 1 ? 11 : 12;
        edition = T == 1 ? edition_of(f, table_b) : (f.product_info_known ? look_up_c(f.product_info) : 0);
    } else if (v == 0x602) {
        family = T == 1 ? 13 : 15;
        edition = edition_of(f, T == 1 ? table_d : table_e);
    } else if (v == 0x603) {
        family = T == 1 ? 14 : 16;
        edition = edition_of(f, T == 1 ? table_d : table_e);
    } else if (v == 0x604 || v == 0xA00) {
        if (T == 1) {
            family = f.product_info_known && r.build >= 22000 ? 20 : 17;
            edition = edition_of(f, table_f);
        } else {
            family = winsupport_server_release(release);
        }
    } else if (r.major == 10 || r.major >= 11) {
        family = 255;
    }
}

// Families under the Windows PE marker have their own numbering: 1 means 5.1 without a service
// pack here, but 4.0 on platform 1 in family_and_edition. A reader of os_identity therefore has to
// look at the low byte first.
uint32_t pe_family(const winsupport_version_info& r)
{
    uint32_t v = r.major << 8 | r.minor;
    if (v == 0x501)
        return r.sp_major == 0 ? 1 : r.sp_major == 1 ? 2 : 4;
    if (v == 0x502)
        return r.sp_major == 0 ? 3 : 5;
    if (v == 0x600)
        return r.product_type == 1 ? 6 : 7;
    if ((r.major == 6 && r.minor != 0) || r.major >= 7)
        return 255;
    return 0;
}

} // namespace

const winsupport_os_facts& winsupport_os_facts_read()
{
    // Computed on first use, under the static-initialisation lock.
    static const winsupport_os_facts facts = [] {
        // Fields not set below keep their defaults: the labels and the product type text stay
        // empty and product_info_known stays false, so edition_of gives 0.
        winsupport_os_facts f;
        os_version_info v;
        f.version_valid = os_version_get(v);
        f.major = v.major;
        f.minor = v.minor;
        f.build = v.build;
        f.platform_id = v.platform_id;
        f.product_type = v.product_type;
        f.suite_mask = v.suite_mask;
        f.service_pack = v.sp_major;
        const std::string& machine = os_kernel_get().machine;
        // A machine not listed gives 0 rather than the default -1, so these facts do not reach the
        // unknown-machine branch in winsupport_os_codes.
        f.native_machine = machine == "x86_64" ? 0x8664 : machine == "aarch64" ? 0xAA64 : 0;
        return f;
    }();
    return facts;
}

bool winsupport_get_windows_release(const winsupport_os_facts& f, winsupport_release_info& out)
{
    // Nothing from an earlier use of `out` remains. The fields are filled even when the version is
    // not valid, so callers must check the result.
    out = winsupport_release_info();
    out.valid = f.version_valid;
    out.service_pack = f.service_pack <= 10 ? f.service_pack : 0;
    out.server_r2 = f.product_type != 1 && f.major == 5 && f.minor == 2 && f.server_r2;
    out.release_label = f.release_id;
    // Compared as text: "1809" is kept, while "2009" switches to the display version, such as
    // "21H2". An empty id sorts before both and leaves the label empty.
    if (compare(f.release_id, u"2009") >= 0)
        out.release_label = f.display_version;
    out.major = f.major;
    out.minor = f.minor;
    out.build = f.build;
    out.product_type = f.product_type;
    out.suite_mask = f.suite_mask;
    return out.valid;
}

bool winsupport_get_windows_release(winsupport_release_info& out)
{
    return winsupport_get_windows_release(winsupport_os_facts_read(), out);
}

// The caller sets rec.size first, since it selects the form to fill. On false the record is left
// as it was. The basic form gets only the version numbers and the service pack text; the fields
// set under the second size test keep their old values.
bool winsupport_fill_version_info(const winsupport_release_info& rel, winsupport_version_info& rec)
{
    if (!rel.valid || (rec.size != WINSUPPORT_version_ex_size && rec.size != WINSUPPORT_version_size))
        return false;
    rec.major = rel.major;
    rec.minor = rel.minor;
    rec.build = rel.build;
    rec.service_pack_text = u"";
    if (rel.service_pack) {
        rec.service_pack_text = u"Service Pack ";
        rec.service_pack_text.append_number(static_cast<uint32_t>(rel.service_pack));
    }
    if (rec.size == WINSUPPORT_version_ex_size) {
        rec.platform_id = 2;
        // Only "workstation" is confirmed or not: a domain controller
        // reads as a server.
        rec.product_type = rel.product_type == 1 ? 1 : 3;
        rec.suite_mask = rel.suite_mask;
        rec.sp_major = rel.service_pack;
    }
    return true;
}

// For 10.0 the label decides: "22H2" gives 21, "1903" gives 19 and "1709" gives 18, while "21H1"
// lies between the ranges and gives 0, as does an empty label. 6.4 gives 18 whatever its label.
uint32_t winsupport_server_release(const winsupport_release_info& r)
{
    if (r.product_type == 1)
        return 0;
    bool ten = r.major == 10 && r.minor == 0;
    const CRefStringW& l = r.release_label;
    CRefStringW head = first_four(l);
    if (ten && compare(l, u"24H2") >= 0)
        return 22;
    if (ten && compare(l, u"21H2") >= 0 && compare(l, u"24H2") < 0)
        return 21;
    if (ten && compare(l, u"1809") >= 0 && compare(head, u"20H2") <= 0 && !(l.length() > 4 && compare(head, u"20H2") == 0))
        return 19;
    if ((r.major == 6 && r.minor == 4) ||
        (ten && compare(l, u"1607") >= 0 && compare(head, u"1803") <= 0 && !(l.length() > 4 && compare(head, u"1803") == 0)))
        return 18;
    return 0;
}

// An extended record for platform 2, version 10.0, build 19045, a workstation, on x86_64 with no
// product-info answer and no marker gives os_version 0x4A65000A (0x4A65 is 19045) and os_identity
// 0x01001100: architecture 1, edition 0, family 17.
void winsupport_os_codes(const winsupport_os_facts& f, const winsupport_version_info& library_record, bool ui,
                         uint32_t& os_identity, uint32_t& os_version)
{
    // With the marker set, pe_family replaces the usual choice and the edition stays 0. The user
    // interface's variant takes the usual path even under Windows PE.
    uint32_t marker = !ui && f.windows_pe ? 7 : 0;
    winsupport_version_info r = library_record;
    winsupport_release_info release;
    winsupport_get_windows_release(f, release);
    if (r.size == WINSUPPORT_version_ex_size) {
        // Packed before the minor number is changed below: a 5.2 workstation still reports 5.2
        // here but is classed as 5.1 for its family.
        os_version = (r.major & 0xFF) | (r.minor & 0xFF) << 8 | (r.build & 0xFFFF) << 16;
        // A 64-bit Windows XP reports 5.2 and is a workstation.
        if (r.major == 5 && r.minor == 2 && equal_nocase(f.product_type_value, u"WinNT"))
            r.minor = 1;
    } else {
        // Neither form was filled, so the version comes from the release record. Platform 2 is
        // needed to get past the platform test in family_and_edition.
        if (r.size < WINSUPPORT_version_size) {
            r.major = release.major;
            r.minor = release.minor;
            r.build = release.build;
            r.platform_id = 2;
        }
        if (equal_nocase(f.product_type_value, u"ServerNT")) {
            r.product_type = 3;
        } else if (equal_nocase(f.product_type_value, u"LanmanNT")) {
            r.product_type = 3;
            // On 5.0 this bit selects edition 3, unless 0x0080 is set too.
            r.suite_mask |= 0x0002;
        } else {
            r.product_type = 1;
            if (equal_nocase(f.product_type_value, u"WinNT") && r.major == 5 && r.minor == 2)
                r.minor = 1;
        }
        r.size = WINSUPPORT_version_ex_size;
        os_version = (release.major & 0xFF) | (release.minor & 0xFF) << 8 | (release.build & 0xFFFF) << 16;
    }
    uint32_t family = 0, edition = 0;
    if (marker)
        family = pe_family(r);
    else
        family_and_edition(f, r, release, family, edition);
    uint32_t arch = f.native_machine == 0xAA64 ? 0x0A : f.native_machine == 0x8664 ? 0x01 : 0;
    if (f.native_machine < 0)
        arch = ui ? 0 : 0x01;
    os_identity = marker | (family & 0xFF) << 8 | (edition & 0xFF) << 16 | arch << 24;
}

bool winsupport_get_os_version(uint32_t& os_identity, uint32_t& os_version)
{
    winsupport_os_codes(winsupport_os_facts_read(), winsupport_library_version(), false, os_identity, os_version);
    return true;
}

bool ui_get_os_version(uint32_t& os_identity, uint32_t& os_version)
{
    winsupport_os_codes(winsupport_os_facts_read(), winsupport_library_version(), true, os_identity, os_version);
    return true;
}
