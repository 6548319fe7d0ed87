// The self-diagnosis window on a real X display after a run of the real
// checks of this machine (the service through a systemd of the test's): the
// result icons in their rows, the running test's icon, the "Details" link
// drawn underlined in blue, and the start-up run's summary read whole on the
// display's 1280 x 800 screen. TARNELL_KEEP_SCREENSHOT=<file.png> keeps the
// picture.

#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"

#include "client2/ui/diag_fake_tests.h"
#include "client2/ui/diag_stepped_clock.h"
#include "client2/ui/text/lng.h"
#include "support/ui_fixture.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/diagnosis/dt_adapters.h"
#include "client2/ui/win32/diagnosis/dt_config.h"
#include "client2/ui/win32/diagnosis/dt_driver_files.h"
#include "client2/ui/win32/diagnosis/dialog_test_details.h"
#include "client2/ui/win32/diagnosis/dt_service.h"
#include "../screen_pixels.h"
#include "support/fake_systemd.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Whether the image's opaque pixels show anywhere inside `area`.
bool shows_in(const QImage& shot, const QImage& image, const QRect& area)
{
    for (int y = area.top(); y + image.height() <= area.bottom() + 1; ++y)
        for (int x = area.left(); x + image.width() <= area.right() + 1; ++x)
            if (shows_opaque_pixels(shot, image, QPoint(x, y)))
                return true;
    return false;
}

// Once the details window shows, hands it to `act` (which closes it): it
// runs its own loop inside the Summary button's handler, so the test polls
// from the event loop.
void when_details_shown(std::function<void(CDialogTestDetails*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDialogTestDetails*>(w); d && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(d);
                return;
            }
    });
    poll->start();
}

// The lines of the box as it lays them out: for each line of the text, the
// number of screen lines it takes and whether each lies inside the box's
// visible width.
struct box_lines {
    int text_lines = 0;
    int wrapped = 0;
    int outside = 0;
};

box_lines lay_out(QPlainTextEdit* box)
{
    box_lines r;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(box->document()->documentLayout());
    const qreal visible = box->viewport()->width() - box->document()->documentMargin();
    for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
        layout->ensureBlockLayout(b);
        r.text_lines++;
        r.wrapped += b.layout()->lineCount() > 1;
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i);
            r.outside += line.x() + line.naturalTextWidth() > visible;
        }
    }
    return r;
}

} // namespace

TEST(dialog_diagnostic_screen, rows_icons_and_the_details_link)
{
    ASSERT_TRUE(lng_parse(""));
    log_capture log;
    temp_root root;
    temp_dir programs;
    temp_dir::write(programs.file("tarnell-2-ui"), "ui");
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_systemd systemd;
    systemd.set_unit("loaded", "inactive");
    ui_fixture f;

    // The run's pauses take no real time on a stepped clock.
    diag_stepped_clock clock;
    CDialogDiagnostic dlg(f.u, nullptr, false, &clock);
    dlg.AddTest(std::make_unique<DTService>(&dlg));
    dlg.AddTest(std::make_unique<DTConfig>(&dlg, programs.path()));
    dlg.AddTest(std::make_unique<DTDriverFiles>(&dlg));
    dlg.AddTest(std::make_unique<DTAdapters>(&dlg));
    dlg.AddTest(std::make_unique<waiting_test>(&dlg));
    dlg.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.OnStart();
    ASSERT_TRUE(dlg.busy());
    CLinkListCtrl* list = dlg.list();
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(list->item(0, 2)->text(), "The engine is not running - Service status: Stopped");
    // The first finding is read whole: its column holds it without cutting.
    EXPECT_LE(list->fontMetrics().horizontalAdvance(list->item(0, 2)->text()) + 12, list->columnWidth(2));
    EXPECT_EQ(list->item(1, 2)->text(), "Missing files");

    // Rows 0 to 4: yellow, red, the driver's and the adapters' own results,
    // and the running test.
    const uint32_t icon_of[4] = {654, 656, 661, 658};
    auto code = [&](int row) { return row == 4 ? DIAG_running : dlg.run().records()[size_t(row)].code; };
    CxAlphaBitmap icons[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(icons[i].Load(icon_of[i]));

    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint origin = list->viewport()->mapToGlobal(QPoint(0, 0));
    const QRect link = list->link_rect(1, 3).translated(origin);
    ASSERT_FALSE(link.isEmpty());
    QImage shot;
    bool all = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        QCoreApplication::processEvents();
        shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32);
        all = true;
        for (int row = 0; row < 5 && all; ++row) {
            const QRect cell = list->visualItemRect(list->item(row, 0)).translated(origin);
            all = shows_in(shot, icons[code(row)].image, cell);
        }
        if (all)
            break;
        QTest::qWait(20);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(all);

    // The link's text in pure blue, its underline along the bottom.
    int blue = 0;
    for (int y = link.top(); y <= link.bottom(); ++y)
        for (int x = link.left(); x <= link.right(); ++x) {
            QRgb p = shot.pixel(x, y);
            blue += qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 200;
        }
    EXPECT_GT(blue, link.width());
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
        shot.copy(dlg.frameGeometry().adjusted(-10, -10, 10, 10)).save(QString::fromLocal8Bit(keep));
}

