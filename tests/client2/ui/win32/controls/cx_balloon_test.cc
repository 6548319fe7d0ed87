/*
 * Drives a balloon over a dialog that has one widget of each kind, and checks what hides it, where
 * it stands, how a click is reported and which requests it refuses. The balloon is asked for by
 * control number, which the dialog stores in each widget's control_id property. The fixture shows
 * and activates the dialog before it creates the balloon, since the focus cases need an active
 * window. After an action the tests run the event loop, or wait on a condition, before they judge
 * queued effects.
 */
#include "client2/ui/win32/controls/cx_balloon.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "client2/ui/win32/controls/cx_frame.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "support/log_capture.h"

namespace {

// The numbers run on from 1001, so SLIDER is 1007. The log test below spells that number out, and
// a new name put in before SLIDER would break it.
enum : uint32_t { EDIT = 1001, COMBO, TREE, BUTTON, LABEL, LIST, SLIDER, OTHER_EDIT };

// A dialog with one control of each kind, counting the balloon's clicks.
class owner_dialog : public QWidget {
public:
    owner_dialog()
    {
        // The layout must exist before the first add(), which reaches it through layout().
        new QVBoxLayout(this);
        add(edit = new QLineEdit, EDIT);
        add(combo = new QComboBox, COMBO);
        combo->addItems({"one", "two", "three"});
        add(tree = new QTreeWidget, TREE);
        // The child gives expandAll something to expand; a tree without children would make that
        // case empty.
        auto* top = new QTreeWidgetItem(tree, {"top"});
        new QTreeWidgetItem(top, {"child"});
        add(button = new QPushButton("Button"), BUTTON);
        add(label = new QLabel("Label"), LABEL);
        add(list = new QListWidget, LIST);
        // Enough rows to overflow the list, so that its scroll bar has a range. With a range of
        // zero, setValue(5) would be clamped to 0 and no scrolling would happen.
        for (int i = 0; i < 50; ++i)
            list->addItem(QStringLiteral("row %1").arg(i));
        add(new QSlider, SLIDER);
        add(other = new QLineEdit, OTHER_EDIT);
        resize(300, 700);
    }
    bool event(QEvent* e) override
    {
        if (e->type() == CxBalloon::ClickEvent)
            ++clicks;
        // Counting does not consume the event; it still takes the normal path.
        return QWidget::event(e);
    }

    QLineEdit* edit;
    QLineEdit* other;
    QComboBox* combo;
    QTreeWidget* tree;
    QPushButton* button;
    QLabel* label;
    QListWidget* list;
    int clicks = 0;

private:
    void add(QWidget* w, uint32_t id)
    {
        // The value is stored as an unsigned number under the property name by which the balloon's
        // control is identified. Adding the widget to the layout also makes the dialog its parent,
        // which then deletes it.
        w->setProperty("control_id", id);
        layout()->addWidget(w);
    }
};

// Tests the condition before the deadline, so one that already holds returns at once. Gives false
// when the time runs out, and the caller has to assert on that.
bool balloon_wait_until(const std::function<bool()>& done, int ms = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Runs the event loop while waiting; a plain sleep would hold up the timers and posted
        // events that the condition depends on.
        QTest::qWait(10);
    }
    return true;
}

class cx_balloon_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        // Activation is only requested by the call above and is granted later by the window
        // system. Without the wait, setFocus in a test might send no focus events yet.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        balloon.Create(&dialog);
    }
    // Shows an error at the control and lets the show settle.
    void show_at(uint32_t id)
    {
        balloon.ShowErrorText(id, "Something is wrong here");
        QCoreApplication::processEvents();
    }

    // Declared before the balloon, so it is destroyed after it: the balloon goes while its owner
    // still exists.
    owner_dialog dialog;
    CxBalloon balloon;
};

