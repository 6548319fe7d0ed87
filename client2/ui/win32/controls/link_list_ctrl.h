#pragma once

// CLinkListCtrl: a report-view list (a table with grid lines, whole rows
// selected, no row header) in which single cells are links. A link cell
// draws its text underlined in blue; a press of the left button inside the
// rectangle of that text reports the cell to OnLinkClick, which hands the
// cell's link text (line ends "\r\n") to the link receiver. A press beside
// the text, or on a link cell without text, is no click. The link table only
// grows while the control lives: a cell's link text is replaced, never
// removed. GUI thread only.

#include <QFont>
#include <QTableWidget>

#include <map>
#include <string>
#include <utility>

// The receiver of a list's link clicks.
class CDialogLink_cb {
public:
    virtual ~CDialogLink_cb() = default;
    virtual void on_link_click(const std::string& text) = 0;
};

class CLinkListCtrl : public QTableWidget {
public:
    explicit CLinkListCtrl(QWidget* parent);

    void set_link_receiver(CDialogLink_cb* receiver) { receiver_ = receiver; }
    // Enters or replaces the link text of one cell.
    void SetLink(int item, int subitem, const std::string& text);
    bool is_link(int item, int subitem) const { return links_.count({item, subitem}) != 0; }

    // The rectangle of the cell's text, measured with the control's font,
    // inside the cell shrunk by 6 pixels at either side and centred
    // vertically, placed by the alignment of the column's header; in
    // viewport coordinates, empty when the cell has no text.
    QRect link_rect(int item, int subitem) const;
    const QFont& link_font() const { return link_font_; }

    // Hands a copy of the cell's link text, every "\n" made "\r\n", to the
    // link receiver.
    virtual void OnLinkClick(int item, int subitem);
    // The cell of the link click being handed on, or of the last one; (-1,
    // -1) before the first. The receiver reads which row was clicked here.
    std::pair<int, int> last_link_click() const { return clicked_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The link cell under a viewport point whose text the point is on.
    bool link_at(const QPoint& p, int& item, int& subitem) const;
    void update_link_font();

    std::map<std::pair<int, int>, std::string> links_;
    CDialogLink_cb* receiver_ = nullptr;
    std::pair<int, int> clicked_{-1, -1};
    QFont link_font_;
    // The cell under the pointer at its last move, and whether the pointer
    // was on its link.
    std::pair<int, int> hover_{-1, -1};
    bool over_link_ = false;
};
