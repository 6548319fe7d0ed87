#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/diagnosis/diag_qt_clock.h"
#include "client2/ui/win32/diagnosis/dialog_test_details.h"
#include "client2/ui/win32/diagnosis/dt_adapters.h"
#include "client2/ui/win32/diagnosis/dt_driver_files.h"
#include "client2/ui/win32/diagnosis/dt_networks.h"
#include "client2/ui/win32/diagnosis/dt_server_connection.h"
#include "client2/ui/win32/diagnosis/dt_tunnels.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/png_resource.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

enum : uint32_t {
    IDD_DIAGNOSTIC = 652,
    IDC_LIST = 1103,
    IDC_HEADER = 1231,
    IDC_START = 1234,
    IDC_SUMMARY = 1235,
    IDC_EXIT = 32782,
};

// The result icons by code: green, yellow, red, and the running test's.
constexpr uint32_t icon_ids[4] = {654, 656, 661, 658};

// The template's client area and controls, in pixels.
constexpr int client_width = 700;
constexpr int client_height = 340;

QString qtext(const std::string& s)
{
    return QString::fromStdString(s);
}

// A label shows "\r\n" as one line break.
QString label_text(const std::string& s)
{
    QString t = qtext(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QPushButton* make_button(QWidget* parent, uint32_t id, const char* text, const QRect& r)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    ui_set_control_id(b, id);
    b->setGeometry(r);
    b->setAutoDefault(false);
    return b;
}

} // namespace

CDialogDiagnostic::CDialogDiagnostic(ui& u, QWidget* owner, bool add_default_tests, diag_clock* clock)
    : CxDialog(IDD_DIAGNOSTIC, owner), own_clock_(clock ? nullptr : std::make_unique<diag_qt_clock>()),
      clock_(clock ? clock : own_clock_.get())
{
    if (add_default_tests) {
        AddTest(std::make_unique<DTDriverFiles>(this));
        AddTest(std::make_unique<DTServerConnection>(this, u, *clock_));
        AddTest(std::make_unique<DTNetworks>(this, u));
        AddTest(std::make_unique<DTTunnels>(this, u));
        AddTest(std::make_unique<DTAdapters>(this));
    }
}

CDialogDiagnostic::~CDialogDiagnostic() = default;

void CDialogDiagnostic::AddTest(std::unique_ptr<DiagTestBase> test)
{
    run_.add(std::move(test));
}

