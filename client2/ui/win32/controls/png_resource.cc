#include "client2/ui/win32/controls/png_resource.h"

#include <QPixmap>
#include <QResource>
#include <QString>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

// The images' resources live in this static library; a program that links
// it registers them on first use. (Outside any namespace: the macro declares
// the resource's function where it stands.)
static void register_images()
{
    static bool done = [] {
        Q_INIT_RESOURCE(ui_images);
        return true;
    }();
    (void)done;
}

namespace {

std::unique_ptr<png_image> decode_resource(const QString& name)
{
    register_images();
    QResource r(name);
    if (!r.isValid() || r.size() <= 0)
        return nullptr;
    QByteArray bytes = r.uncompressedData();
    if (bytes.isEmpty())
        return nullptr;
    return png_decode_memory(bytes.constData(), size_t(bytes.size()));
}

} // namespace

std::unique_ptr<png_image> load_png_resource(uint32_t id)
{
    return decode_resource(QStringLiteral(":/images/%1.png").arg(id));
}

QIcon load_icon_resource(uint32_t id)
{
    QIcon icon;
    for (int size : icon_sizes) {
        CxAlphaBitmap b;
        if (b.Load(decode_resource(QStringLiteral(":/images/%1-%2.png").arg(id).arg(size))))
            icon.addPixmap(QPixmap::fromImage(b.image));
    }
    return icon;
}
