#pragma once

// CDialogChat: the base of the two chat windows, a peer's
// (dialog_chat_peer.h) and a network's (dialog_chat_net.h). A normal
// top-level window with the window manager's frame: a read-only history
// above an input box, and a Send button, the default button, placed below
// the visible area so that Enter in the input box sends.
//
// The base owns what both kinds share: the two text boxes and their
// colours, the zoom, the two context menus, the links of the history, the
// coloured runs that let a change of the chat colours re-colour the whole
// history, the paged loading of the chat log, hiding instead of closing,
// the flashing and the saved window position. What is a peer's or a
// network's (labels, sending, the text of a line, where the position is
// saved, which log is loaded) goes through five operations of each kind.
//
// The main window's chat router creates, feeds, finds and destroys the
// chat windows (chat_router.h); the user only hides them. Lines that come from
// peers are inserted as plain text, never read as mark-up. GUI thread
// only.

#include "client2/shared/chat_records.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/cx_layout.h"
#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/window_settle.h"

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTextCursor>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CxRichEditCtrl;
class CxWinArea;
class QMenu;
class QPushButton;
class QTextBrowser;
class QUrl;
class ui;
class win32_config;

// Templates and controls of the chat windows.
enum : uint32_t {
    IDD_CHAT_PEER = 146,
    IDD_CHAT_NET = 147,
    IDC_CHAT_TYPING = 1005,
    IDC_CHAT_HISTORY = 1017,
    IDC_CHAT_SECURED = 1019,
    IDC_CHAT_INPUT = 1021,
    IDC_CHAT_HISTORY_COVER = 1023,
    IDC_CHAT_INPUT_COVER = 1025,
};

// Directions of a chat line: own, received, a system line and a network's
// notice.
enum : char {
    CHAT_own = '<',
    CHAT_received = '>',
    CHAT_system = 't',
    CHAT_notice = 's',
};

// A colour setting of the chat windows; a run refers to the setting, so it
// takes the setting's value of the moment when colours are applied.
using chat_color_ref = uint32_t chat_colors::*;

// A stretch of the history [start, end) in one colour setting, and the
// colour it was last given (chat_run_unknown: whatever it has must be set
// again), so that a change of one setting re-colours only its runs.
inline constexpr uint32_t chat_run_unknown = 0xFFFFFFFF;
struct chat_run {
    chat_color_ref color;
    int start;
    int end;
    uint32_t applied;
};

// The percentages of the zoom steps; the index starts at 3 (100 %).
inline constexpr int chat_zoom_table[] = {70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200};
inline constexpr int chat_zoom_default = 3;

// The window state's placement of a chat window (left, top, width, height).
struct chat_rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The four fields of a state record that hold a chat window's place
// (win32_peer_sta, win32_network_sta), to read; all null while there is no
// record. The place is written through the core (StorePlace).
struct chat_place_fields {
    const uint32_t* left = nullptr;
    const uint32_t* top = nullptr;
    const uint32_t* width = nullptr;
    const uint32_t* height = nullptr;
};

template <class Sta>
chat_place_fields chat_place_of(Sta* sta)
{
    if (!sta)
        return {};
    return {&sta->chat_left, &sta->chat_top, &sta->chat_width, &sta->chat_height};
}

// A text of the language table used as a format with one text argument:
// the translation only when its conversions are the English text's.
std::string chat_format(uint32_t text_id, const std::string& arg);

// The icon of a chat window: 132 while the peer or network is connected,
// 140 otherwise; each is loaded once for all chat windows.
const QIcon& chat_icon(bool connected);

class CDialogChat : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    // `owner` is the main window, which a minimised chat window raises. It
    // is no Qt parent: a window manager lets a transient window of the
    // active window take the focus when it maps, and a chat window that a
    // message brings up must not.
    // `log_kind` is the chat log's kind in the engine's load requests: 0 a
    // peer's, 1 a network's.
    CDialogChat(uint32_t template_id, uint8_t log_kind, ui& u, win32_config& cfg, QWidget* owner);
    ~CDialogChat() override;

    bool OnInitDialog() override;
    // Escape: cancels a chat-log load in progress, else stops the flashing
    // and hides the window.
    void OnCancel() override;

    // Gives both boxes the current chat colours and re-colours every run.
    void ApplyColors();
    // The window listens to the `ui` while it lives: a page of its own chat
    // log goes to OnHistoryLoaded.
    void on_im_load_log(uint8_t kind, const std::string& target, uint8_t result, uint32_t first,
                        const std::vector<chat_log_entry>& lines, uint32_t second) override;
    // The answer to RequestHistory: `first` is the offset it starts at,
    // `second` goes back unchanged in the request for the next page.
    void OnHistoryLoaded(uint8_t result, uint32_t first, const std::vector<chat_log_entry>& lines, uint32_t second);

    // The kind's operations: its labels, the id of its peer or network,
    // where its state record keeps the window's place, and a line of its
    // chat log.
    virtual void InitLayout() = 0;
    virtual const std::string& ChatId() const = 0;
    virtual chat_place_fields SavedPlace() = 0;
    // Stores the window's place through the core; false without a record.
    virtual bool StorePlace(const chat_rect& r) = 0;
    virtual void AddHistoryLine(const chat_log_entry& line) = 0;

    // The place stored in the state record; false without a record.
    bool GetSavedRect(chat_rect& r);
    // Stores the place in the state record, if there is one, and marks the
    // state changed.
    void SaveRect(const chat_rect& r);
    // Asks the engine for a page of the chat log.
    void RequestHistory(uint32_t offset, uint32_t count, uint32_t third);
    // The answer to the window's im_message; a network's names the members
    // (client ids) that the text did not reach.
    virtual void OnSendResult(uint8_t result, const std::set<std::string>& not_reached = {}) = 0;

    // The caption and taskbar entry flash until StopFlash (or activation).
    void StartFlash();
    void StopFlash();
    bool flashing() const { return flashing_; }

    // Zoom index 0 to 13 of both boxes; an index outside is not taken.
    int zoom_index() const { return zoom_; }
    bool SetZoom(int index);

    // The two context menus as the right button shows them (the caller
    // owns the menu), and their commands.
    QMenu* BuildInputMenu();
    QMenu* BuildHistoryMenu();
    void OnInputMenuCommand(uint32_t id);
    void OnHistoryMenuCommand(uint32_t id);

    CxRichEditCtrl* input() const { return input_; }
    QTextBrowser* history() const { return history_; }
    QPushButton* send_button() const { return send_; }
    const std::vector<chat_run>& runs() const { return runs_; }
    int position() const { return position_; }
    bool loading() const { return loading_; }
    bool history_loaded() const { return history_loaded_; }
    bool sending() const { return m_sending; }
    window_settle& settle() { return settle_; }
    CxBalloon& balloon() { return balloon_; }
    // The window's place as SaveRect stores it.
    chat_rect current_rect() const;
    // Where the next line goes: the end of the history.
    int HistoryEnd() const;
    // Moves what was appended since the end was at `from` back to `to`, an
    // earlier end, whole and with its colours: a line written later that
    // belongs before lines that came first.
    void MoveAppendedTo(int from, int to);
    // A window shown again comes back where the program's hide found it,
    // whatever the window manager did to it meanwhile.
    void setVisible(bool visible) override;

