/*
 * Keeps typed values, grouped by key, in one small text file per root, parsed whole into a tree
 * for each call; nothing is cached between calls. Reads load the file without a lock. Changes take
 * the writers' lock, load the tree again under it, edit it in memory and store the whole text.
 * Names are looked up in lower case, while the entries keep a spelling for display and for the
 * file. Text is escaped on the way out and unescaped on the way in, so that each key header and
 * value fits on one line.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"
#include "common/text_forms.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

// One value as held in memory. A dword's data is 4 bytes, least significant first; text and binary
// data are kept byte for byte.
struct reg_value {
    std::string name;
    uint32_t type = 0;
    std::string data;
};

struct reg_key {
    // The spelling shown to callers; its lower-case form is the key's place in the tree.
    std::string name;
    std::map<std::string, reg_value> values; // by lower-case name
};

using reg_tree = std::map<std::string, reg_key>; // by lower-case key path

// A registry file is small; anything larger is not ours.
constexpr off_t max_file_size = 4 << 20;

// The words that stand for the types in the file, used both by parse_value and by format, so a new
// type needs an entry here and a case in both.
const struct {
    uint32_t type;
    const char* word;
} type_words[] = {
    {REG_sz, "sz"}, {REG_expand_sz, "expand_sz"}, {REG_multi_sz, "multi_sz"}, {REG_dword, "dword"},
    {REG_binary, "binary"},
};

// Changes ASCII letters only and keeps the length; reg_enum_subkeys relies on equal lengths to cut
// names. Letters beyond ASCII compare with case.
std::string lower(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "\\a\\\\b\\" and "a\\b" name the same key.
std::string normal_key(const std::string& key)
{
    std::string r;
    size_t i = 0;
    while (i < key.size()) {
        size_t j = key.find('\\', i);
        if (j == std::string::npos)
            j = key.size();
        // Empty parts are dropped, which removes leading, trailing and doubled backslashes.
        if (j > i) {
            if (!r.empty())
                r += '\\';
            r.append(key, i, j - i);
        }
        i = j + 1;
    }
    return r;
}

const char hex_chars[] = "0123456789abcdef";

// Control bytes and the format's own marks become %XX; UTF-8 stays readable.
std::string escape(const std::string& s)
{
    std::string r;
    for (char ch : s) {
        auto c = static_cast<uint8_t>(ch);
        // Escaping the quote lets take_quoted stop at the next one it finds, and escaping "%"
        // makes unescape an exact inverse. A line feed becomes "%0a", so a value cannot break its
        // line.
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"' || c == '[' || c == ']') {
            r += '%';
            r += hex_chars[c >> 4];
            r += hex_chars[c & 15];
        } else {
            r += ch;
        }
    }
    return r;
}

bool unescape(const std::string& s, std::string& out)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            r += s[i];
            continue;
        }
        // Both digits must be present: "%4" at the end is refused, while "%41" gives "A". `out` is
        // written only when the whole text is good.
        if (i + 2 >= s.size() || hex_value(s[i + 1]) < 0 || hex_value(s[i + 2]) < 0)
            return false;
        r += static_cast<char>(hex_value(s[i + 1]) << 4 | hex_value(s[i + 2]));
        i += 2;
    }
    out = std::move(r);
    return true;
}

// A quoted, escaped text at s[pos]; moves pos past the closing quote.
bool take_quoted(const std::string& s, size_t& pos, std::string& out)
{
    if (pos >= s.size() || s[pos] != '"')
        return false;
    // A quote inside the text is stored as %22, so the next quote is the closing one.
    size_t end = s.find('"', pos + 1);
    if (end == std::string::npos || !unescape(s.substr(pos + 1, end - pos - 1), out))
        return false;
    pos = end + 1;
    return true;
}

// Reads one line of the form "name"=word:payload, where the word selects how the payload is read.
// On failure v may be partly filled, so the caller must drop it.
bool parse_value(const std::string& line, reg_value& v)
{
    size_t pos = 0;
    if (!take_quoted(line, pos, v.name) || pos >= line.size() || line[pos] != '=')
        return false;
    // The search starts after the quoted name and its "=", so a colon inside the name does no
    // harm. The first colon ends the word, and later ones belong to the payload.
    size_t colon = line.find(':', ++pos);
    if (colon == std::string::npos)
        return false;
    std::string word = line.substr(pos, colon - pos);
    std::string payload = line.substr(colon + 1);
    v.type = 0;
    for (auto& t : type_words)
        if (word == t.word)
            v.type = t.type;
    switch (v.type) {
    case REG_sz:
    case REG_expand_sz:
    case REG_multi_sz: {
        size_t p = 0;
        // Text after the closing quote makes the line malformed.
        return take_quoted(payload, p, v.data) && p == payload.size();
    }
    case REG_dword: {
        // At most 8 hex digits, so the shifts below cannot push a digit out of 32 bits; fewer are
        // accepted, and "ff" reads as 255.
        if (payload.empty() || payload.size() > 8)
            return false;
        uint32_t d = 0;
        for (char c : payload) {
            if (hex_value(c) < 0)
                return false;
            d = d << 4 | uint32_t(hex_value(c));
        }
        // Least significant byte first whatever the machine's own order: 00000102 becomes the
        // bytes 02 01 00 00, and format puts them together the same way.
        v.data = {static_cast<char>(d), static_cast<char>(d >> 8), static_cast<char>(d >> 16),
                  static_cast<char>(d >> 24)};
        return true;
    }
    case REG_binary: {
        // Two digits make one byte, so an odd count is malformed; an empty payload is an empty
        // value.
        if (payload.size() % 2)
            return false;
        v.data.clear();
        for (size_t i = 0; i < payload.size(); i += 2) {
            int hi = hex_value(payload[i]), lo = hex_value(payload[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            v.data += static_cast<char>(hi << 4 | lo);
        }
        return true;
    }
    }
    return false;
}

// Adds the text's keys and values to the tree line by line. A bad line is logged and skipped, and
// the rest still loads. Comments and skipped lines do not enter the tree, so the next store writes
// the file without them.
void parse(const std::string& path, const std::string& text, reg_tree& tree)
{
    // Points at the section being filled. It stays valid while other keys are added, because
    // std::map does not move its elements. Value lines before the first header find it null and
    // are reported as malformed.
    reg_key* key = nullptr;
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // The last line may lack its line feed; pos then passes the end and the loop stops.
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[' && line.back() == ']') {
            std::string name;
            if (unescape(line.substr(1, line.size() - 2), name)) {
                name = normal_key(name);
                // A repeated header continues the same key: its values are merged, a later value
                // replaces an earlier one of the same name, and the last spelling of the header is
                // kept.
                key = &tree[lower(name)];
                key->name = name;
                continue;
            }
        } else if (key) {
            reg_value v;
            if (parse_value(line, v)) {
                key->values[lower(v.name)] = std::move(v);
                continue;
            }
        }
        log_printf("reg: %s:%d: malformed line, ignored\n", path.c_str(), line_no);
    }
}

// Writes the tree in the form that parse reads. Both maps are sorted by lower-case name, so the
// same contents give the same text.
std::string format(const reg_tree& tree)
{
    std::string out = "# Tarnell registry: typed values; names compare without case.\n";
    for (auto& [_, key] : tree) {
        out += "\n[" + escape(key.name) + "]\n";
        for (auto& [__, v] : key.values) {
            out += "\"" + escape(v.name) + "\"=";
            for (auto& t : type_words)
                if (t.type == v.type)
                    out += t.word;
            out += ':';
            if (v.type == REG_dword) {
                uint32_t d = 0;
                // Data shorter than 4 bytes counts as having zero high bytes. The cast to uint8_t
                // keeps a byte such as 0xFF from spreading its sign into the higher bits.
                for (size_t i = 0; i < 4 && i < v.data.size(); ++i)
                    d |= uint32_t(static_cast<uint8_t>(v.data[i])) << (8 * i);
                char buf[9];
                snprintf(buf, sizeof buf, "%08x", d);
                out += buf;
            } else if (v.type == REG_binary) {
                for (char c : v.data) {
                    // The cast is needed where char is signed: a byte of 0x80 or more would
                    // otherwise give a negative index.
                    out += hex_chars[static_cast<uint8_t>(c) >> 4];
                    out += hex_chars[c & 15];
                }
            } else {
                out += "\"" + escape(v.data) + "\"";
            }
            out += '\n';
        }
    }
    return out;
}

// missing lets a first write start from an empty tree, while refused must stop a change, or the
// store would replace a file that was never read.
enum class load_result { ok, missing, refused };

// Reads the file into tree; a missing file is an empty tree. errno is set on
// refusal.
load_result load(const std::string& path, reg_tree& tree)
{
    tree.clear();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, which
    // counts as refused.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? load_result::missing : load_result::refused;
    struct stat st;
    // The checks use the open descriptor, so they describe the very file that is read below, even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_file_size) {
        close(fd);
        errno = EINVAL;
        return load_result::refused;
    }
    // The file must belong to this user or to root and be writable by its owner alone: 0644
    // passes, 0664 is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_uid != geteuid() && st.st_uid != 0)) {
        close(fd);
        log_printf("reg: %s can be changed by others, ignored\n", path.c_str());
        // Set after the close and the logging, since either may change errno, which the callers
        // log.
        errno = EPERM;
        return load_result::refused;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // If the file shrank after fstat, the text is cut to what arrived and no zero bytes reach the
    // parser.
    text.resize(got);
    parse(path, text, tree);
    return load_result::ok;
}

// The paths of reg_file_path contain a slash, which this needs: "/var/lib/tarnell-2/registry"
// gives "/var/lib/tarnell-2".
std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// Holds the writers' lock of one registry file.
class write_lock {
public:
    // Creates the lock file when needed; the folder must exist.
    bool acquire(const std::string& path)
    {
        // The lock lives in a file of its own beside the registry, and it is left in place after
        // use. flock waits until another writer lets go.
        fd_ = open((folder_of(path) + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                   0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
        return fd_ >= 0;
    }
    // Closing the descriptor releases the lock, so the object must live until the store is done.
    ~write_lock()
    {
        if (fd_ >= 0)
            close(fd_);
    }

private:
    int fd_ = -1;
};

// The text always has its header line, so it is never empty.
bool store(const std::string& path, const reg_tree& tree, mode_t mode)
{
    std::string text = format(tree);
    return os_replace_file(path, text.data(), text.size(), mode);
}

// The machine's registry is readable by every user, the per-user one by its owner only. Neither
// mode gives group or others write access, which load would refuse.
mode_t file_mode(reg_root root) { return root == reg_root::local_machine ? 0644 : 0600; }
unsigned folder_mode(reg_root root) { return root == reg_root::local_machine ? 0755 : 0700; }

// Opens the file for a change: the folder, the lock and the current
// contents. Logs as a failed key creation and returns false on failure.
bool open_for_change(reg_root root, const std::string& path, write_lock& lock, reg_tree& tree)
{
    // Cleared so that the log shows no leftover code when a failing step sets none.
    errno = 0;
    // The order matters: the lock file needs the folder, and the load must come after the lock, or
    // a change by another writer in between would be overwritten. A missing file is fine and
    // leaves an empty tree.
    if (!os_mkdirs(folder_of(path), folder_mode(root)) || !lock.acquire(path)
        || load(path, tree) == load_result::refused) {
        log_printf("reg: %s failed, res: [%d]\n", "RegCreateKeyEx", errno);
        return false;
    }
    return true;
}

// Reads the file into `tree` and finds the key in it; nullptr when the file
// cannot be read or has no such key.
const reg_key* load_key(reg_root root, const std::string& key, reg_tree& tree)
{
    if (load(reg_file_path(root), tree) != load_result::ok)
        return nullptr;
    // The result points into the caller's tree and is valid only as long as that tree is.
    auto k = tree.find(lower(normal_key(key)));
    return k == tree.end() ? nullptr : &k->second;
}

} // namespace

std::string reg_file_path(reg_root root)
{
    if (root == reg_root::local_machine)
        return root_path("/var/lib/tarnell-2/registry");
    return xdg_config_home() + "/tarnell-2/registry";
}

// type and data are written only on success. log_failure covers a missing value in an existing
// key; a missing key or file returns false without that message.
bool reg_get_value(reg_root root, const std::string& key, const std::string& name, uint32_t& type,
                   std::string& data, bool log_failure)
{
    reg_tree tree;
    const reg_key* k = load_key(root, key, tree);
    if (!k)
        return false;
    auto v = k->values.find(lower(name));
    if (v == k->values.end()) {
        if (log_failure)
            log_printf("reg: RegQueryValueEx '%s' failed (%d)\n", name.c_str(), ENOENT);
        return false;
    }
    type = v->second.type;
    data = v->second.data;
    return true;
}

bool reg_set_value(reg_root root, const std::string& key, const std::string& name, uint32_t type,
                   const std::string& data)
{
    std::string path = reg_file_path(root);
    // Held until the function returns, so load, edit and store form one step for other writers.
    write_lock lock;
    reg_tree tree;
    if (!open_for_change(root, path, lock, tree))
        return false;
    std::string key_name = normal_key(key);
    reg_key& k = tree[lower(key_name)];
    // An existing key keeps the spelling it has; only a new one takes the caller's. A value, by
    // contrast, takes the caller's spelling at each write.
    if (k.name.empty())
        k.name = key_name;
    reg_value& v = k.values[lower(name)];
    v.name = name;
    v.type = type;
    v.data = data;
    // A dword has exactly 4 bytes in memory: the single byte 05 becomes 05 00 00 00 and is written
    // as 00000005, and longer data is cut.
    if (type == REG_dword)
        v.data.resize(4, '\0');
    if (!store(path, tree, file_mode(root))) {
        log_printf("reg: RegSetValueEx(%s) failed, res: [%d]\n", name.c_str(), errno);
        return false;
    }
    return true;
}

bool reg_set_string(const std::string& key, const std::string& name, const std::string& text)
{
    return reg_set_value(reg_root::local_machine, key, name, REG_sz, text);
}

namespace {

// Removes what `change` takes out of the tree (it says whether it took
// anything) under the writers' lock. A missing file has nothing to remove
// and needs no lock and no folder. Failures log "reg: <call>(<name>) failed".
template <typename Change>
bool remove_from(reg_root root, const char* call, const std::string& name, Change change)
{
    std::string path = reg_file_path(root);
    reg_tree tree;
    // This unlocked load only finds out whether there is a file; a refused one goes on to the
    // locked attempt below, which reports the failure.
    if (load(path, tree) == load_result::missing)
        return true;
    write_lock lock;
    // Loaded again, because another writer may have changed the file before the lock was obtained.
    load_result r = lock.acquire(path) ? load(path, tree) : load_result::refused;
    // The file is stored only when `change` took something out, so deleting what is not there
    // succeeds and leaves the file untouched.
    if (r == load_result::refused || (change(tree) && !store(path, tree, file_mode(root)))) {
        log_printf("reg: %s(%s) failed, %d\n", call, name.c_str(), errno);
        return false;
    }
    return true;
}

} // namespace

bool reg_delete_value(reg_root root, const std::string& key, const std::string& name)
{
    return remove_from(root, "RegDeleteValue", name, [&](reg_tree& tree) {
        auto k = tree.find(lower(normal_key(key)));
        // The key stays, even with its last value gone, and is still written as an empty section.
        return k != tree.end() && k->second.values.erase(lower(name)) > 0;
    });
}

namespace {

// True when `path` (lower case, normalised) lies below `parent`; `rest`
// then holds the part after "parent\\".
bool below(const std::string& path, const std::string& parent, std::string& rest)
{
    // The empty parent is the top of the tree, and every named key lies below it.
    if (parent.empty()) {
        rest = path;
        return !path.empty();
    }
    // At least one character must follow the backslash. For parent "a", "a\b" passes with rest
    // "b"; "ab" is too short, and "abc" fails because its second character is no backslash.
    if (path.size() <= parent.size() + 1 || path.compare(0, parent.size(), parent) != 0
        || path[parent.size()] != '\\')
        return false;
    rest = path.substr(parent.size() + 1);
    return true;
}

} // namespace

// Lists the direct children of a key, each once, by collecting the first part of every path below
// it. `names` is replaced only on success.
bool reg_enum_subkeys(reg_root root, const std::string& key, std::vector<std::string>& names)
{
    reg_tree tree;
    if (load(reg_file_path(root), tree) != load_result::ok)
        return false;
    std::string parent = lower(normal_key(key));
    // A key also exists when only something below it has a section: with "[a\b]" alone, "a" is
    // found and has the child "b".
    bool exists = tree.count(parent) != 0;
    std::vector<std::string> found;
    for (auto& [path, k] : tree) {
        std::string rest;
        if (!below(path, parent, rest))
            continue;
        exists = true;
        // The child's name as the key's own spelling has it.
        size_t cut = rest.find('\\');
        // k.name and path have equal lengths, so rest starts at the same offset in both. For
        // "Soft\Foo\Bar" under "soft", 12 - 7 = 5, and the cut at 3 gives "Foo".
        size_t from = k.name.size() - rest.size();
        std::string child = k.name.substr(from, cut == std::string::npos ? std::string::npos : cut);
        // "a\b\c" can sort after "a\b0", so a child may come back later.
        bool seen = false;
        // Compared without case, so children spelled differently in two headers count as one, and
        // the first spelling met is returned.
        for (auto& f : found)
            seen = seen || lower(f) == lower(child);
        if (!seen)
            found.push_back(child);
    }
    if (!exists)
        return false;
    names = std::move(found);
    return true;
}

bool reg_enum_values(reg_root root, const std::string& key, std::vector<reg_entry>& values)
{
    reg_tree tree;
    const reg_key* k = load_key(root, key, tree);
    if (!k)
        return false;
    // Cleared only once the key is found, so a failed call leaves the caller's list as it was.
    // Entries come in the order of their lower-case names.
    values.clear();
    for (auto& [_, v] : k->values)
        values.push_back({v.name, v.type, v.data});
    return true;
}

// Removes the key together with everything below it. An empty key means the top, so it removes all
// keys of that root.
bool reg_delete_key(reg_root root, const std::string& key)
{
    std::string target = lower(normal_key(key));
    return remove_from(root, "RegDeleteKey", key, [&](reg_tree& tree) {
        size_t before = tree.size();
        for (auto it = tree.begin(); it != tree.end();) {
            std::string rest;
            // erase returns the next element, so the loop steps forward only when nothing was
            // removed.
            if (it->first == target || below(it->first, target, rest))
                it = tree.erase(it);
            else
                ++it;
        }
        // A smaller tree is the sign that something was removed and the file must be stored.
        return tree.size() != before;
    });
}