TEST_F(cx_balloon_test, what_hides_the_balloon_by_the_kind_of_control)
{
    // Each action makes a real change from the state that the earlier rows left behind, because
    // the dialog is shared by all of them. A second row that selects combo index 2, for instance,
    // would change nothing and so prove nothing.
    struct row {
        const char* name;
        uint32_t id;
        std::function<void(owner_dialog&)> act;
        bool hides;
    } rows[] = {
        {"combo selection", COMBO, [](owner_dialog& d) { d.combo->setCurrentIndex(2); }, true},
        {"combo popup", COMBO, [](owner_dialog& d) { d.combo->showPopup(); }, true},
        {"edit text", EDIT, [](owner_dialog& d) { d.edit->setText("x"); }, true},
        {"edit left", EDIT,
         [](owner_dialog& d) {
             // The focus starts in the other edit, so this one has to gain it before it can lose
             // it.
             d.edit->setFocus();
             QCoreApplication::processEvents();
             d.other->setFocus();
         },
         true},
        {"tree expanded", TREE, [](owner_dialog& d) { d.tree->expandAll(); }, false},
        {"tree clicked", TREE, [](owner_dialog& d) { QTest::mouseClick(d.tree->viewport(), Qt::LeftButton); }, false},
        {"a key in the tree", TREE, [](owner_dialog& d) { QTest::keyClick(d.tree, Qt::Key_Down); }, true},
        {"button clicked", BUTTON, [](owner_dialog& d) { d.button->click(); }, true},
        {"button focused", BUTTON, [](owner_dialog& d) { d.button->setFocus(); }, true},
        {"label clicked", LABEL, [](owner_dialog& d) { QTest::mouseClick(d.label, Qt::LeftButton); }, true},
        {"list clicked", LIST, [](owner_dialog& d) { QTest::mouseClick(d.list->viewport(), Qt::LeftButton); }, true},
        {"list right-clicked", LIST,
         [](owner_dialog& d) { QTest::mouseClick(d.list->viewport(), Qt::RightButton); }, true},
        {"list scrolled", LIST, [](owner_dialog& d) { d.list->verticalScrollBar()->setValue(5); }, true},
        {"another control changed", EDIT, [](owner_dialog& d) { d.other->setText("y"); }, false},
        {"dialog moved", TREE, [](owner_dialog& d) { d.move(d.pos() + QPoint(7, 3)); }, true},
        {"dialog resized", TREE, [](owner_dialog& d) { d.resize(d.size() + QSize(5, 5)); }, true},
    };
    for (const row& r : rows) {
        // Parks the focus away from the control under test, so that a row which sets the focus
        // causes a real change.
        dialog.other->setFocus();
        QCoreApplication::processEvents();
        show_at(r.id);
        ASSERT_TRUE(balloon.isVisible()) << r.name;
        EXPECT_EQ(balloon.shown_id(), r.id) << r.name;
        r.act(dialog);
        QCoreApplication::processEvents();
        EXPECT_EQ(!balloon.isVisible(), r.hides) << r.name;
        // The number has to go back to 0 together with the window, so both views of the state
        // agree.
        EXPECT_EQ(balloon.shown_id() == 0, r.hides) << r.name;
        // Clean-up for the next row: one action leaves the combo's list open, and rows that expect
        // no hiding leave the balloon up.
        dialog.combo->hidePopup();
        balloon.Hide();
    }
}

TEST_F(cx_balloon_test, a_tree_balloon_stays_until_the_auto_hide_time)
{
    balloon.set_auto_hide(100);
    show_at(TREE);
    // Neither call runs the event loop, so a Qt timer cannot fire between show_at and the
    // visibility check, even on a slow machine.
    dialog.tree->expandAll();
    dialog.tree->collapseAll();
    EXPECT_TRUE(balloon.isVisible());
    EXPECT_TRUE(balloon_wait_until([&] { return !balloon.isVisible(); }));
    EXPECT_EQ(balloon.shown_id(), 0u);
}

TEST_F(cx_balloon_test, a_click_hides_it_and_tells_the_owner)
{
    show_at(EDIT);
    ASSERT_TRUE(balloon.isVisible());
    // A point of the balloon's shape: its body's middle.
    QPoint inside(balloon.width() / 2, balloon.height() / 2);
    ASSERT_TRUE(balloon.mask().contains(inside));
    QTest::mouseClick(&balloon, Qt::LeftButton, {}, inside);
    // Hidden by the time the click call returns, whereas the owner may hear of it later through
    // the event queue, hence the wait on the next line.
    EXPECT_FALSE(balloon.isVisible());
    EXPECT_TRUE(balloon_wait_until([&] { return dialog.clicks == 1; }));
}

