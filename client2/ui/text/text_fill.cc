/*
 * Copies the format and swaps its first placeholder for the argument, unparsed.
 */
#include "client2/ui/text/text_fill.h"

std::string text_fill(std::string_view format, std::string_view arg)
{
    std::string out(format);
    size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, arg);
    return out;
}
