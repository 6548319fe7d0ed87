/*
 * Asks realmd for its list of realms, then asks each realm for its "Configured" property until one
 * is set. The first answer is copied into a vector so that the bus message can be released before
 * the second round of calls. The result starts as standalone and changes only on an error or a
 * configured realm.
 */
#include "platform/realmd.h"

#include <cstring>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

const char* const dest = "org.freedesktop.realmd";

// Errors that mean there is nobody to ask.
bool no_realmd(const sd_bus_error& e)
{
    return sd_bus_error_has_name(&e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(&e, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

std::string error_text(const char* what, int r, const sd_bus_error& e)
{
    // A bus error carries its own name; without one, r is a negative errno, so -r gives the text.
    return std::string(what) + ": " + (sd_bus_error_is_set(&e) ? e.name : strerror(-r));
}

} // namespace

realm_membership realmd_membership(std::string& detail)
{
    detail.clear();
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return realm_membership::standalone; // no system bus, no realmd
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    realm_membership result = realm_membership::standalone;
    std::vector<std::string> realms;
    int r = sd_bus_get_property(bus, dest, "/org/freedesktop/realmd", "org.freedesktop.realmd.Provider", "Realms",
                                &err, &reply, "ao");
    if (r < 0) {
        // An absent realmd is a plain "standalone" with no detail; other failures leave the
        // question open.
        if (!no_realmd(err)) {
            detail = error_text("Realms", r, err);
            result = realm_membership::unknown;
        }
    } else {
        r = sd_bus_message_enter_container(reply, 'a', "o");
        const char* p = nullptr;
        // The read returns 0 at the end of the array and a negative value on failure. p points
        // into the reply, so each path is copied.
        while (r >= 0 && (r = sd_bus_message_read(reply, "o", &p)) > 0)
            realms.push_back(p);
        if (r < 0) {
            detail = error_text("Realms", r, err);
            result = realm_membership::unknown;
            realms.clear();
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    for (auto& realm : realms) {
        char* configured = nullptr;
        r = sd_bus_get_property_string(bus, dest, realm.c_str(), "org.freedesktop.realmd.Realm", "Configured", &err,
                                       &configured);
        if (r < 0) {
            // One failing realm does not end the search: if the first fails and the second is
            // configured, the result is member, with the first one's error still in detail. If
            // none is configured, unknown stays.
            detail = error_text("Configured", r, err);
            result = realm_membership::unknown;
        } else if (*configured) {
            result = realm_membership::member;
        }
        free(configured);
        // Frees and resets err, so the next realm's call starts with a clean error.
        sd_bus_error_free(&err);
        if (result == realm_membership::member)
            break;
    }
    sd_bus_flush_close_unref(bus);
    return result;
}
