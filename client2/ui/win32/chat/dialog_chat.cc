// The chat window base: construction, colours, the history's text and
// runs, and the paged chat-log load. The input, the menus, the zoom and
// the window's own events are in dialog_chat_input.cc.

#include "client2/ui/win32/chat/dialog_chat.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <cstdio>

#include "client2/shared/ipc_limits.h"
#include "client2/ui/chat/chat_links.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/chat/history_layout.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/cx_win_area.h"
#include "client2/ui/win32/controls/edit_text_measure.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "common/log.h"

namespace {

constexpr double twips_per_inch = 1440.0;
// The indent of a network line's body.
constexpr double body_indent_twips = 300.0;
// A paragraph's hanging indent in twips at 100 %, kept in its block format
// so that a zoom scales it.
constexpr int hang_property = QTextFormat::UserProperty + 1;

void set_hang(QTextBlockFormat& f, double twips, double px_per_twip)
{
    if (twips > 0) {
        f.setProperty(hang_property, twips);
        // The header's tab goes there too: a header wider than the window's
        // tab stop (a long name) would otherwise send the body to the next
        // default stop, away from where its wrapped lines go on.
        f.setTabPositions({QTextOption::Tab(twips * px_per_twip, QTextOption::LeftTab)});
    } else {
        f.clearProperty(hang_property);
    }
    // The first line starts at the edge, the ones it wraps into under its body.
    f.setLeftMargin(twips * px_per_twip);
    f.setTextIndent(-twips * px_per_twip);
}

// Shows the web and mail addresses of the input box as links while the
// user types; only the look changes, never the text. Each changed
// paragraph's underlines are found again and handed to its layout, which
// is laid out again only when they changed: a letter typed into a
// paragraph of a million letters costs one look over it, not a format for
// each of its letters and a second layout.
class input_links final : public QObject {
public:
    explicit input_links(QTextDocument* doc) : QObject(doc), doc_(doc)
    {
        connect(doc, &QTextDocument::contentsChange, this, &input_links::on_change);
    }

private:
    void on_change(int from, int, int added)
    {
        if (busy_)
            return;
        busy_ = true;
        for (QTextBlock b = doc_->findBlock(from); b.isValid() && b.position() <= from + added; b = b.next())
            mark(b);
        busy_ = false;
    }

    void mark(const QTextBlock& b)
    {
        QTextLayout* layout = b.layout();
        if (!layout)
            return;
        const QString text = b.text();
        QList<QTextLayout::FormatRange> ranges;
        for (const chat_link& l : chat_find_links(std::u16string_view(
                 reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())))) {
            QTextLayout::FormatRange r;
            r.start = int(l.begin);
            r.length = int(l.end - l.begin);
            r.format.setFontUnderline(true);
            ranges.append(r);
        }
        if (ranges == layout->formats())
            return;
        layout->setFormats(ranges);
        doc_->markContentsDirty(b.position(), b.length());
    }

    QTextDocument* doc_;
    bool busy_ = false;
};

// Text that goes into the history as it stands: line ends become paragraph
// breaks, and what the text document would take as structure or an
// embedded object (control characters, its frame markers, the object
// replacement character) becomes the replacement character.
QString plain_text(const QString& in)
{
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        char16_t c = in[i].unicode();
        if (c == u'\r') {
            if (i + 1 < in.size() && in[i + 1] == u'\n')
                ++i;
            out += u'\n';
        } else if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            out += u'\n';
        } else if ((c < 0x20 && c != u'\t') || c == 0x7F || c == 0xFFFC || (c >= 0xFDD0 && c <= 0xFDEF)) {
            out += QChar(0xFFFD);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QTextCharFormat color_format(uint32_t colorref)
{
    QTextCharFormat f;
    f.setForeground(gdi_color(colorref));
    return f;
}

void set_base_color(QWidget* w, uint32_t colorref)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, gdi_color(colorref));
    w->setPalette(p);
}

QPushButton* make_send_button(QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("&Send"), parent);
    ui_set_control_id(b, IDOK);
    b->setDefault(true);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

