// The main window's tree control: its item handles over the item model,
// its keys that act only on network nodes, the right press, the pointer
// moves for its owner and the item tip.

#include "client2/ui/win32/controls/cx_tree_ctrl.h"

#include "client2/ui/files/ui_sta.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// A tree in an owner window: two networks, the first with two members.
struct tree_fixture : ::testing::Test {
    // The order of these members matters, as they are initialised from top to bottom: the tree
    // needs the owner and f.u, and the networks, peers and members come from f. Destruction runs
    // the other way, so the owner deletes the tree while f still exists.
    ui_fixture f;
    QWidget owner;
    CxTreeCtrl* tree = new CxTreeCtrl(&owner, f.u);
    win32_network* n1 = f.add_network("111111111");
    win32_network* n2 = f.add_network("222222222");
    win32_peer* p1 = f.add_peer("333333333");
    win32_peer* p2 = f.add_peer("444444444");
    win32_member* m1 = f.add_member(n1, p1);
    win32_member* m2 = f.add_member(n1, p2);
    win32_network_sta n1_sta;
    tree_item i1, i2, im1, im2;

    tree_fixture()
    {
        // The key tests read this record to see whether a key stored the new expansion state.
        n1->sta = &n1_sta;
        owner.resize(300, 400);
        tree->setGeometry(20, 50, 260, 300);
        // Null as the parent means the top level, and the final true makes the text bold. The
        // second network leaves these arguments out and gets the same level, last place and a
        // plain text.
        i1 = tree->InsertItem("one", n1, 26, nullptr, tree_item_last, true);
        i2 = tree->InsertItem("two", n2, 26);
        im1 = tree->InsertItem("member 1", m1, 20, i1);
        im2 = tree->InsertItem("member 2", m2, 20, i1);
        tree->Expand(i1, tree_expand::expand);
        owner.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }
    // Gives a viewport point in the item's row: x as asked, y in the middle of the row. The row
    // has to be visible, because GetItemRect() fails for an item under a collapsed parent.
    QPoint row_point(tree_item item, int x)
    {
        QRect r;
        EXPECT_TRUE(tree->GetItemRect(item, r));
        return QPoint(x, r.center().y());
    }
};

TEST_F(tree_fixture, handles_walk_insert_and_delete_like_tree_view_items)
{
    EXPECT_EQ(tree->GetRootItem(), i1);
    EXPECT_EQ(tree->GetNextSiblingItem(i1), i2);
    // A null handle marks the end of a walk, and the loop further down stops on it.
    EXPECT_EQ(tree->GetNextSiblingItem(i2), nullptr);
    EXPECT_EQ(tree->GetChildItem(i1), im1);
    EXPECT_EQ(tree->GetParentItem(im2), i1);
    EXPECT_EQ(tree->GetParentItem(i1), nullptr);
    EXPECT_EQ(tree->GetItemData(im2), static_cast<tree_info*>(m2));
    EXPECT_TRUE(tree->GetItemBold(i1));
    EXPECT_FALSE(tree->GetItemBold(i2));

    // First, after an item, last.
    tree->InsertItem("a", nullptr, 20, i1, tree_item_first);
    // The last argument names the sibling to go behind. With "a" already put in front, b behind
    // im1 gives a, member 1, b, member 2.
    tree_item b = tree->InsertItem("b", nullptr, 20, i1, im1);
    std::vector<QString> texts;
    for (tree_item c = tree->GetChildItem(i1); c; c = tree->GetNextSiblingItem(c))
        texts.push_back(tree->GetItemText(c));
    EXPECT_EQ(texts, (std::vector<QString>{"a", "member 1", "b", "member 2"}));

    tree->SetItemText(b, "b2");
    EXPECT_EQ(tree->GetItemText(b), "b2");
    // An item inserted without data gives null, so callers have to check before they use it.
    EXPECT_EQ(tree->GetItemData(b), nullptr);

    // Deleting a network takes its members; the rest keeps its handles.
    tree->DeleteItem(i1);
    // The row of i2 moves from 1 to 0 here and its handle still works, so a handle must not depend
    // on the row number.
    EXPECT_EQ(tree->GetRootItem(), i2);
    EXPECT_EQ(tree->tree_model().rowCount(), 1);
    EXPECT_EQ(tree->GetItemText(i2), "two");
}

