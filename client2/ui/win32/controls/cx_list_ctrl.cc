#include "client2/ui/win32/controls/cx_list_ctrl.h"

CxListCtrl::CxListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    // A list, not a tree: rows without branches.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
