#pragma once

// The building blocks that the crash escort shares with its watchdog and
// starts it with: object names, the escort event (created, opened, set) and
// the crash-data mapping, the program's own path and file status.
//
// Names are built as the watchdog expects them: a template whose word "pid"
// becomes a process id, behind the prefix "Session\<id>\" of that process's
// logon session ("0" outside one). On Linux the objects are POSIX named
// semaphores and shared memory, named by that text with its backslashes
// turned to "." behind a leading "/", created 0600 (only this user may open
// them). Unnamed objects are descriptors that the watchdog inherits.
//
// All of these are owned by one thread at a time (the escort's construction
// and exit); CFireEvent::Fire on a created event is async-signal-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/shared_block.h"
#include "platform/shared_event.h"
#include "winsupport/ref_string.h"

// Puts the prefix of `pid`'s session in front of the name ("Global\" for
// the global flag with pid 0); false (name unchanged) when no prefix can be
// built.
bool winsupport_prefix_object_name(CRefStringW& name, uint32_t pid, bool global);
// Never on Linux: there is no app container that would hide the names.
bool winsupport_is_app_container();
// The POSIX name of a prefixed object name.
std::string winsupport_posix_name(const CRefStringW& name);

// How "pid" is found in a template: as a word after blanks, or as the word
// after the first switch ("/escort pid").
enum class winsupport_pid_word { after_blank, after_switch };
// Replaces that word with the number; false when there is none.
bool winsupport_replace_pid(CRefStringW& text, uint32_t pid, winsupport_pid_word where);
// The number that a name holds between blanks, or 0.
uint32_t winsupport_pid_in_name(const CRefStringW& name);

// The program's own file (module and flag are kept for callers that pass
// them; only the program's own path exists here).
CRefStringW winsupport_get_module_path(const void* module = nullptr, uint32_t flag = 0);

struct winsupport_stat {
    uint64_t size = 0;  // 0 when the file cannot be read
    int64_t mtime = 0;  // seconds since 1970 (UTC)
};
winsupport_stat winsupport_file_status(const CRefStringW& path);

std::string winsupport_to_utf8(const CRefStringW& text);
CRefStringW winsupport_from_utf8(const std::string& text);

// The escort event "wait for unregistered exception from <pid>" of this
// process. Made new, or found existing (the watchdog made it first); when
// the name cannot be made (or someone else holds it) it is unnamed and the
// watchdog gets its descriptor.
class CCreateEvent {
public:
    explicit CCreateEvent(const char16_t* name_template);
    ~CCreateEvent();
    CCreateEvent(const CCreateEvent&) = delete;
    CCreateEvent& operator=(const CCreateEvent&) = delete;

    CRefStringW name;          // empty when unnamed
    shared_event handle;
    bool already_existed = false;
};

// An event opened by name, retried three more times `retry_ms` apart.
class COpenEvent {
public:
    explicit COpenEvent(const char16_t* name_template, unsigned retry_ms = 1000);
    ~COpenEvent() = default;
    COpenEvent(const COpenEvent&) = delete;
    COpenEvent& operator=(const COpenEvent&) = delete;

    CRefStringW name;
    shared_event handle;
    bool opened = false;
};

// Sets an event: one held elsewhere (not owned), or one opened by name.
class CFireEvent {
public:
    // Sets the event at once.
    explicit CFireEvent(shared_event& event);
    explicit CFireEvent(const char16_t* name_template, unsigned retry_ms = 1000);
    // Sets once more when the first try failed; `failed` after two.
    void Fire();

    bool failed = false;

private:
    shared_event* event_ = nullptr;
    std::unique_ptr<COpenEvent> opened_;
};

// The crash-data block "zqx crash dump data from <pid>" of `size` bytes:
// created (zeroed), found existing (used as found) or, when the name cannot
// be made, unnamed. `view` is null when there is no block at all.
class CMemFileMapping {
public:
    CMemFileMapping(uint32_t pid, size_t size);
    ~CMemFileMapping();
    CMemFileMapping(const CMemFileMapping&) = delete;
    CMemFileMapping& operator=(const CMemFileMapping&) = delete;

    CRefStringW name; // empty when unnamed
    shared_block block;
    bool created_new = false;
    void* view = nullptr;
};

// The templates' names, as the escort and the watchdog build them.
extern const char16_t winsupport_event_template[];   // "wait for unregistered exception from pid"
extern const char16_t winsupport_mapping_template[]; // "zqx crash dump data from pid"
// The object name (prefixed, "pid" replaced) of a template for `pid`.
CRefStringW winsupport_object_name(const char16_t* name_template, uint32_t pid);
