/*
 * Looks texts up through lng_text and, outside an English interface, appends the built-in English;
 * an id without one keeps its plain text.
 */
#include "client2/ui/diagnosis/diag_text.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"

namespace {

} // namespace

std::string diag_text(uint32_t id)
{
    return lng_text(1, id, 0);
}

std::string diag_text_en(uint32_t id)
{
    std::string text = diag_text(id);
    std::string english;
    if (lng_text(1, IDS_LANGUAGE, 0) != "en" && lng_builtin_string(id, english) && !english.empty())
        text += " (" + english + ")";
    return text;
}