TEST_F(tree_fixture, rows_have_their_own_heights_and_no_rectangle_while_collapsed)
{
    QRect r1, rm1;
    ASSERT_TRUE(tree->GetItemRect(i1, r1));
    ASSERT_TRUE(tree->GetItemRect(im1, rm1));
    EXPECT_EQ(r1.height(), 26);
    EXPECT_EQ(rm1.height(), 20);
    // QRect's bottom() is the last row inside: a 26-pixel row at 0 ends at 25 and the next starts
    // at 26. The rows therefore touch without a gap.
    EXPECT_EQ(rm1.top(), r1.bottom() + 1);
    // The whole row, not only the text.
    EXPECT_EQ(r1.left(), 0);
    EXPECT_EQ(r1.width(), tree->viewport()->width());

    tree->SetItemHeight(im1, 30);
    // The rectangle is a copy, so it has to be read again after the height changes.
    ASSERT_TRUE(tree->GetItemRect(im1, rm1));
    EXPECT_EQ(rm1.height(), 30);

    ASSERT_TRUE(tree->Expand(i1, tree_expand::collapse));
    EXPECT_FALSE(tree->GetItemRect(im1, rm1));
    // An item without children cannot be expanded.
    EXPECT_FALSE(tree->Expand(i2, tree_expand::expand));
    EXPECT_FALSE(tree->IsExpanded(i2));
    // A network that loses its last member is collapsed.
    tree->Expand(i1, tree_expand::expand);
    tree->DeleteItem(im1);
    tree->DeleteItem(im2);
    EXPECT_FALSE(tree->IsExpanded(i1));
}

TEST_F(tree_fixture, sorting_children_keeps_expansion_and_selection)
{
    // This network has no item data, which the comparison below has to cope with: null gets rank
    // 0.
    tree_item n3 = tree->InsertItem("three", nullptr, 26);
    tree->InsertItem("child", nullptr, 20, n3);
    tree->Expand(n3, tree_expand::expand);
    tree->SelectItem(n3);
    // Reverse by text, through the item data: none here, so by position.
    tree->SortChildren(nullptr, [&](tree_info* a, tree_info* b) {
        auto rank = [&](tree_info* t) { return t == n1 ? 2 : t == n2 ? 1 : 0; };
        return rank(a) - rank(b);
    });
    EXPECT_EQ(tree->GetRootItem(), n3);
    EXPECT_EQ(tree->GetNextSiblingItem(n3), i2);
    EXPECT_EQ(tree->GetNextSiblingItem(i2), i1);
    EXPECT_EQ(tree->GetSelectedItem(), n3);
    // QTreeView keeps expansion and selection by persistent model index, so the sort has to move
    // those indexes with the rows. If it did not, the state would stay with the old positions and
    // not follow the items.
    EXPECT_TRUE(tree->isExpanded(tree->tree_model().index_of(n3)));
    EXPECT_TRUE(tree->isExpanded(tree->tree_model().index_of(i1)));
    QRect r;
    // A member still has a rectangle, so the children moved with their network and are still
    // shown.
    EXPECT_TRUE(tree->GetItemRect(im2, r));
}

TEST_F(tree_fixture, keys_expand_and_collapse_networks_only)
{
    // The rows depend on their order. The fixture leaves the network expanded and each key turns
    // the state round, so every row has a real change to make; a new row has to keep the
    // alternation.
    struct row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool expanded_after;
    } rows[] = {
        {"Left", Qt::Key_Left, Qt::NoModifier, false},
        {"Right", Qt::Key_Right, Qt::NoModifier, true},
        {"keypad minus", Qt::Key_Minus, Qt::KeypadModifier, false},
        {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier, true},
        {"minus", Qt::Key_Minus, Qt::NoModifier, false},
    };
    tree->setFocus();
    for (const row& r : rows) {
        tree->SelectItem(i1);
        // Cleared for each key, so that the check below proves that this very key marked the state
        // as changed.
        f.sta.changed = false;
        QTest::keyClick(tree, r.key, r.mods);
        EXPECT_EQ(tree->IsExpanded(i1), r.expanded_after) << r.name;
        EXPECT_EQ(n1_sta.expanded, r.expanded_after) << r.name;
        EXPECT_TRUE(f.sta.changed) << r.name;
        EXPECT_EQ(tree->GetSelectedItem(), i1) << r.name;
    }

    // On a member, and with no selection, nothing changes.
    tree->Expand(i1, tree_expand::expand);
    n1_sta.expanded = true;
    tree->SelectItem(im2);
    f.sta.changed = false;
    // QTreeView by itself moves from a child to its parent on Left. That the selection stays on
    // the member shows that the key does not reach that handling.
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Minus, Qt::Key_Plus})
        QTest::keyClick(tree, k);
    EXPECT_EQ(tree->GetSelectedItem(), im2);
    EXPECT_TRUE(tree->IsExpanded(i1));
    EXPECT_TRUE(n1_sta.expanded);
    tree->SelectItem(nullptr);
    QTest::keyClick(tree, Qt::Key_Left);
    EXPECT_TRUE(tree->IsExpanded(i1));
    EXPECT_FALSE(f.sta.changed);
    // Other keys keep the view's own handling.
    tree->SelectItem(i1);
    // The network is expanded, so the next visible row is its first member.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->GetSelectedItem(), im1);
}