// The start-up run (no engine service, files missing) on the 1280 x 800
// screen: its Summary shows every line of the report whole and on one line,
// with no sideways scroll; made as narrow as it goes, the window wraps the
// lines rather than cut them.
TEST(dialog_diagnostic_screen, the_start_up_summary_is_read_whole)
{
    ASSERT_TRUE(lng_parse(""));
    log_capture log;
    temp_root root;
    temp_dir programs;
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_systemd systemd;
    ui_fixture f;

    diag_stepped_clock clock;
    CDialogDiagnostic dlg(f.u, nullptr, false, &clock);
    dlg.AddTest(std::make_unique<DTService>(&dlg));
    dlg.AddTest(std::make_unique<DTConfig>(&dlg, programs.path()));
    dlg.AddTest(std::make_unique<DTDriverFiles>(&dlg));
    dlg.mode = DIAG_startup;
    dlg.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.summary_button()->isVisible(); }, 10000));
    ASSERT_EQ(dlg.run().records()[0].info, "The engine is not running - Service not found");

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QString text;
    QRect frame;
    box_lines at_first, narrowed;
    int scroll_at_first = -1, scroll_narrowed = -1;
    bool laid_out = false;
    when_details_shown([&](CDialogTestDetails* d) {
        if (QTest::qWaitForWindowExposed(d)) {
            QPlainTextEdit* box = d->edit();
            // The box keeps the template's margin of 10 to the window's
            // right edge once it is laid out for the window's size.
            laid_out = QTest::qWaitFor([&] { return box->geometry().right() + 1 + 10 == d->width(); }, 5000);
            text = box->toPlainText();
            frame = d->frameGeometry();
            at_first = lay_out(box);
            scroll_at_first = box->horizontalScrollBar()->isVisible() ? box->horizontalScrollBar()->maximum() : 0;
            if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
                QGuiApplication::primaryScreen()->grabWindow(0).copy(frame.adjusted(-10, -40, 10, 10)).save(
                    QString::fromLocal8Bit(keep));
            d->resize(CDialogTestDetails::min_width, d->height());
            (void)QTest::qWaitFor([&] { return box->geometry().right() < CDialogTestDetails::min_width; }, 5000);
            narrowed = lay_out(box);
            scroll_narrowed = box->horizontalScrollBar()->isVisible() ? box->horizontalScrollBar()->maximum() : 0;
        }
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QTest::mouseClick(dlg.summary_button(), Qt::LeftButton);

    ASSERT_TRUE(laid_out);
    EXPECT_TRUE(text.contains("The engine is not running - Service not found")) << text.toStdString();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    EXPECT_GT(at_first.text_lines, 5);
    EXPECT_EQ(at_first.wrapped, 0) << text.toStdString();
    EXPECT_EQ(at_first.outside, 0) << text.toStdString();
    EXPECT_EQ(scroll_at_first, 0);
    EXPECT_GT(narrowed.wrapped, 0);
    EXPECT_EQ(narrowed.outside, 0);
    EXPECT_EQ(scroll_narrowed, 0);
}