std::string chat_format(uint32_t text_id, const std::string& arg)
{
    std::string fmt = lng_format_text(text_id);
    int n = std::snprintf(nullptr, 0, fmt.c_str(), arg.c_str());
    if (n < 0)
        return fmt;
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt.c_str(), arg.c_str());
    out.resize(size_t(n));
    return out;
}

const QIcon& chat_icon(bool connected)
{
    static const QIcon on = load_icon_resource(132);
    static const QIcon off = load_icon_resource(140);
    return connected ? on : off;
}

CDialogChat::CDialogChat(uint32_t template_id, uint8_t log_kind, ui& u, win32_config& cfg, QWidget* owner)
    : ui_dialog(template_id, nullptr, ui_window_type::top_level), u_(u), cfg_(cfg), log_kind_(log_kind), layout_(this),
      settle_(this, [this] { save_place(); }), owner_(owner)
{
    // Hiding a chat window is never the program's end, whichever window
    // the user closed last.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The template: every control at its place in a 380 x 300 client area,
    // the Send button below it. The kinds move the history below their
    // labels in InitLayout.
    resize(380, 300);
    history_ = new QTextBrowser(this);
    // The history is laid out paragraph by paragraph where the view is, so
    // that a line costs the same in a history of any length.
    auto* history_doc = new QTextDocument(history_);
    history_doc->setDocumentLayout(new chat_history_layout(history_doc));
    history_->setDocument(history_doc);
    ui_set_control_id(history_, IDC_CHAT_HISTORY);
    history_->setGeometry(8, 8, 364, 214);
    history_cover_ = new CxWinArea(this);
    ui_set_control_id(history_cover_, IDC_CHAT_HISTORY_COVER);
    history_cover_->setGeometry(history_->geometry());
    input_ = new CxRichEditCtrl(this);
    ui_set_control_id(input_, IDC_CHAT_INPUT);
    input_->setGeometry(8, 228, 364, 64);
    input_cover_ = new CxWinArea(this);
    ui_set_control_id(input_cover_, IDC_CHAT_INPUT_COVER);
    input_cover_->setGeometry(input_->geometry());
    send_ = make_send_button(this);
    send_->setGeometry(300, 304, 72, 24);
    listen_.start(u_, this);
}

CDialogChat::~CDialogChat() = default;

void CDialogChat::on_im_load_log(uint8_t kind, const std::string& target, uint8_t result, uint32_t first,
                                 const std::vector<chat_log_entry>& lines, uint32_t second)
{
    if ((kind != 0) == (log_kind_ != 0) && target == ChatId())
        OnHistoryLoaded(result, first, lines, second);
}

bool CDialogChat::GetSavedRect(chat_rect& r)
{
    chat_place_fields f = SavedPlace();
    if (!f.left)
        return false;
    r = {int32_t(*f.left), int32_t(*f.top), int32_t(*f.width), int32_t(*f.height)};
    return true;
}

void CDialogChat::SaveRect(const chat_rect& r)
{
    if (StorePlace(r))
        u_.sta.changed = true;
}

void CDialogChat::RequestHistory(uint32_t offset, uint32_t count, uint32_t third)
{
    ui_ipc_send_im_load_log(u_, log_kind_, ChatId(), offset, count, third);
}

