#pragma once

// The program's rich text control: a QTextEdit filled from the tag mark-up
// (client2/ui/text/markup.h) and measured for the message box. A click on link
// text is reported with the link's range, in the positions the mark-up's
// link map uses; the control itself opens nothing. GUI thread only.

#include <QSize>
#include <QTextEdit>

#include <string>

#include "client2/ui/text/markup.h"

class CxRichEditCtrl final : public QTextEdit {
    Q_OBJECT
public:
    explicit CxRichEditCtrl(QWidget* parent = nullptr);

    // Replaces the selection (the whole text, on an empty control) with the
    // mark-up's text and formats. With `links`, records each link target by
    // the position where its text starts.
    void SetMarkup(const std::string& markup, markup_link_map* links);

    // The size in pixels that shows the whole text: the narrowest width at
    // which it is no taller than at about half the primary screen's work
    // area, plus 16, and that height plus 8.
    QSize GetBestSize() const;

    // The text from position `from` to `to` (exclusive), paragraph ends as
    // "\n".
    std::string GetTextRange(int from, int to) const;

    // The whole text in UTF-16, a paragraph end as one carriage return, so
    // that a position in it is a position of the link map and of the
    // control.
    QString GetText() const;

signals:
    // A left click released on link text; [cp_min, cp_max) is the link's
    // run of text.
    void link_clicked(int cp_min, int cp_max);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};
