// The self-diagnosis window on a real X display after a run of the real
// checks of this machine (the service through a systemd of the test's): the
// result icons in their rows, the running test's icon, and the "Details"
// link drawn underlined in blue. TARNELL_KEEP_SCREENSHOT=<file.png> keeps
// the picture.

#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"

#include "client2/ui/diag_fake_tests.h"
#include "client2/ui/diag_stepped_clock.h"
#include "client2/ui/text/lng.h"
#include "support/ui_fixture.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/diagnosis/dt_adapters.h"
#include "client2/ui/win32/diagnosis/dt_config.h"
#include "client2/ui/win32/diagnosis/dt_driver_files.h"
#include "client2/ui/win32/diagnosis/dt_service.h"
#include "../screen_pixels.h"
#include "support/fake_systemd.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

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