bool CDialogChat::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    lng_translate_dialog(this);
    balloon_.Create(this);
    InitLayout();

    // X11 tells no end of a move or resize, so the covers that the boxes
    // would hide behind during one are never shown; the place is saved
    // once the window has come to rest.
    input_cover_->hide();
    history_cover_->hide();

    input_->setAcceptRichText(false);
    input_->setUndoRedoEnabled(true);
    // What the user puts in at once stays within what a chat message
    // holds: a paste past it would only be refused on sending, and one of
    // many megabytes would hold the window for minutes while the box laid
    // it out.
    input_->SetInputBound(chat_text_max);
    connect(input_, &CxRichEditCtrl::input_refused, this, &CDialogChat::SayPasteTooLong);
    new input_links(input_->document());
    input_->installEventFilter(this);
    input_->viewport()->installEventFilter(this);
    connect(send_, &QPushButton::clicked, this, [this] { OnOK(); });

    history_->setReadOnly(true);
    history_->setOpenLinks(false);
    history_->setOpenExternalLinks(false);
    history_->setUndoRedoEnabled(false);
    history_->installEventFilter(this);
    history_->viewport()->installEventFilter(this);
    connect(history_, &QTextBrowser::anchorClicked, this, &CDialogChat::on_link);
    follow_bottom();

    input_font_ = input_->document()->defaultFont();
    // The input's letters are set without the optional shaping of Latin
    // script (kerning, ligatures), which is half of the time a large paste
    // takes to lay out; a script that needs shaping still gets it.
    input_font_.setStyleStrategy(QFont::PreferNoShaping);
    history_font_ = history_->document()->defaultFont();
    apply_zoom();
    ApplyColors();

    chat_rect saved;
    if (GetSavedRect(saved) && saved.width != 0) {
        ui_placement p{saved.left, saved.top, saved.width, saved.height};
        ui_fit_window_into_work_area(this, p, minimumWidth(), minimumHeight());
    }
    ui_set_window_taskbar_button(this, cfg_.chat_taskbar);
    // A window opened to chat takes what the user types at once: without
    // this the history, first in the tab order, would have the focus.
    input_->setFocus();
    return true;
}

void CDialogChat::ApplyColors()
{
    const chat_colors& c = cfg_.colors;
    set_base_color(input_, c.msg_back);
    QPalette p = input_->palette();
    p.setColor(QPalette::Text, gdi_color(c.msg_fore));
    input_->setPalette(p);
    set_base_color(history_, c.log_back);

    // One edit block: the document lays out once, after every run has its
    // colour. A separate cursor leaves the user's selection alone.
    history_->setUpdatesEnabled(false);
    QTextCursor cur(history_->document());
    int end = history_->document()->characterCount() - 1;
    cur.beginEditBlock();
    for (chat_run& r : runs_) {
        int from = std::min(r.start, end), to = std::min(r.end, end);
        if (from >= to || r.applied == c.*r.color)
            continue;
        r.applied = c.*r.color;
        cur.setPosition(from);
        cur.setPosition(to, QTextCursor::KeepAnchor);
        cur.mergeCharFormat(color_format(c.*r.color));
    }
    cur.endEditBlock();
    history_->setUpdatesEnabled(true);
}

void CDialogChat::AppendText(const QString& text, chat_color_ref color, bool live)
{
    QString t = plain_text(text);
    // A line with a run of letters longer than any line (a key or an
    // encoded file sent whole) makes the history wrap anywhere until it is
    // cleared: word wrapping looks for the run's end again on every line,
    // minutes for a run of a million.
    if (history_->wordWrapMode() != QTextOption::WrapAnywhere && edit_has_run_over(t, edit_wrap_run_most))
        history_->setWordWrapMode(QTextOption::WrapAnywhere);
    // The line goes in through a cursor of the document's own: the view's
    // caret and the user's selection stay. The view follows the newest
    // line while the user is at the bottom (follow_bottom).
    QTextCursor cur = end_cursor();
    int start = cur.position();
    QTextCharFormat f = color_format(cfg_.colors.*color);
    size_t at = 0;
    for (const chat_link& l :
         chat_find_links(std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size())))) {
        cur.insertText(t.mid(qsizetype(at), qsizetype(l.begin - at)), f);
        QTextCharFormat lf = f;
        lf.setAnchor(true);
        lf.setAnchorHref(QStringLiteral("#%1").arg(link_targets_.size()));
        lf.setFontUnderline(true);
        link_targets_.push_back(l.target);
        cur.insertText(t.mid(qsizetype(l.begin), qsizetype(l.end - l.begin)), lf);
        at = l.end;
    }
    cur.insertText(t.mid(qsizetype(at)), f);
    position_ = cur.position();
    cur.endEditBlock();
    if (live)
        runs_.push_back({color, start, position_, cfg_.colors.*color});
}

