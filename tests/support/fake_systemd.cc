/*
 * Answers D-Bus calls to systemd's Manager and to one unit object out of the fields of a
 * fake_systemd, which each callback gets as its user data. Starting, stopping, reloading, enabling
 * and disabling add a line to the call list, and the first three also change the unit's states, so
 * a later property query shows their effect. The constructor registers both objects before it
 * starts the service; set_unit and take_calls go through svc.run to reach the fields.
 */
#include "support/fake_systemd.h"

#include <systemd/sd-bus.h>

#include "platform/systemd_manager.h"

namespace {

// systemd's escaping of the unit name in an object path: a character not allowed there becomes "_"
// and its hex code, so "-" (2d) and "." (2e) turn "tarnell-2.service" into this.
const char* const unit_path = "/org/freedesktop/systemd1/unit/tarnell_2d2_2eservice";

fake_systemd& of(void* p) { return *static_cast<fake_systemd*>(p); }

int load_unit(sd_bus_message* m, void* self, sd_bus_error*)
{
    if (of(self).hang) {
        // Returning 1 without a reply tells sd-bus that the call is handled, so the caller keeps
        // waiting. The reference taken here is dropped in the destructor.
        of(self).unanswered.push_back(sd_bus_message_ref(m));
        return 1;
    }
    return sd_bus_reply_method_return(m, "o", unit_path);
}

int start_unit(sd_bus_message* m, void* self, sd_bus_error*)
{
    const char *name, *mode;
    sd_bus_message_read(m, "ss", &name, &mode);
    of(self).calls.push_back(std::string("StartUnit ") + name + " " + mode);
    // A failing start shows only in ActiveState: the call itself still succeeds and returns a job.
    of(self).active = of(self).start_fails ? "failed" : "active";
    return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
}

int stop_unit(sd_bus_message* m, void* self, sd_bus_error*)
{
    const char *name, *mode;
    sd_bus_message_read(m, "ss", &name, &mode);
    of(self).calls.push_back(std::string("StopUnit ") + name + " " + mode);
    of(self).active = "inactive";
    return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/2");
}

int reload(sd_bus_message* m, void* self, sd_bus_error*)
{
    of(self).calls.push_back("Reload");
    // The load state is looked up only here, so a unit file added or removed shows no earlier than
    // the next reload.
    of(self).load = systemd_unit_exists("tarnell-2.service") ? "loaded" : "not-found";
    return sd_bus_reply_method_return(m, "");
}

// Reads the string array at the message's current position and joins its entries without a
// separator. Leaving the container lets the caller read the arguments after it.
std::string files_of(sd_bus_message* m)
{
    std::string all;
    const char* f;
    sd_bus_message_enter_container(m, 'a', "s");
    while (sd_bus_message_read(m, "s", &f) > 0)
        all += f;
    sd_bus_message_exit_container(m);
    return all;
}

int enable(sd_bus_message* m, void* self, sd_bus_error*)
{
    std::string files = files_of(m);
    // sd-bus stores a D-Bus boolean as an int, so a bool would be too small here.
    int runtime, force;
    sd_bus_message_read(m, "bb", &runtime, &force);
    of(self).calls.push_back("EnableUnitFiles " + files + " " + std::to_string(runtime) + " " +
                             std::to_string(force));
    // The 1 is the leading boolean, the 0 the length of an empty list of changes.
    return sd_bus_reply_method_return(m, "ba(sss)", 1, 0);
}

int disable(sd_bus_message* m, void* self, sd_bus_error*)
{
    std::string files = files_of(m);
    of(self).calls.push_back("DisableUnitFiles " + files);
    return sd_bus_reply_method_return(m, "a(sss)", 0);
}

int string_property(sd_bus_message* reply, void* self, sd_bus_error* err, const std::string& value)
{
    if (of(self).properties_fail)
        return sd_bus_error_set(err, "org.freedesktop.DBus.Error.UnknownObject", "unit gone");
    // The value is copied into the reply, so the field may change afterwards.
    return sd_bus_message_append(reply, "s", value.c_str());
}

int get_load(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error* err)
{
    return string_property(reply, self, err, of(self).load);
}

int get_active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error* err)
{
    return string_property(reply, self, err, of(self).active);
}

int get_freezer(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error* err)
{
    return string_property(reply, self, err, of(self).freezer);
}

int get_job(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
    // Job number 0 with path "/" is how systemd reports that no job is pending.
    return sd_bus_message_append(reply, "(uo)", 0, "/");
}

} // namespace

fake_systemd::fake_systemd()
{
    // Static because sd-bus keeps a pointer to the table instead of copying it.
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("LoadUnit", "s", "o", load_unit, 0),
        SD_BUS_METHOD("StartUnit", "ss", "o", start_unit, 0),
        SD_BUS_METHOD("StopUnit", "ss", "o", stop_unit, 0),
        SD_BUS_METHOD("Reload", "", "", reload, 0),
        SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", enable, 0),
        SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", disable, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable unit[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("LoadState", "s", get_load, 0, 0),
        SD_BUS_PROPERTY("ActiveState", "s", get_active, 0, 0),
        SD_BUS_PROPERTY("FreezerState", "s", get_freezer, 0, 0),
        SD_BUS_PROPERTY("Job", "(uo)", get_job, 0, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot* s = nullptr;
    sd_bus_add_object_vtable(svc.bus(), &s, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", manager,
                             this);
    vtables.push_back(s);
    sd_bus_add_object_vtable(svc.bus(), &s, unit_path, "org.freedesktop.systemd1.Unit", unit, this);
    vtables.push_back(s);
    svc.start();
}

fake_systemd::~fake_systemd()
{
    svc.run([&](sd_bus*) {
        for (auto* s : vtables)
            sd_bus_slot_unref(s);
        for (auto* m : unanswered)
            sd_bus_message_unref(m);
    });
}

void fake_systemd::set_unit(const std::string& l, const std::string& a, const std::string& f)
{
    svc.run([&](sd_bus*) {
        load = l;
        active = a;
        freezer = f;
    });
}

std::vector<std::string> fake_systemd::take_calls()
{
    std::vector<std::string> c;
    // Swapping with an empty list also clears the record, so each call returns only what came
    // since the last one.
    svc.run([&](sd_bus*) { c.swap(calls); });
    return c;
}