protected:
    // Appends text at the end of the history in the colour; a live line
    // records a run for it. Web and mail addresses in it become links.
    void AppendText(const QString& text, chat_color_ref color, bool live);
    // Makes the paragraphs appended next indented (by 300 twips) or not.
    void SetIndent(bool on);
    // One tab stop in the history at the width of the sample header.
    void SetTabStop(const QString& sample);
    // The paragraph appended next continues its wrapped lines where its
    // body starts after `header`: at the tab stop when the header ends in a
    // tab and fits before it, a space after the header when it does not
    // (its tab goes there), right after a header without a tab. An empty
    // header takes that away for the paragraphs after it.
    void SetHanging(const QString& header);
    // Shows an error balloon with the text at the input box.
    void InputError(uint32_t text_id);
    // False, said at the input box with the bound, when `text` is longer
    // than a chat message holds (chat_text_max bytes of UTF-8): the input
    // keeps it.
    bool InputFits(const QString& text);
    // Says at the input box that a text of `size` bytes is over the bound.
    void SayTooLong(size_t size);
    // Says at the input box that a paste was refused: with it the input
    // would have held `size` bytes, over the bound.
    void SayPasteTooLong(size_t size);
    // The link died while a message was on its way: the input keeps it,
    // and the window says that it may not have gone.
    void on_ipc_dead(bool silent) override;
    // The input box's text, paragraphs joined by line breaks.
    QString InputText() const;

    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    ui& u_;
    win32_config& cfg_;
    const uint8_t log_kind_;
    CxBalloon balloon_;
    CxLayout layout_;
    bool m_sending = false;
    QString pending_text_;

private:
    void apply_zoom();
    // The history's view stays at its bottom while the user leaves it
    // there.
    void follow_bottom();
    // A cursor at the history's end within an edit block, which the caller
    // ends (endEditBlock) once its change is made.
    QTextCursor end_cursor();
    // Pixels per twip at the zoom.
    double px_per_twip() const;
    bool on_key(QKeyEvent* e);
    bool on_wheel(QWheelEvent* e);
    void on_link(const QUrl& url);
    void show_menu(QMenu* menu, bool input_menu, QPoint global);
    void save_place();
    void end_load(uint32_t text_id, bool success);
    // Says the text (two %s: the bound, then `size`) at the input box.
    void say_over_bound(uint32_t text_id, size_t size);
    // The end line of a load that the engine refused, by its answer.
    uint32_t load_failure_text(uint8_t result) const;

    CxRichEditCtrl* input_ = nullptr;
    QTextBrowser* history_ = nullptr;
    CxWinArea* input_cover_ = nullptr;
    CxWinArea* history_cover_ = nullptr;
    QPushButton* send_ = nullptr;
    window_settle settle_;
    // The frame's corner where the program's last hide found the window:
    // Qt maps a hidden window again at the place it last set itself (the
    // saved place, or none for the window manager to choose), not where
    // the user has dragged it since.
    QPoint hidden_frame_;
    bool hidden_placed_ = false;

    int zoom_ = chat_zoom_default;
    QFont input_font_;              // the boxes' fonts at 100 %
    QFont history_font_;
    double tab_twips_ = 0;
    bool history_loaded_ = false;
    int position_ = 0;
    int history_block_start_ = 0;
    std::vector<chat_run> runs_;
    std::vector<std::string> link_targets_; // a history link's href is "#" and its index here
    bool loading_ = false;
    bool flashing_ = false;
    bool at_bottom_ = true; // the user has left the history's view at its bottom
    QPointer<QWidget> owner_;
    ui_listen listen_;
};
