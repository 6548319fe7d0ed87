/*
 * Builds per-process names for the escort's event and crash-data block, and creates, opens and
 * removes the objects behind them. A template's word "pid" becomes the process number, a session
 * prefix goes in front, and winsupport_posix_name turns the result into the name given to the
 * system. Creation falls back to an unnamed object when no name can be had; an empty name member
 * marks that case for the owner. Whoever created a named object also unlinks it, and a name found
 * existing is left alone.
 */
#include "winsupport/named_objects.h"

#include "platform/logon_sessions.h"
#include "platform/file.h"
#include "platform/program_path.h"
#include "platform/thread_id.h"
#include "platform/fatal_hooks.h"
#include "winsupport/text_convert.h"

// Both templates end in a separate word "pid", which the after_blank search needs: for process
// 4242 the event's text ends in "from 4242". A process that opens an object must start from the
// same text to arrive at the same name.
const char16_t winsupport_event_template[] = u"wait for unregistered exception from pid";
const char16_t winsupport_mapping_template[] = u"zqx crash dump data from pid";

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

} // namespace

std::string winsupport_to_utf8(const CRefStringW& text)
{
    // One UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair takes four for its two
    // units), so the text and a terminator fit in one pass.
    std::string out(text.length() * 3 + 1, '\0');
    size_t n = winsupport_utf16_to_utf8(out.data(), out.size(), text.c_str(), static_cast<ptrdiff_t>(text.length()));
    out.resize(n < out.size() ? n : 0);
    return out;
}

CRefStringW winsupport_from_utf8(const std::string& text)
{
    CRefStringW out;
    // UTF-8 text has at least as many bytes as its UTF-16 form has units, so the byte count is
    // enough. If no buffer can be had, the result is empty.
    char16_t* buf = out.writable_buffer(text.size() + 1);
    if (!buf)
        return out;
    size_t n = winsupport_utf8_to_utf16(buf, text.size() + 2, text.c_str(), static_cast<ptrdiff_t>(text.size()));
    out.set_length(n <= text.size() + 1 ? n : 0);
    return out;
}

bool winsupport_is_app_container() { return false; }

// Process 0 has a prefix only in the global form; otherwise the call fails. A process number other
// than 0 gets the session form even when global is asked for. name changes only on success.
bool winsupport_prefix_object_name(CRefStringW& name, uint32_t pid, bool global)
{
    CRefStringW prefix;
    if (global && pid == 0) {
        prefix = u"Global\\";
    } else {
        if (pid == 0)
            return false;
        prefix = u"Session\\";
        prefix.append(winsupport_from_utf8(logon_session_of(static_cast<int>(pid))));
        prefix.append(u"\\");
        if (winsupport_is_app_container())
            return false;
    }
    prefix.append(name);
    name = prefix;
    return true;
}

// A POSIX object name has one slash, at its start, so the loop begins at 1 and turns later
// separators into dots: "Session\2\x" becomes "/Session.2.x".
std::string winsupport_posix_name(const CRefStringW& name)
{
    std::string s = "/" + winsupport_to_utf8(name);
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] == '\\' || s[i] == '/')
            s[i] = '.';
    return s;
}

// Replaces the first "pid" that stands as a word of its own, and leaves the text alone when it
// returns false. after_blank passes over misses such as the end of "rapid" and searches on;
// after_switch accepts nothing but blanks between the switch and "pid", so "/escort pid" becomes
// "/escort 4242" and the first miss ends the search.
bool winsupport_replace_pid(CRefStringW& text, uint32_t pid, winsupport_pid_word where)
{
    const char16_t* s = text.c_str();
    size_t n = text.length();
    size_t from = 0;
    if (where == winsupport_pid_word::after_switch) {
        // "/" and a word of letters, then the blanks before "pid".
        ptrdiff_t slash = text.find(u"/");
        if (slash < 0)
            return false;
        from = static_cast<size_t>(slash) + 1;
        if (from >= n || !is_letter(s[from]))
            return false;
        while (from < n && is_letter(s[from]))
            ++from;
    }
    // Writing the bound as i + 3 <= n keeps texts shorter than three units out of the loop without
    // an unsigned subtraction.
    for (size_t i = from; i + 3 <= n; ++i) {
        if (s[i] != u'p' || s[i + 1] != u'i' || s[i + 2] != u'd')
            continue;
        bool blanks_before = i > from && is_blank(s[i - 1]);
        if (where == winsupport_pid_word::after_switch) {
            for (size_t k = from; k < i; ++k)
                blanks_before = blanks_before && is_blank(s[k]);
        }
        bool ends = i + 3 == n || is_blank(s[i + 3]);
        if (!blanks_before || !ends) {
            if (where == winsupport_pid_word::after_switch)
                return false;
            continue;
        }
        // s points into text, so the result is put together separately and assigned last.
        CRefStringW out = text.substring(0, static_cast<ptrdiff_t>(i));
        out.append_number(pid);
        out.append(text.substring(i + 3));
        text = out;
        return true;
    }
    return false;
}

