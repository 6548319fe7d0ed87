#pragma once

// CDialogConfig (template IDD_CONFIG, "Preferences"): the page list on the
// left (Info; Security unless the settings are managed; then one entry for
// the settings, which shows the Settings page or the Basic page as the UI
// state's Settings.Advanced says) and the selected page on the right.
//
// The pages edit the settings object in place, but only OK writes: it asks
// the shown page whether it may be left, then has the pages store in an
// order that puts the shown page last (the settings form on show wins for
// the seven settings both forms edit), marks the settings changed and ends
// with IDOK. Switching between the two settings forms carries the edited
// values across (client2/ui/preferences/config_mirror.h) and changes Settings.Advanced
// at once, whatever becomes of the window.
//
// A page change is refused before it happens while the shown page cannot be
// left. The window ends with IDCANCEL, its edits dropped, when the engine
// announces settings that another client set, or a state change makes the
// settings managed. GUI thread only.

#include "client2/ui/png/png_decode.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_list_box.h"
#include "client2/ui/win32/preferences/dialog_page.h"
#include "client2/ui/win32/preferences/page_basic.h"
#include "client2/ui/win32/preferences/page_info.h"
#include "client2/ui/win32/preferences/page_security.h"
#include "client2/ui/win32/preferences/page_settings.h"
#include "client2/ui/win32/controls/ui_dialog.h"

#include <memory>
#include <string>
#include <vector>

enum : uint32_t { IDD_CONFIG = 235 };

class CDialogConfig final : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    enum : uint32_t {
        IDC_LIST = 1103,
        IDC_PAGE_FRAME = 1104, // the invisible frame where the pages go
    };
    // The page list's image strip: six 32x32 icons side by side.
    static constexpr uint32_t page_icons = 242;

    // `program_folder`: the user interface's installation folder, which the
    // Settings page shows.
    CDialogConfig(ui& u, const std::string& program_folder, QWidget* parent);
    ~CDialogConfig() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    // Shows the page of list entry `index`.
    void select_page(int index);
    // Swaps the settings entry between the two forms after a page has
    // changed Settings.Advanced, carrying the edited values across.
    void switch_mode();

    void on_set_state(const shared_state& previous) override;
    void on_ev_set_config(const shared_config& previous) override;

    CxListBox* list() const;
    const std::vector<CDialogPage*>& pages() const { return m_pages; }
    int current_index() const { return current_; }
    CDialogPage* current_page() const { return sheet_.shown(); }
    CDialogConfigInfo& info_page() { return info_; }
    CDialogConfigSecurity& security_page() { return security_; }
    CDialogConfigSettings& settings_page() { return settings_; }
    CDialogConfigBasic& basic_page() { return basic_; }

private:
    bool managed() const;
    int sheet_index(const CDialogPage* page) const;

    ui& u_;
    CDialogConfigInfo info_;
    CDialogConfigSecurity security_;
    CDialogConfigSettings settings_;
    CDialogConfigBasic basic_;
    std::unique_ptr<png_image> strip_;
    page_sheet sheet_;
    std::vector<CDialogPage*> m_pages; // one per list entry
    int current_ = -1;
    ui_listen listen_;
};