bool CDialogDiagnostic::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    setWindowTitle(QStringLiteral("Tarnell Self-Diagnosis"));
    resize(client_width, client_height);

    header_ = new QLabel(this);
    ui_set_control_id(header_, IDC_HEADER);
    header_->setGeometry(10, 8, 680, 34);
    header_->setWordWrap(true);
    header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    list_ = new CLinkListCtrl(this);
    ui_set_control_id(list_, IDC_LIST);
    list_->setGeometry(10, 48, 680, 244);

    summary_ = make_button(this, IDC_SUMMARY, "Summary", QRect(10, 302, 90, 26));
    start_ = make_button(this, IDC_START, "Start", QRect(510, 302, 85, 26));
    exit_ = make_button(this, IDC_EXIT, "Exit", QRect(605, 302, 85, 26));
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(exit_, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(summary_, &QPushButton::clicked, this, [this] { OnSummary(); });

    list_->set_link_receiver(this);
    setWindowIcon(load_icon_resource(129));
    lng_translate_dialog(this);
    summary_->hide();

    for (size_t i = 0; i < std::size(icon_ids); ++i) {
        CxAlphaBitmap b;
        if (b.Load(icon_ids[i]))
            icons_[i] = QIcon(QPixmap::fromImage(b.image));
    }
    list_->setIconSize(QSize(16, 16));
    list_->setColumnCount(4);
    const uint32_t heads[4] = {0, IDS_DIAG_COL2, IDS_DIAG_COL3, IDS_DIAG_COL4};
    // The names are short and the final texts long: the start-up check's
    // first text ("The engine is not running - Service status: Stopped")
    // would be cut at the design's 250 and 300 pixels.
    const int widths[4] = {20, 180, 370, 100};
    for (int c = 0; c < 4; ++c) {
        auto* h = new QTableWidgetItem(heads[c] ? qtext(diag_text(heads[c])) : QString());
        h->setTextAlignment(c == 0 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        list_->setHorizontalHeaderItem(c, h);
        list_->setColumnWidth(c, widths[c]);
    }
    list_->horizontalHeader()->setStretchLastSection(false);

    set_header(diag_text(mode != DIAG_general ? IDS_DIAG_HEADER1 : IDS_DIAG_HEADER2));

    // The list grows with the window, Start and Exit keep to the bottom
    // right corner, Summary to the bottom left.
    layout_.Init(min_width, min_height, false);
    layout_.AddControl(IDC_HEADER, anchor_left | anchor_top, {});
    layout_.AddControl(IDC_LIST, anchor_left | anchor_right | anchor_top | anchor_bottom, {});
    layout_.AddControl(IDC_START, anchor_right | anchor_bottom, {});
    layout_.AddControl(IDC_EXIT, anchor_right | anchor_bottom, {});
    layout_.AddControl(IDC_SUMMARY, anchor_left | anchor_bottom, {});
    layout_.Start();
    return true;
}

void CDialogDiagnostic::set_header(const std::string& text)
{
    if (header_)
        header_->setText(label_text(text));
}

void CDialogDiagnostic::showEvent(QShowEvent* e)
{
    CxDialog::showEvent(e);
    // A window restored by the window manager is not shown anew.
    if (e->spontaneous())
        return;
    switch (mode) {
    case DIAG_general:
        set_header(diag_text(IDS_DIAG_HEADER2));
        break;
    case DIAG_startup:
        set_header(diag_text(IDS_DIAG_HEADER1));
        break;
    case DIAG_peer: {
        std::string text = diag_text(IDS_DIAG_HEADER3);
        if (peer)
            text += "\r\n[" + peer->nickname + "]";
        set_header(text);
        break;
    }
    default:
        set_header("");
        break;
    }
    if (mode == DIAG_startup || mode == DIAG_peer)
        QMetaObject::invokeMethod(this, [this] { OnStart(); }, Qt::QueuedConnection);
}

void CDialogDiagnostic::OnStart()
{
    if (busy())
        return;
    run_.start();
}

void CDialogDiagnostic::OnExit()
{
    if (busy())
        return;
    EndDialog(IDCANCEL);
}

void CDialogDiagnostic::OnCancel()
{
    if (busy())
        return;
    ui_dialog::OnCancel();
}

void CDialogDiagnostic::OnOK()
{
    if (busy())
        return;
    ui_dialog::OnOK();
}

void CDialogDiagnostic::OnSummary()
{
    if (busy())
        return;
    const std::string report = diag_crlf(run_.report());
    start_->setEnabled(false);
    exit_->setEnabled(false);
    summary_->setEnabled(false);
    summary_open_ = true;
    show_test_details(report, this, {}, diag_report_view(run_.records()));
    summary_open_ = false;
    start_->setEnabled(true);
    exit_->setEnabled(true);
    summary_->setEnabled(true);
}

void CDialogDiagnostic::on_link_click(const std::string& text)
{
    if (busy())
        return;
    // The window is captioned with the name of the test whose row was
    // clicked: after a run, rows and records are in the same order.
    const int row = list_->last_link_click().first;
    const auto& records = run_.records();
    std::string title = row >= 0 && size_t(row) < records.size() ? records[size_t(row)].name : std::string();
    if (title.empty())
        title = diag_text(IDS_DIAG_COL4);
    show_test_details(text, this, title, diag_details_view(text));
}

void CDialogDiagnostic::clear_rows()
{
    list_->setRowCount(0);
}

void CDialogDiagnostic::add_row()
{
    const int row = list_->rowCount();
    list_->insertRow(row);
    for (int c = 0; c < 4; ++c)
        list_->setItem(row, c, new QTableWidgetItem());
    list_->item(row, 0)->setIcon(icons_[DIAG_running]);
}

void CDialogDiagnostic::set_text(int row, int column, const std::string& text)
{
    QTableWidgetItem* it = list_->item(row, column);
    if (!it)
        return;
    const QString shown = qtext(text);
    it->setText(shown);
    it->setToolTip(shown);
}

// A final text is never cut: its column grows to hold it, and the window
// with it as far as the screen allows (the list scrolls beyond). A progress
// text that is wider (a long folder's path) is cut for the moment it shows,
// and leaves the window as it was.
void CDialogDiagnostic::set_final_text(int row, int column, const std::string& text)
{
    set_text(row, column, text);
    if (!list_->item(row, column))
        return;
    // The cell's margins on both sides, with room to spare.
    const int need = list_->fontMetrics().horizontalAdvance(qtext(text)) + 16;
    const int grow = need - list_->columnWidth(column);
    if (grow <= 0)
        return;
    list_->setColumnWidth(column, need);
    int width = this->width() + grow;
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > this->width())
        resize(width, height());
}

void CDialogDiagnostic::set_icon(int row, uint32_t code)
{
    if (QTableWidgetItem* it = list_->item(row, 0))
        it->setIcon(code < std::size(icons_) ? icons_[code] : QIcon());
}

void CDialogDiagnostic::set_link(int row, int column, const std::string& link)
{
    list_->SetLink(row, column, link);
    list_->viewport()->update();
}

void CDialogDiagnostic::pump()
{
    QCoreApplication::processEvents();
}

void CDialogDiagnostic::pause(uint32_t ms)
{
    clock_->pause(ms);
}

void CDialogDiagnostic::on_running(bool running)
{
    start_->setEnabled(!running);
    exit_->setEnabled(!running);
    summary_->setVisible(!running);
}
