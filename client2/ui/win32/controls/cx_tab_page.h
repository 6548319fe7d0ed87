#pragma once

// CxTabPage: the base of the pages that a CxTabCtrl (or another sheet)
// shows: a child dialog on the window colour of ui_palette instead of the
// dialog face, whose static texts (QLabel, CxStatic and CxLink without a
// colour of their own) stand on that colour too. OnEraseBkgnd paints the
// background; a page may replace it. GUI thread only.

#include "client2/ui/win32/controls/ui_dialog.h"

class QPainter;

class CxTabPage : public ui_dialog {
    Q_OBJECT
public:
    CxTabPage(uint32_t template_id, QWidget* parent);

protected:
    virtual void OnEraseBkgnd(QPainter& p);
    void paintEvent(QPaintEvent* e) override;
};
