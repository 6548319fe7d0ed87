#pragma once

// CxFlatButton: a flat toolbar-style button: the tool-button panel of the
// running style (none at rest, raised while the pointer is over it, sunken
// while pressed), its text and, at its right end, an optional icon; the
// content moves one pixel down while pressed (the icon one more). It reads
// the style it draws with at construction and again when the style changes.
// GUI thread only.

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>
#include <QStyle>

class CxFlatButton final : public QAbstractButton {
public:
    explicit CxFlatButton(const QString& text = QString(), QWidget* parent = nullptr);

    void SetIcon(const QIcon& icon);
    bool hover() const { return hover_; }
    // The style the panel is drawn with.
    const QStyle* theme() const { return theme_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The text and icon's box: its size and the gap between them.
    QSize content_size(int* text_width) const;

    bool hover_ = false;
    int icon_gap_ = 5;
    QIcon icon_;
    QPointer<QStyle> theme_;
};
