#pragma once

// CxStaticLink: a CxStatic that behaves as a link: the hand cursor over it,
// SS_NOTIFY always on (clicks and right clicks reach the owner through
// command()), and a hover flag kept from the pointer's enter and leave. It
// draws as a CxStatic, whatever the hover. GUI thread only.

#include "client2/ui/win32/controls/cx_static.h"

class CxStaticLink final : public CxStatic {
    Q_OBJECT
public:
    explicit CxStaticLink(QWidget* parent = nullptr, uint32_t style = SS_LEFT);

    bool hover() const { return hover_; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool hover_ = false;
};
