/*
 * Holds an off-screen image of one rectangle of a larger surface, drawn in that surface's
 * coordinates and copied back to the same place.
 */
#include "client2/ui/win32/controls/cbuffer_dc.h"

#include <QPainter>

CBufferDC::CBufferDC(const QRect& rect, const QImage* source)
{
    if (!Create(rect) || !source)
        return;
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), *source, rect_);
}

bool CBufferDC::Create(const QRect& rect)
{
    Free();
    rect_ = rect;
    if (rect.isEmpty())
        return false;
    image_ = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull())
        return false;
    image_.fill(Qt::transparent);
    return true;
}

void CBufferDC::Free()
{
    image_ = QImage();
    rect_ = QRect();
}

bool CBufferDC::Begin(QPainter& p)
{
    if (image_.isNull() || !p.begin(&image_))
        return false;
    // With rect_ at (40, 10), drawing at (45, 12) lands on image pixel (5, 2).
    p.translate(-rect_.topLeft());
    return true;
}

void CBufferDC::BitBlt(QPainter& target) const
{
    if (image_.isNull())
        return;
    QPainter::CompositionMode mode = target.compositionMode();
    // Source mode copies alpha too, so transparent buffer pixels replace the target's instead of
    // leaving them visible.
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(rect_.topLeft(), image_);
    target.setCompositionMode(mode);
}