TEST_F(tree_fixture, a_collapse_by_key_survives_a_save_and_a_reload)
{
    temp_dir dir;
    f.sta.folder = dir.path();
    f.sta.loaded = true;
    n1_sta.expanded = true;
    // The record has to be in the state's own map under the network's id to be found again after
    // the reload, so the network is pointed at this one in place of the fixture's.
    f.sta.network_stas[n1->id] = std::make_unique<win32_network_sta>();
    n1->sta = f.sta.network_stas[n1->id].get();
    tree->setFocus();
    tree->SelectItem(i1);
    QTest::keyClick(tree, Qt::Key_Left);
    ASSERT_TRUE(f.sta.save(true));

    // A second state object reads the same folder, so the value can come only from the saved
    // files.
    win32_state again;
    again.folder = dir.path();
    ASSERT_TRUE(again.load());
    // Checked before the access below: operator[] would add a null pointer for a missing id, and
    // reading expanded through it would crash.
    ASSERT_EQ(again.network_stas.count(n1->id), 1u);
    EXPECT_FALSE(again.network_stas[n1->id]->expanded);
}

TEST_F(tree_fixture, a_right_press_selects_the_whole_row_under_the_pointer)
{
    tree->SelectItem(i2);
    // Column 250 is close to the right edge of the 260-pixel tree, far beyond the text, so the hit
    // has to count the whole row.
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, row_point(im1, 250));
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, row_point(im1, 250));
    EXPECT_EQ(tree->GetSelectedItem(), im1);
    // Below the last row: the selection stays.
    QTest::mousePress(tree->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(50, 280));
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(50, 280));
    EXPECT_EQ(tree->GetSelectedItem(), im1);
    EXPECT_EQ(tree->HitTest(QPoint(50, 280)), nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 280));
    EXPECT_EQ(tree->GetSelectedItem(), im1);
    // A double click expands nothing.
    tree->Expand(i1, tree_expand::collapse);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row_point(i1, 30));
    // The gesture's release, which QTest's double click leaves out.
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row_point(i1, 30));
    EXPECT_FALSE(tree->IsExpanded(i1));
}

TEST_F(tree_fixture, pointer_moves_reach_the_owner_in_its_coordinates_and_leaving_hides_the_tip)
{
    QSignalSpy moves(tree, &CxTreeCtrl::mouse_moved);
    const QPoint at = row_point(im2, 40);
    QTest::mouseMove(tree->viewport(), at);
    ASSERT_FALSE(moves.isEmpty());
    // The signal carries the point in the owner's coordinates. The tree stands at (20, 50) in its
    // owner, so a receiver has to map the point back before HitTest(), as the next check does.
    EXPECT_EQ(moves.last().at(0).toPoint(), tree->viewport()->mapTo(&owner, at));
    EXPECT_EQ(tree->HitTest(tree->viewport()->mapFrom(&owner, moves.last().at(0).toPoint())), im2);

    // The tip is put up by hand, so the test does not depend on hover delays.
    QToolTip::showText(tree->viewport()->mapToGlobal(at), "member 2", tree->viewport());
    ASSERT_TRUE(QToolTip::isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tree->viewport(), &leave);
    // Qt hides a tip a short time after it is asked to. The wait ends as soon as the tip is gone,
    // and 5 seconds is only the limit.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

} // namespace
