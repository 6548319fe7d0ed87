#pragma once

// CxLink: a plain static text coloured as a link ("change...",
// "details..."): the link colour of ui_palette, its lighter hover colour
// while the pointer is over it, the grey text colour when disabled (then
// without hover), on the face of the dialog it stands on, with the hand
// cursor. SS_NOTIFY is always on: a click reaches the owner as
// command(id, STN_CLICKED), the click of its control id. Its caption is
// the usual text. GUI thread only.

#include <QLabel>

#include <cstdint>

#include "client2/ui/win32/controls/cx_static.h"

class CxLink final : public QLabel {
    Q_OBJECT
public:
    explicit CxLink(QWidget* parent = nullptr, uint32_t style = SS_LEFT);

    uint32_t window_style() const { return style_; }
    bool hover() const { return hover_; }
    // The colour the text is drawn in now.
    QColor text_colour() const;

signals:
    void command(uint32_t control_id, uint32_t code);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    uint32_t style_;
    bool hover_ = false;
};
