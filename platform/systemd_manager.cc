/*
 * Drives systemd over one sd-bus connection and handles unit files on disk. open() must succeed
 * before the other bus calls, which share its connection; they turn a failing sd-bus result into a
 * positive errno through fail(), which also sets the text for last_error(). The functions for unit
 * files need no connection. They do not notify systemd either, so a unit it has already loaded
 * keeps its old definition until reload().
 */
#include "platform/systemd_manager.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/paths.h"

namespace {

const char* const dest = "org.freedesktop.systemd1";
const char* const manager_path = "/org/freedesktop/systemd1";
const char* const manager_iface = "org.freedesktop.systemd1.Manager";
const char* const unit_iface = "org.freedesktop.systemd1.Unit";

// systemd's unit-file quoting inside double quotes: C escapes for the quote
// and the backslash, "%%" for a percent sign (specifiers) and "$$" for a
// dollar sign (variable expansion).
bool quote_exec_word(const std::string& word, std::string& out)
{
    out = "\"";
    for (char c : word) {
        // As a signed char, a UTF-8 byte of 0x80 or more would be negative and pass for a control
        // character.
        auto u = static_cast<unsigned char>(c);
        // A line break would end the ExecStart line early, so such a word is refused; `out` then
        // holds only a part and must not be used.
        if (u < 0x20 || u == 0x7F)
            return false;
        // The word a"b%c comes out as "a\"b%%c", with the outer quotes included.
        if (c == '"' || c == '\\')
            out += '\\';
        else if (c == '%' || c == '$')
            out += c;
        out += c;
    }
    out += '"';
    return true;
}

} // namespace

systemd_manager::~systemd_manager()
{
    if (bus_)
        sd_bus_flush_close_unref(bus_);
}

// Records the reason and converts the result. A D-Bus error that is set wins over the errno text,
// as it names what systemd objected to; bus_error may be null. For example, -ENOENT with "system
// bus" and no bus error gives "system bus: No such file or directory" and returns ENOENT.
int systemd_manager::fail(int r, const char* what, const void* bus_error)
{
    auto* e = static_cast<const sd_bus_error*>(bus_error);
    error_ = what;
    error_ += ": ";
    if (e && sd_bus_error_is_set(e))
        error_ += std::string(e->name) + (e->message ? std::string(", ") + e->message : std::string());
    else
        error_ += strerror(-r);
    // An r that is not negative still gives EIO, so a failure is never returned as 0.
    return r < 0 ? -r : EIO;
}

int systemd_manager::open(uint64_t call_timeout_ms)
{
    // A repeated call keeps the existing connection and its time-out.
    if (bus_)
        return 0;
    int r = sd_bus_open_system(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        return fail(r, "system bus", nullptr);
    }
    if (call_timeout_ms) {
        // sd-bus counts in microseconds: 5000 ms become 5000000.
        r = sd_bus_set_method_call_timeout(bus_, call_timeout_ms * 1000);
        if (r < 0)
            return fail(r, "call time-out", nullptr);
    }
    return 0;
}

// Gets the unit's object path first, then reads the properties from that object. Once a required
// read fails, r stays negative and the later reads are skipped; `out` is written only when they
// have all succeeded.
int systemd_manager::unit_state(const std::string& unit, systemd_unit_state& out)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // LoadUnit answers for units that are not loaded too (load state
    // "not-found" when there is no such file).
    int r = sd_bus_call_method(bus_, dest, manager_path, manager_iface, "LoadUnit", &err, &reply, "s", unit.c_str());
    const char* path = nullptr;
    if (r >= 0)
        r = sd_bus_message_read(reply, "o", &path);
    if (r < 0) {
        int e = fail(r, "LoadUnit", &err);
        sd_bus_error_free(&err);
        sd_bus_message_unref(reply);
        return e;
    }
    // The string read from the message lives inside it, so it is copied before the message is
    // released.
    std::string unit_path = path;
    sd_bus_message_unref(reply);
    // The cleanup at the end releases `reply` again; null makes that harmless when the Job read is
    // skipped.
    reply = nullptr;

    char* load = nullptr;
    char* active = nullptr;
    r = sd_bus_get_property_string(bus_, dest, unit_path.c_str(), unit_iface, "LoadState", &err, &load);
    if (r >= 0)
        r = sd_bus_get_property_string(bus_, dest, unit_path.c_str(), unit_iface, "ActiveState", &err, &active);
    uint32_t job = 0;
    // Job is a pair of job id and object path; id 0 means that no job is pending.
    if (r >= 0)
        r = sd_bus_get_property(bus_, dest, unit_path.c_str(), unit_iface, "Job", &err, &reply, "(uo)");
    if (r >= 0)
        r = sd_bus_message_read(reply, "(uo)", &job, &path);
    // A systemd that cannot freeze units has no such property: the unit is
    // then simply not frozen.
    char* freezer = nullptr;
    if (r >= 0) {
        // A separate error object keeps a missing FreezerState out of r and err, which decide the
        // result.
        sd_bus_error freezer_err = SD_BUS_ERROR_NULL;
        if (sd_bus_get_property_string(bus_, dest, unit_path.c_str(), unit_iface, "FreezerState", &freezer_err,
                                       &freezer) < 0)
            freezer = nullptr;
        sd_bus_error_free(&freezer_err);
    }
    if (r >= 0) {
        out.load_state = load;
        out.active_state = active;
        out.freezer_state = freezer ? freezer : "";
        out.job_pending = job != 0;
    }
    // fail() copies the texts out of err, so it has to run before err is freed.
    int e = r < 0 ? fail(r, "unit properties", &err) : 0;
    // sd-bus allocates these strings for the caller; those never filled in are still null, which
    // free() accepts.
    free(load);
    free(active);
    free(freezer);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return e;
}

