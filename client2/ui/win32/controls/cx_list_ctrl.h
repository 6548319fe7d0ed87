#pragma once

// CxListCtrl: a report list (columns under a header) that never shows
// scroll bars, however many rows it holds: its owner sizes it to its
// contents. GUI thread only.

#include <QTreeWidget>

class CxListCtrl final : public QTreeWidget {
public:
    explicit CxListCtrl(QWidget* parent = nullptr);
};