QTextCursor CDialogChat::end_cursor()
{
    // A cursor that moves or inserts outside an edit block asks the layout
    // for its place on the screen, which lays out first what is not laid
    // out yet: as far as the end, all of a history that the view shows
    // from above (it lays out ahead of the view only as it scrolls there).
    // Within an edit block it does not, and the document lays out the
    // block's change once, at its end.
    QTextCursor cur(history_->document());
    cur.beginEditBlock();
    cur.movePosition(QTextCursor::End);
    return cur;
}

void CDialogChat::follow_bottom()
{
    // The history grows as its new lines are laid out, which may be after
    // they went in: the view keeps to the bottom as long as the user has
    // left it there, and keeps its place once the user scrolled up.
    QScrollBar* bar = history_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { at_bottom_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int most) {
        if (at_bottom_)
            bar->setValue(most);
    });
}

void CDialogChat::SetIndent(bool on)
{
    QTextCursor cur = end_cursor();
    QTextBlockFormat f = cur.blockFormat();
    f.setIndent(on ? 1 : 0);
    cur.setBlockFormat(f);
    cur.endEditBlock();
}

void CDialogChat::SetTabStop(const QString& sample)
{
    QFontMetricsF fm(history_font_, history_);
    double dpi = history_->logicalDpiX();
    tab_twips_ = fm.horizontalAdvance(sample) * twips_per_inch / dpi;
    apply_zoom();
}

void CDialogChat::SetHanging(const QString& header)
{
    double twips = 0;
    if (!header.isEmpty()) {
        // A tab after the header keeps a space's width to it, as the tab
        // stop's sample does.
        const bool tab = header.endsWith(u'\t');
        QFontMetricsF fm(history_font_, history_);
        twips = fm.horizontalAdvance(tab ? header.chopped(1) + u' ' : header) * twips_per_inch / history_->logicalDpiX();
        if (tab && twips < tab_twips_)
            twips = tab_twips_;
    }
    QTextCursor cur = end_cursor();
    QTextBlockFormat f = cur.blockFormat();
    set_hang(f, twips, px_per_twip());
    cur.setBlockFormat(f);
    cur.endEditBlock();
}

double CDialogChat::px_per_twip() const
{
    return history_->logicalDpiX() / twips_per_inch * (chat_zoom_table[zoom_] / 100.0);
}

void CDialogChat::apply_zoom()
{
    double factor = chat_zoom_table[zoom_] / 100.0;
    auto scaled = [factor](QFont f) {
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * factor);
        else if (f.pixelSize() > 0)
            f.setPixelSize(std::max(1, int(f.pixelSize() * factor + 0.5)));
        return f;
    };
    input_->document()->setDefaultFont(scaled(input_font_));
    QTextDocument* doc = history_->document();
    doc->setDefaultFont(scaled(history_font_));
    // Tab stop and indents are kept in twips and scale with the text, as a
    // zoomed rich edit control scales them.
    const double px_per_twip = this->px_per_twip();
    QList<QTextOption::Tab> tabs;
    if (tab_twips_ > 0)
        tabs.append(QTextOption::Tab(tab_twips_ * px_per_twip, QTextOption::LeftTab));
    // The layout takes a paragraph's tab stops from its block format alone
    // (the document's default text option does not count); paragraphs
    // appended later inherit them from the last one.
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setTabPositions(tabs);
    all.mergeBlockFormat(f);
    doc->setIndentWidth(body_indent_twips * px_per_twip);
    QTextCursor hanging(doc);
    hanging.beginEditBlock();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        if (!bf.hasProperty(hang_property))
            continue;
        set_hang(bf, bf.doubleProperty(hang_property), px_per_twip);
        hanging.setPosition(b.position());
        hanging.setBlockFormat(bf);
    }
    hanging.endEditBlock();
}

bool CDialogChat::SetZoom(int index)
{
    if (index < 0 || index >= int(std::size(chat_zoom_table)))
        return false;
    zoom_ = index;
    apply_zoom();
    return true;
}