// Finds the first run of digits with a blank before it and a blank or the end after it: "from
// 4242" gives 4242, while "x64" and "12ab" are passed over. 0 means that there is none.
uint32_t winsupport_pid_in_name(const CRefStringW& name)
{
    const char16_t* s = name.c_str();
    size_t n = name.length();
    for (size_t i = 1; i < n; ++i) {
        if (!is_blank(s[i - 1]) || s[i] < u'0' || s[i] > u'9')
            continue;
        size_t end = i;
        while (end < n && s[end] >= u'0' && s[end] <= u'9')
            ++end;
        if (end == n || is_blank(s[end]))
            return static_cast<uint32_t>(winsupport_parse_int(s + i));
    }
    return 0;
}

CRefStringW winsupport_get_module_path(const void*, uint32_t) { return winsupport_from_utf8(os_program_path()); }

winsupport_stat winsupport_file_status(const CRefStringW& path)
{
    winsupport_stat st;
    uint64_t size = 0;
    int64_t mtime = 0;
    // When the lookup fails, st keeps its initial values.
    if (os_file_times(winsupport_to_utf8(path), size, mtime)) {
        st.size = size;
        st.mtime = mtime;
    }
    return st;
}

// Gives the name that the creating constructors would use for that process, without making an
// object. For process 0 the prefix is refused and the name stays without one.
CRefStringW winsupport_object_name(const char16_t* name_template, uint32_t pid)
{
    CRefStringW name = name_template;
    winsupport_replace_pid(name, pid, winsupport_pid_word::after_blank);
    winsupport_prefix_object_name(name, pid, false);
    return name;
}

// name is set only when a named object was made or found, so an empty name tells CUEFd to pass the
// descriptor on. An event that already exists counts there as a watchdog already present.
CCreateEvent::CCreateEvent(const char16_t* name_template)
{
    uint32_t pid = static_cast<uint32_t>(os_process_id());
    CRefStringW candidate = name_template;
    winsupport_replace_pid(candidate, pid, winsupport_pid_word::after_blank);
    if (winsupport_prefix_object_name(candidate, pid, false)) {
        switch (handle.create(winsupport_posix_name(candidate))) {
        case shared_event::made::created:
            name = candidate;
            return;
        case shared_event::made::existed:
            name = candidate;
            already_existed = true;
            return;
        case shared_event::made::failed:
            break;
        }
    }
    // No name to be had: an unnamed event handed to the watchdog by
    // descriptor, rather than no escort at all.
    handle.create_unnamed();
}

// CUEFd::forget_names empties name after its own unlink, so the name is not unlinked a second time
// here.
CCreateEvent::~CCreateEvent()
{
    handle.close();
    // Only a name this process made is removed; one the watchdog made is
    // the watchdog's.
    if (!name.is_null() && name.length() && !already_existed)
        shared_event::unlink(winsupport_posix_name(name));
}

COpenEvent::COpenEvent(const char16_t* name_template, unsigned retry_ms)
{
    name = name_template;
    uint32_t pid = static_cast<uint32_t>(os_process_id());
    // With the word "pid" the name is for this process; otherwise the number already in the name
    // says whose session prefix to use.
    if (name.find(u"pid") >= 0)
        winsupport_replace_pid(name, pid, winsupport_pid_word::after_blank);
    else
        pid = winsupport_pid_in_name(name);
    winsupport_prefix_object_name(name, pid, false);
    std::string posix = winsupport_posix_name(name);
    // Four tries with three pauses between them: a retry_ms of 50 waits 150 ms before giving up,
    // and opened then stays unset.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt)
            fatal_sleep_ms(retry_ms);
        if (handle.open(posix)) {
            opened = true;
            return;
        }
    }
}

// Fires at once and allocates nothing, which the crash path in CUEFd::on_fatal depends on.
CFireEvent::CFireEvent(shared_event& event) : event_(&event) { Fire(); }

// This form allocates and only opens the event; the caller fires it with Fire.
CFireEvent::CFireEvent(const char16_t* name_template, unsigned retry_ms)
    : opened_(std::make_unique<COpenEvent>(name_template, retry_ms))
{
    if (opened_->opened)
        event_ = &opened_->handle;
}

void CFireEvent::Fire()
{
    if (!event_ || !event_->valid())
        return;
    // A failed set is tried once more, and failed is raised only when both tries miss.
    if (!event_->set() && !event_->set())
        failed = true;
}

// created_new tells CUEFd whether to initialise the block: it is true for a new named or unnamed
// block and not set for one found existing. If the unnamed block fails too, view is not set and
// there is nothing to hand over.
CMemFileMapping::CMemFileMapping(uint32_t pid, size_t size)
{
    CRefStringW candidate = winsupport_mapping_template;
    winsupport_replace_pid(candidate, pid, winsupport_pid_word::after_blank);
    if (winsupport_prefix_object_name(candidate, pid, false)) {
        switch (block.create(winsupport_posix_name(candidate), size)) {
        case shared_block::made::created:
            name = candidate;
            created_new = true;
            view = block.data();
            return;
        case shared_block::made::existed:
            name = candidate;
            view = block.data();
            return;
        case shared_block::made::failed:
            break;
        }
    }
    if (block.create_unnamed(size)) {
        created_new = true;
        view = block.data();
    }
}

CMemFileMapping::~CMemFileMapping()
{
    block.close();
    // An unnamed block, or one whose name was given up earlier, has an empty name and needs no
    // unlink.
    if (created_new && name.length())
        shared_block::unlink(winsupport_posix_name(name));
}
