#pragma once

// CxFrame: a frame static: its area filled with the window colour and
// outlined in the shadow colour (both of ui_palette); one pixel high, it is
// a separator line. OnEraseBkgnd is the fill, which a derived frame may
// replace. GUI thread only.

#include <QWidget>

class QPainter;

class CxFrame : public QWidget {
public:
    explicit CxFrame(QWidget* parent = nullptr);

protected:
    virtual void OnEraseBkgnd(QPainter& p);
    void paintEvent(QPaintEvent* e) override;
};
