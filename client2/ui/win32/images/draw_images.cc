// Draws the user interface's own images at build time, so the repository
// holds their recipe rather than binary files. Run as
//   ui_draw_images <output folder>
// and writes one PNG per image, named by its resource id ("<id>.png"), and
// one per size of each icon ("<id>-<size>.png"), all with the program's own
// PNG writer in the one form its decoder reads.
//
// The pictures are drawn with QPainter on an offscreen Qt platform; the one
// text among them, the wordmark, is set in DejaVu Sans Bold loaded from its
// file and drawn as outlines, so the output is the same on every machine.

#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "art.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ui_draw_images <output folder>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's notes about the build machine's session (no runtime folder and
    // the like) do not concern the drawing; only its errors are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            fprintf(stderr, "ui_draw_images: %s\n", qPrintable(msg));
    });
    QGuiApplication app(argc, argv);
    if (QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")) < 0) {
        fprintf(stderr, "ui_draw_images: DejaVu Sans Bold (fonts-dejavu-core) is missing\n");
        return 1;
    }
    art::output out(QString::fromLocal8Bit(argv[1]));
    art::draw_splash(out);
    art::draw_icons(out);
    art::draw_caption(out);
    art::draw_menus(out);
    art::draw_main_panel(out);
    art::draw_buttons(out);
    art::draw_tree(out);
    art::draw_diagnosis(out);
    art::draw_about(out);
    art::draw_pages(out);
    return out.ok() ? 0 : 1;
}
