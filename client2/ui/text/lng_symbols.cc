#include "client2/ui/text/lng_symbols.h"

uint32_t lng_symbol_id(std::string_view name)
{
    // A linear scan: a language file asks once per key part, and the table
    // is a few hundred short names.
    for (const lng_symbol* s = lng_symbols; s->name; ++s)
        if (name == s->name)
            return s->id;
    return 0;
}
