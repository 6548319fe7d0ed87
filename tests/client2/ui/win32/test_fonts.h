#pragma once

// The window tests set their text in DejaVu Sans, loaded from its file
// (fonts-dejavu-core), so that it measures the same on every machine. Call
// once the QApplication exists; false when a file could not be loaded.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

inline bool load_test_fonts()
{
    for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(f)) < 0)
            return false;
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    return true;
}