void CDialogChat::OnHistoryLoaded(uint8_t result, uint32_t first, const std::vector<chat_log_entry>& lines,
                                  uint32_t second)
{
    if (!loading_) {
        end_load(IDS_CHAT_E_INT, false);
        return;
    }
    if (result != IPCR_ok) {
        end_load(load_failure_text(result), false);
        return;
    }
    for (const chat_log_entry& line : lines)
        AddHistoryLine(line);
    uint32_t count = cfg_.chat_log_count;
    // A full page asks for the next one. With a page size of 0 every
    // answer would be "full" and the load would never end.
    if (count > 0 && lines.size() == count) {
        RequestHistory(first + count, count, second);
        return;
    }
    end_load(IDS_CHAT_E_DONE, true);
}

uint32_t CDialogChat::load_failure_text(uint8_t result) const
{
    // No log: with chat logging off (the default) none is kept, and the
    // user learns where to turn it on; with it on, nothing was said yet.
    if (result == IPCR_not_found)
        return cfg_.chat_log ? IDS_CHAT_E_NONE_YET : IDS_CHAT_E_NOT_KEPT;
    if (result == IPCR_denied)
        return IDS_CHAT_E_DENIED;
    return IDS_CHAT_E_FAILED;
}

void CDialogChat::end_load(uint32_t text_id, bool success)
{
    loading_ = false;
    // The loaded lines took the history colour of their moment, which a
    // change during the load may have made stale.
    runs_.push_back({&chat_colors::log_history, std::min(history_block_start_, position_), position_, chat_run_unknown});
    // The end line goes at the end like every other line, whatever the user
    // has selected meanwhile.
    AppendText(QString::fromStdString(lng_text(1, text_id, 0)) + u'\n', &chat_colors::log_system2, true);
    history_loaded_ = success;
}

void CDialogChat::OnCancel()
{
    if (loading_) {
        loading_ = false;
        return;
    }
    StopFlash();
    hide();
}

void CDialogChat::OnHistoryMenuCommand(uint32_t id)
{
    switch (id) {
    case ID_CHAT_COPY: {
        QString text = history_->textCursor().selection().toPlainText();
        if (!text.isEmpty())
            ui_clipboard_set_text(this, text.toStdString());
        break;
    }
    case ID_CHAT_CLEAR:
        history_->setUpdatesEnabled(false);
        history_->clear();
        history_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        history_->setUpdatesEnabled(true);
        position_ = 0;
        history_block_start_ = 0;
        history_loaded_ = false;
        runs_.clear();
        link_targets_.clear();
        break;
    case ID_CHAT_LOAD:
        history_block_start_ = position_;
        loading_ = true;
        RequestHistory(0, cfg_.chat_log_count, 0);
        break;
    default:
        break;
    }
}

void CDialogChat::on_link(const QUrl& url)
{
    bool ok = false;
    size_t i = url.fragment().toULongLong(&ok);
    if (ok && i < link_targets_.size())
        ui_shell_open(link_targets_[i]);
}

chat_rect CDialogChat::current_rect() const { return {x(), y(), width(), height()}; }

int CDialogChat::HistoryEnd() const { return history_->document()->characterCount() - 1; }

void CDialogChat::MoveAppendedTo(int from, int to)
{
    const int end = HistoryEnd();
    // A history cleared or shortened meanwhile leaves the line at the end.
    if (to < 0 || to >= from || from >= end)
        return;
    const int size = end - from;
    QTextCursor cur(history_->document());
    cur.beginEditBlock();
    cur.setPosition(from);
    cur.setPosition(end, QTextCursor::KeepAnchor);
    const QTextDocumentFragment piece = cur.selection();
    cur.removeSelectedText();
    cur.setPosition(to);
    cur.insertFragment(piece);
    cur.endEditBlock();
    for (chat_run& r : runs_) {
        if (r.start >= from) {
            r.start -= from - to;
            r.end -= from - to;
        } else if (r.start >= to) {
            r.start += size;
            r.end += size;
        }
    }
    if (history_block_start_ >= to && history_block_start_ < from)
        history_block_start_ += size;
}

void CDialogChat::save_place()
{
    if (isVisible() && !isMinimized())
        SaveRect(current_rect());
}
