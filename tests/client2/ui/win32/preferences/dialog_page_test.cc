// The page base and the sheet's side of it: a page left only when its
// check agrees, Enter in a page changing nothing, Escape ending the sheet
// with IDCANCEL, the pages' OnOK in the sheet's order and OnDestroy once.

#include "client2/ui/win32/preferences/dialog_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the sheet asks of it: the overrides append their name and the page's number to one
// vector that both pages share, so a single comparison checks the order across pages as well as
// the number of calls.
class test_page final : public CDialogPage {
public:
    test_page(int n, QWidget* sheet, std::vector<std::string>& calls) : CDialogPage(9000 + n, sheet), n_(n), calls_(calls)
    {
    }
    bool OnInitDialog() override
    {
        CDialogPage::OnInitDialog();
        edit = new QLineEdit(this);
        calls_.push_back("init " + std::to_string(n_));
        return true;
    }
    bool can_leave() override
    {
        calls_.push_back("leave? " + std::to_string(n_));
        return leave;
    }
    void OnOK() override { calls_.push_back("ok " + std::to_string(n_)); }
    void OnDestroy() override { calls_.push_back("destroy " + std::to_string(n_)); }

    // The answer can_leave gives; a test sets it to false to hold the sheet on this page.
    bool leave = true;
    QLineEdit* edit = nullptr;

private:
    int n_;
    std::vector<std::string>& calls_;
};

// A page that keeps the base's check and OnOK.
class plain_page final : public CDialogPage {
public:
    explicit plain_page(QWidget* sheet) : CDialogPage(9100, sheet) {}
};

struct sheet_fixture : ::testing::Test {
    std::vector<std::string> calls;
    // Declared before the pages, so it is destroyed after them. The pages are its Qt children but
    // not heap objects: they must detach themselves first, or the sheet's destructor would delete
    // them.
    ui_dialog sheet{9999, nullptr};
    test_page a{1, &sheet, calls};
    test_page b{2, &sheet, calls};
    page_sheet s;
    const QRect area{10, 10, 200, 100};

    void SetUp() override
    {
        s.add(&a, area);
        s.add(&b, area);
        s.show(0);
    }
    // Uses isHidden, not isVisible: the sheet itself may not be on screen, and then isVisible is
    // false for every child.
    static bool shown(const QWidget& w) { return !w.isHidden() && w.isEnabled(); }
};

TEST_F(sheet_fixture, pages_stay_hidden_and_disabled_until_selected_and_are_left_only_when_they_agree)
{
    EXPECT_EQ(calls, (std::vector<std::string>{"init 1", "init 2"}));
    EXPECT_EQ(a.geometry(), area);
    EXPECT_EQ(a.parentWidget(), &sheet);
    EXPECT_TRUE(shown(a));
    EXPECT_TRUE(b.isHidden());
    EXPECT_FALSE(b.isEnabled());

    calls.clear();
    a.leave = false;
    EXPECT_FALSE(s.select(1));
    EXPECT_EQ(s.current(), 0);
    EXPECT_TRUE(shown(a));
    EXPECT_FALSE(s.can_confirm());
    a.leave = true;
    EXPECT_TRUE(s.select(1));
    EXPECT_TRUE(shown(b));
    EXPECT_TRUE(a.isHidden());
    EXPECT_FALSE(a.isEnabled());
    // Selecting the shown page asks nothing.
    EXPECT_TRUE(s.select(1));
    EXPECT_FALSE(s.select(5));
    // Three questions: the refused select, can_confirm, and the select that succeeded. Index 5 is
    // past the two pages and fails without asking the shown one.
    EXPECT_EQ(calls, (std::vector<std::string>{"leave? 1", "leave? 1", "leave? 1"}));

    calls.clear();
    EXPECT_TRUE(s.can_confirm());
    // The order given is the order stored, so "ok 2" comes before "ok 1", while destroy goes in
    // the order the pages were added.
    s.store({1, 0});
    s.destroy();
    s.destroy();
    EXPECT_EQ(calls, (std::vector<std::string>{"leave? 2", "ok 2", "ok 1", "destroy 1", "destroy 2"}));
}

TEST_F(sheet_fixture, enter_in_a_page_changes_nothing_and_escape_cancels_the_sheet)
{
    int rc = -1;
    // Queued before DoModal, which blocks, so it runs inside the modal loop. The Escape at its end
    // is what lets DoModal return.
    QTimer::singleShot(0, [&] {
        a.edit->setFocus();
        QTest::keyClick(a.edit, Qt::Key_Return);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ok 1"), 0);
        QTest::keyClick(a.edit, Qt::Key_Escape);
    });
    rc = sheet.DoModal();
    EXPECT_EQ(rc, IDCANCEL);
}

TEST(dialog_page, a_page_without_its_own_check_can_always_be_left)
{
    ui_dialog sheet(9999, nullptr);
    plain_page p(&sheet);
    EXPECT_TRUE(p.can_leave());
    EXPECT_EQ(p.sheet(), &sheet);
    p.OnOK(); // stores nothing and ends nothing
    EXPECT_FALSE(sheet.result());
}

} // namespace
