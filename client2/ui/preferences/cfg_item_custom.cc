/*
 * Holds one or two text copies that are changed in a dialog reached through the owner. The
 * constructor chosen fixes both the editor and whether a second field exists, and load, store and
 * is_modified skip the second text when there is none. For masked items, the copies and the
 * temporaries handed to the dialog are wiped before their memory is released.
 */
#include "client2/ui/preferences/cfg_item_custom.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/secret_string.h"
#include "common/log.h"

cfg_item_custom::cfg_item_custom(std::string label, std::string* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_value(std::move(label), std::move(condition)), editor(password_editor), first_copy(*field),
      first_(field), second_(nullptr)
{
}

cfg_item_custom::cfg_item_custom(std::string label, std::string* first, std::string* second,
                                 std::unique_ptr<cnd_expr> condition)
    : cfg_item_value(std::move(label), std::move(condition)), editor(label_format_editor), first_copy(*first),
      second_copy(*second), first_(first), second_(second)
{
}

cfg_item_custom::~cfg_item_custom()
{
    if (masked) {
        secret_wipe(first_copy);
        secret_wipe(second_copy);
    }
}

std::string cfg_item_custom::text() const
{
    if (masked) {
        std::string dots;
        // Counts bytes, not characters: a two-byte UTF-8 letter shows as two dots.
        for (size_t i = 0; i < first_copy.size(); i++)
            dots += "\xE2\x97\x8F"; // U+25CF BLACK CIRCLE
        return dots;
    }
    return second_ ? first_copy + ", " + second_copy : first_copy;
}

bool cfg_item_custom::is_modified() const
{
    return first_copy != *first_ || (second_ && second_copy != *second_);
}

// A password's copies take each other's text over their old one wiped: a
// longer one moves a string to a larger block and gives the old one back.
void cfg_item_custom::load()
{
    if (masked)
        secret_assign(first_copy, *first_);
    else
        first_copy = *first_;
    if (second_)
        second_copy = *second_;
}

void cfg_item_custom::store()
{
    // The field of a masked item holds the same secret as the copy, so its old text gets the same
    // treatment as in load.
    if (masked)
        secret_assign(*first_, first_copy);
    else
        *first_ = first_copy;
    if (second_)
        *second_ = second_copy;
}

bool cfg_item_custom::edit()
{
    if (!ASSERT(owner))
        return false;
    // The copies change only when the user accepts.
    std::string first = first_copy;
    // The password prompt does not receive this one, so the swap below puts back an equal text.
    std::string second = second_copy;
    const bool accepted = editor == label_format_editor ? owner->on_edit_label_format(first, second)
                                                        : owner->on_edit_password(first, info);
    // Swapping leaves the old texts in the locals, so the wipe below clears the replaced password
    // after an accept and the dialog's text after a refusal.
    if (accepted) {
        first_copy.swap(first);
        second_copy.swap(second);
    }
    if (masked) {
        secret_wipe(first);
        secret_wipe(second);
    }
    return accepted;
}