TEST_F(cx_balloon_test, shows_at_a_quarter_into_the_control_and_replaces_the_last)
{
    show_at(EDIT);
    QWidget* e = dialog.edit;
    QPoint tl = e->mapToGlobal(QPoint(0, 0));
    // Works out to left + width / 4 and top + height / 2. For an edit at (100, 50) of 280 by 24
    // that is (300 + 380) / 4 = 170 and (100 + 24) / 2 = 62.
    QPoint tip((3 * tl.x() + tl.x() + e->width()) / 4, (2 * tl.y() + e->height()) / 2);
    // Room below: the stem points up from the body to the tip.
    EXPECT_EQ(balloon.geometry().top(), tip.y());
    // The mask is in the balloon's own coordinates, hence the mapping. A point three pixels below
    // the tip already has to belong to the stem.
    EXPECT_TRUE(balloon.mask().contains(balloon.mapFromGlobal(tip + QPoint(1, 3))));
    EXPECT_EQ(balloon.shown_kind(), CxBalloon::KIND_EDIT);

    // Called with the edit's balloon still up and no Hide between, so the new one has to take over
    // its place.
    balloon.ShowError(COMBO, 159);
    EXPECT_EQ(balloon.shown_id(), uint32_t(COMBO));
    EXPECT_TRUE(balloon.isVisible());

    // No room below the point: the balloon stands above it, stem down.
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Five pixels above the bottom of the usable screen, too little for a body below the point.
    QPoint low(area.left() + 40, area.bottom() - 5);
    balloon.Show(LABEL, "text", "title", CxBalloon::TTI_INFO, low);
    EXPECT_EQ(balloon.shown_id(), uint32_t(LABEL));
    // QRect::bottom() is top + height - 1, so the balloon's last pixel row lies on the point
    // itself.
    EXPECT_EQ(balloon.geometry().bottom(), low.y());
    EXPECT_TRUE(balloon.mask().contains(balloon.mapFromGlobal(low + QPoint(1, -3))));
}

TEST(cx_balloon, kinds_by_class)
{
    QLineEdit edit;
    CxRichEditCtrl rich;
    QComboBox combo;
    QTreeWidget tree;
    CxListCtrl list_ctrl;
    QListWidget list;
    QPushButton push;
    QCheckBox check;
    QLabel label;
    CxStatic stat;
    CxFrame frame;
    QSlider slider;
    // The kind is found from the widget alone; none of these has a control number or a dialog. The
    // slider stands for the widgets that have no kind, which the next test expects to be refused.
    struct row {
        QWidget* w;
        CxBalloon::kind want;
    } rows[] = {
        {&edit, CxBalloon::KIND_EDIT},       {&rich, CxBalloon::KIND_EDIT},    {&combo, CxBalloon::KIND_COMBO},
        {&tree, CxBalloon::KIND_TREE},       {&list_ctrl, CxBalloon::KIND_LIST}, {&list, CxBalloon::KIND_LIST},
        {&push, CxBalloon::KIND_BUTTON},     {&check, CxBalloon::KIND_BUTTON}, {&label, CxBalloon::KIND_STATIC},
        {&stat, CxBalloon::KIND_STATIC},     {&frame, CxBalloon::KIND_STATIC}, {&slider, CxBalloon::KIND_NONE},
    };
    for (const row& r : rows)
        EXPECT_EQ(CxBalloon::kind_of(r.w), r.want) << r.w->metaObject()->className();
}

TEST_F(cx_balloon_test, unknown_controls_unsupported_widgets_and_missing_texts_show_nothing)
{
    // Has to exist before the calls whose log line is checked below.
    log_capture log;
    balloon.ShowErrorText(4242, "x");
    EXPECT_FALSE(balloon.isVisible());
    // This control does exist, unlike 4242, but its kind has no balloon. That case is the one
    // logged with its number.
    balloon.ShowErrorText(SLIDER, "x");
    EXPECT_FALSE(balloon.isVisible());
    EXPECT_EQ(balloon.shown_id(), 0u);
    EXPECT_TRUE(log.contains("ui: no balloon for control 1007\n"));

    balloon.ShowError(EDIT, 99999);
    EXPECT_FALSE(balloon.isVisible());

    // Shown and then asked for nothing: the old one goes.
    show_at(EDIT);
    balloon.ShowErrorText(4242, "x");
    EXPECT_FALSE(balloon.isVisible());
}

} // namespace
