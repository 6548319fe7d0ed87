#include "client2/ui/win32/cx_alpha_bitmap.h"

#include <QString>

// The images' resources live in this static library; a program that links
// it registers them on first use.
static void register_images()
{
    static bool done = [] {
        Q_INIT_RESOURCE(ui_images);
        return true;
    }();
    (void)done;
}

bool CxAlphaBitmap::LoadFromResource(uint32_t id)
{
    register_images();
    QImage img(QStringLiteral(":/images/%1.png").arg(id));
    if (img.isNull()) {
        *this = CxAlphaBitmap();
        return false;
    }
    image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    width = image.width();
    height = image.height();
    return true;
}