int systemd_manager::reload()
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, dest, manager_path, manager_iface, "Reload", &err, nullptr, "");
    int e = r < 0 ? fail(r, "Reload", &err) : 0;
    sd_bus_error_free(&err);
    return e;
}

int systemd_manager::enable(const std::string& unit)
{
    // In "asbb" the array is passed as its count, 1, and then its one element; the two flags
    // follow.
    sd_bus_error err = SD_BUS_ERROR_NULL;
    // Not for this boot only (runtime false); replace links that point
    // elsewhere (force true), as a reinstall must.
    int r = sd_bus_call_method(bus_, dest, manager_path, manager_iface, "EnableUnitFiles", &err, nullptr, "asbb", 1,
                               unit.c_str(), 0, 1);
    int e = r < 0 ? fail(r, "EnableUnitFiles", &err) : 0;
    sd_bus_error_free(&err);
    return e;
}

int systemd_manager::disable(const std::string& unit)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, dest, manager_path, manager_iface, "DisableUnitFiles", &err, nullptr, "asb", 1,
                               unit.c_str(), 0);
    int e = r < 0 ? fail(r, "DisableUnitFiles", &err) : 0;
    sd_bus_error_free(&err);
    return e;
}

// Returns when systemd has queued the job, not when the unit is up; unit_state() shows the
// progress. With "replace" the new job takes the place of a conflicting one in the queue.
int systemd_manager::start(const std::string& unit)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, dest, manager_path, manager_iface, "StartUnit", &err, nullptr, "ss",
                               unit.c_str(), "replace");
    int e = r < 0 ? fail(r, "StartUnit", &err) : 0;
    sd_bus_error_free(&err);
    return e;
}

// As with start(), success means that the job is queued; the unit may still be running.
int systemd_manager::stop(const std::string& unit)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, dest, manager_path, manager_iface, "StopUnit", &err, nullptr, "ss", unit.c_str(),
                               "replace");
    int e = r < 0 ? fail(r, "StopUnit", &err) : 0;
    sd_bus_error_free(&err);
    return e;
}

std::string systemd_unit_path(const std::string& unit)
{
    return root_path("/etc/systemd/system/" + unit);
}

// Only the program path is quoted. The arguments go in as they stand, so that several stay
// separate words, and any quoting they need is up to the caller.
bool systemd_unit_text(const std::string& description, const std::string& program, const std::string& args,
                       std::string& text)
{
    std::string exec;
    if (!quote_exec_word(program, exec))
        return false;
    // A line break in either text would begin a new line of the unit file; tabs are refused as
    // well.
    for (char c : description + args)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    text = "[Unit]\n"
           "Description=" + description + "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" + exec + " " + args + "\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
    return true;
}

int systemd_unit_write(const std::string& unit, const std::string& text)
{
    std::string path = systemd_unit_path(unit);
    if (!os_mkdirs(path.substr(0, path.find_last_of('/')), 0755))
        return errno ? errno : EIO;
    // The temporary file sits in the same folder because rename() cannot cross file systems.
    std::string tmp = path + ".tmp";
    // O_TRUNC clears what an interrupted write left behind, and O_NOFOLLOW fails if the name is a
    // symbolic link.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    // The mode given to open() is cut by the umask (077 would turn 0644 into 0600) and ignored for
    // a file that already exists, so it is set again here.
    int err = fchmod(fd, 0644) == 0 ? 0 : errno;
    size_t done = 0;
    while (err == 0 && done < text.size()) {
        // write() may take only part of the text; the loop goes on from `done`.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            err = errno ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    // Closed on every path, but an earlier error is the one that is kept.
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0)
        unlink(tmp.c_str());
    return err;
}

int systemd_unit_remove(const std::string& unit)
{
    if (unlink(systemd_unit_path(unit).c_str()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

bool systemd_unit_exists(const std::string& unit)
{
    // lstat() does not follow links, so a unit name that is a dangling symbolic link counts as
    // existing.
    struct stat st;
    return lstat(systemd_unit_path(unit).c_str(), &st) == 0;
}
