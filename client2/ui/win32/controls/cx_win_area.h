#pragma once

// CxWinArea: a light panel with corner marks: a one-pixel border in the
// face colour of the dialog (Qt's Window role), black marks of two 7-pixel
// arms at the four corners, and the inside one step lighter than the face
// (each channel raised by 15, at most to 255: the usual light-grey face
// gives white). GUI thread only.

#include <QWidget>

class CxWinArea final : public QWidget {
public:
    explicit CxWinArea(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};
