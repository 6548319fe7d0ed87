// The Security page in a sheet on the recording link, against a fake key
// store: the listing paged by Adv.PeerKeyCount, rows in id order kept by
// the key answers and events, the key menu's state, Remove, the trust
// commands, Copy, and the block box.

#include "client2/ui/win32/preferences/page_security.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTest>
#include <QMenu>
#include <QTreeWidget>

#include <ctime>

#include "client2/shared/shared_config.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "../skinned_menu_probe.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "../request_dialog_fixture.h"
#include "support/fake_key_store.h"
#include "support/log_capture.h"

namespace {

bytes with_id(uint8_t type, const std::string& id)
{
    bytes m(1, char(type));
    msg_put_string(m, id);
    return m;
}

struct security_page : request_dialog_fixture {
    ui_dialog sheet{9999, nullptr};
    shared_config edited;
    std::unique_ptr<CDialogConfigSecurity> page;
    page_sheet pages;
    fake_key_store store;
    size_t answered = 0;

    security_page()
    {
        load_english();
        f.cfg.client_pub = fake_key_store::key_of(0xFFFF).key;
        f.cfg.label_defaults.compile_labels();
    }
    ~security_page() override { lng_parse(""); }

    void open()
    {
        page = std::make_unique<CDialogConfigSecurity>(f.u, edited, &sheet);
        pages.add(page.get(), QRect(0, 0, 500, 340));
        pages.show(0);
        sheet.resize(520, 360);
        sheet.show();
    }
    // Lets the store answer until nothing more is asked.
    void settle()
    {
        while (answered < f.link.sent.size())
            store.answer_sent(f.u, f.link.sent, answered);
    }
    void add_keys(int n, uint8_t trust = 1)
    {
        for (int i = 0; i < n; i++) {
            char id[16];
            std::snprintf(id, sizeof id, "%03d-%03d", (i * 37) % 1000, i);
            store.keys[id] = fake_key_store::key_of(uint32_t(i), trust);
        }
    }
    std::vector<std::string> column(int c) const
    {
        std::vector<std::string> out;
        QTreeWidget* v = page->list();
        for (int i = 0; i < v->topLevelItemCount(); i++)
            out.push_back(v->topLevelItem(i)->text(c).toStdString());
        return out;
    }
    void select(std::initializer_list<int> rows)
    {
        page->list()->clearSelection();
        for (int r : rows)
            page->list()->topLevelItem(r)->setSelected(true);
    }
    static bytes enum_msg(uint32_t first, uint32_t count)
    {
        bytes m(1, char(IPC_enum_peer_keys));
        msg_put_u32(m, first);
        msg_put_u32(m, count);
        return m;
    }
};

TEST_F(security_page, sixty_four_keys_take_a_second_page_whose_empty_answer_ends_the_listing)
{
    add_keys(64);
    open();
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0], enum_msg(0, 64));
    settle();
    const std::vector<bytes> enums = f.link.sent_of(IPC_enum_peer_keys);
    ASSERT_EQ(enums.size(), 2u);
    EXPECT_EQ(enums[1], enum_msg(64, 64));
    EXPECT_EQ(f.link.sent_of(IPC_get_peer_key).size(), 64u);

    std::vector<std::string> want = {"This computer"};
    for (const auto& [id, k] : store.keys)
        want.push_back(id);
    EXPECT_EQ(column(0), want);
    EXPECT_EQ(column(3)[0], key_fingerprint_text(f.cfg.client_pub));
    EXPECT_EQ(column(3)[1], key_fingerprint_text(store.keys.begin()->second.key));
    EXPECT_EQ(column(2)[1], "unverified");
    expect_texts_fit(*page);
}

TEST_F(security_page, answers_and_events_place_update_and_delete_rows_in_id_order_and_failures_change_nothing)
{
    open();
    settle();
    EXPECT_EQ(column(0), std::vector<std::string>{"This computer"});

    // A failed listing answer ends the listing: a full page of ids asks
    // for nothing.
    f.link.sent.clear();
    answered = 0;
    bytes failed(1, char(IPC_enum_peer_keys));
    msg_put_u8(failed, 2);
    msg_put_u32(failed, 0);
    put_len(failed, 64);
    for (int i = 0; i < 64; i++)
        msg_put_string(failed, std::to_string(100 + i));
    ui_ipc_dispatch(f.u, failed);
    EXPECT_TRUE(f.link.sent.empty());

    // A key of a peer in the model shows its not-connected label.
    f.add_peer("500", "carol");
    ui_ipc_dispatch(f.u, [] {
        bytes m(1, char(IPC_ev_set_peer_key));
        msg_put_string(m, "500");
        peer_key_write(m, fake_key_store::key_of(5, 4));
        return m;
    }());
    store.keys["300"] = fake_key_store::key_of(3);
    store.keys["900"] = fake_key_store::key_of(9);
    ui_ipc_dispatch(f.u, store.answer(with_id(IPC_get_peer_key, "900")));
    ui_ipc_dispatch(f.u, store.answer(with_id(IPC_get_peer_key, "300")));
    // No key stored (3): no row, an assertion in the log.
    log_capture logs;
    ui_ipc_dispatch(f.u, store.answer(with_id(IPC_get_peer_key, "700")));
    EXPECT_TRUE(logs.contains("assert rc == IPCR_ok"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"This computer", "300", "500", "900"}));
    EXPECT_EQ(column(1)[2], "carol");
    EXPECT_EQ(column(2)[2], "trusted");

    // An update keeps the row and its label; a deletion of an unknown id
    // changes nothing.
    bytes upd(1, char(IPC_ev_set_peer_key));
    msg_put_string(upd, "300");
    peer_key_write(upd, fake_key_store::key_of(33, 2));
    ui_ipc_dispatch(f.u, upd);
    EXPECT_EQ(column(0).size(), 4u);
    EXPECT_EQ(column(2)[1], "trusted (auto)");
    EXPECT_EQ(column(3)[1], key_fingerprint_text(fake_key_store::key_of(33).key));
    ui_ipc_dispatch(f.u, with_id(IPC_ev_del_peer_key, "400"));
    ui_ipc_dispatch(f.u, with_id(IPC_ev_del_peer_key, "500"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"This computer", "300", "900"}));

    pages.destroy();
    EXPECT_EQ(f.u.listener_count(), 0u);
}

TEST_F(security_page, remove_sends_one_request_a_key_and_deletes_from_the_highest_row_down)
{
    add_keys(8);
    open();
    settle();
    const std::vector<std::string> before = column(0);
    f.link.sent.clear();
    answered = 0;
    std::vector<int> removed;
    QObject::connect(page->list()->model(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int) { removed.push_back(first); });

    select({2, 5, 7});
    page->OnKeyCommand(ID_PEER_KEY_REMOVE);
    ASSERT_EQ(f.link.sent.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(f.link.sent[i], with_id(IPC_del_peer_key, before[std::array<size_t, 3>{2, 5, 7}[i]]));
    EXPECT_EQ(removed, (std::vector<int>{7, 5, 2}));
    EXPECT_EQ(column(0).size(), 6u);

    // The engine's events for the removed ids find no row.
    const std::vector<std::string> after = column(0);
    for (size_t r : {2, 5, 7})
        ui_ipc_dispatch(f.u, with_id(IPC_ev_del_peer_key, before[r]));
    EXPECT_EQ(column(0), after);
}

// A trust change or removal that the engine could not save (its answer 2)
// does not stay shown: the stored record is asked for, and the rows show
// the key as it is stored again. The page kept what never held.
TEST_F(security_page, a_key_change_the_engine_could_not_save_shows_the_stored_key_again)
{
    store.keys["100"] = fake_key_store::key_of(1, KEY_TRUST_none);
    store.keys["200"] = fake_key_store::key_of(2, KEY_TRUST_none);
    open();
    settle();
    select({1});
    page->OnKeyCommand(ID_PEER_KEY_TRUSTED);
    select({2});
    page->OnKeyCommand(ID_PEER_KEY_REMOVE);
    ASSERT_EQ(column(0), (std::vector<std::string>{"This computer", "100"}));
    ASSERT_EQ(column(2)[1], "trusted");

    for (const auto& [type, id] : {std::pair{IPC_set_peer_key, "100"}, std::pair{IPC_del_peer_key, "200"}}) {
        bytes failed(1, char(type));
        msg_put_u8(failed, IPCR_error);
        msg_put_string(failed, id);
        ui_ipc_dispatch(f.u, failed);
    }
    settle();
    ASSERT_EQ(column(0), (std::vector<std::string>{"This computer", "100", "200"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"", "unverified", "unverified"}));
    EXPECT_EQ(column(3)[2], key_fingerprint_text(store.keys["200"].key));
}

TEST_F(security_page, the_menu_follows_the_selection_and_trust_commands_send_the_wall_clock)
{
    store.keys["100"] = fake_key_store::key_of(1, 4);
    store.keys["200"] = fake_key_store::key_of(2, 1);
    store.keys["300"] = fake_key_store::key_of(3, 3);
    store.keys["400"] = fake_key_store::key_of(4, 3);
    open();
    settle();
    auto menu_of = [&](std::initializer_list<int> rows) {
        select(rows);
        return std::unique_ptr<QMenu>(page->BuildKeyMenu());
    };
    auto greyed = [](QMenu* m, uint32_t id) { return !cx_menu_find(m, cx_menu_item::command(id))->isEnabled(); };
    auto checked = [](QMenu* m, uint32_t id) { return cx_menu_find(m, cx_menu_item::command(id))->isChecked(); };

    auto m = menu_of({1});
    EXPECT_EQ(cx_menu_text(m.get(), cx_menu_item::at(3)), "&Trust");
    EXPECT_TRUE(checked(m.get(), ID_PEER_KEY_TRUSTED));
    EXPECT_FALSE(greyed(m.get(), ID_PEER_KEY_COPY));
    m = menu_of({0, 1});
    EXPECT_TRUE(greyed(m.get(), ID_PEER_KEY_REMOVE));
    EXPECT_TRUE(greyed(m.get(), ID_PEER_KEY_COPY));
    EXPECT_EQ(cx_menu_find(m.get(), cx_menu_item::command(ID_PEER_KEY_NONE)), nullptr);
    EXPECT_EQ(m->actions().size(), 2);
    m = menu_of({1, 2});
    EXPECT_EQ(cx_menu_find(m.get(), cx_menu_item::command(ID_PEER_KEY_NONE)), nullptr);
    m = menu_of({3, 4});
    ASSERT_NE(cx_menu_find(m.get(), cx_menu_item::command(ID_PEER_KEY_NONE)), nullptr);
    for (uint32_t id : {ID_PEER_KEY_NONE, ID_PEER_KEY_AUTO, ID_PEER_KEY_TRUSTED})
        EXPECT_FALSE(checked(m.get(), id));

    // The marked trust and Auto-trusted send nothing.
    f.link.sent.clear();
    select({1});
    page->OnKeyCommand(ID_PEER_KEY_TRUSTED);
    page->OnKeyCommand(ID_PEER_KEY_AUTO);
    EXPECT_TRUE(f.link.sent.empty());

    // Trusted on the two "cert" rows: one set_peer_key each, key and stamp
    // as stored, trust 4 at the wall clock.
    select({3, 4});
    const uint32_t t0 = uint32_t(std::time(nullptr));
    page->OnKeyCommand(ID_PEER_KEY_TRUSTED);
    const uint32_t t1 = uint32_t(std::time(nullptr));
    ASSERT_EQ(f.link.sent.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        parser p(f.link.sent[i]);
        EXPECT_EQ(msg_get_u8(p), IPC_set_peer_key);
        const std::string id = msg_get_string(p);
        EXPECT_EQ(id, i ? "400" : "300");
        peer_key k;
        peer_key_read(p, k);
        EXPECT_EQ(k.trust, KEY_TRUST_user);
        EXPECT_EQ(k.stamp, store.keys[id].stamp);
        EXPECT_TRUE(k.key.n == store.keys[id].key.n);
        EXPECT_GE(k.trust_time, t0);
        EXPECT_LE(k.trust_time, t1);
    }
    EXPECT_EQ(column(2)[3], "trusted");

    // Copy of the own row alone: the own fingerprint.
    select({0});
    page->OnKeyCommand(ID_PEER_KEY_COPY);
    std::string clip;
    ASSERT_TRUE(ui_clipboard_get_text(page.get(), clip));
    EXPECT_EQ(clip, key_fingerprint_text(f.cfg.client_pub));
    EXPECT_EQ(clip.size(), 40u);
}

TEST_F(security_page, a_row_placed_while_the_menu_is_open_closes_it_and_nothing_happens)
{
    store.keys["100"] = fake_key_store::key_of(1);
    open();
    settle();
    f.link.sent.clear();
    bool was_open = false, skinned = false;
    QTimer::singleShot(0, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        was_open = popup != nullptr;
        skinned = shows_skinned_menu(qobject_cast<QMenu*>(popup));
        bytes m(1, char(IPC_ev_set_peer_key));
        msg_put_string(m, "050");
        peer_key_write(m, fake_key_store::key_of(50));
        ui_ipc_dispatch(f.u, m);
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close(); // not closed: end the test's wait
    });
    QTreeWidget* v = page->list();
    page->OnKeyMenu(v->visualItemRect(v->topLevelItem(1)).center());
    EXPECT_TRUE(was_open);
    EXPECT_TRUE(skinned);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(column(0), (std::vector<std::string>{"This computer", "050", "100"}));
    // A click below the rows opens nothing.
    page->OnKeyMenu(QPoint(5, v->viewport()->height() - 2));
}

TEST_F(security_page, the_block_box_is_the_inverse_of_auto_trust)
{
    edited.auto_trust = false;
    open();
    EXPECT_EQ(page->block, 1);
    EXPECT_TRUE(page->item<QCheckBox>(IDC_BLOCK_BY_DEFAULT)->isChecked());
    QTest::mouseClick(page->GetDlgItem(IDC_BLOCK_BY_DEFAULT), Qt::LeftButton);
    EXPECT_FALSE(edited.auto_trust); // stored only by OnOK
    pages.store({0});
    EXPECT_TRUE(edited.auto_trust);
}

// The columns fit their longest cells in the page's font: "This computer",
// the trust words and a label show whole, the fingerprints take the rest,
// the columns never run past the list, and a cell that must still be cut
// keeps its whole text as its tip.
TEST_F(security_page, columns_fit_their_longest_cells_within_the_list)
{
    f.add_peer("111-222-333", "office-pc");
    store.keys["111-222-333"] = fake_key_store::key_of(1, 2);
    store.keys["444-555-666"] = fake_key_store::key_of(2, 4);
    open();
    settle();
    QTreeWidget* v = page->list();
    ASSERT_EQ(v->topLevelItemCount(), 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    int sum = 0;
    for (int c = 0; c < 4; c++)
        sum += v->columnWidth(c);
    EXPECT_LE(sum, v->viewport()->width());
    // A cell shows whole when its text and the view's margins on both
    // sides fit its column.
    const int margins = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
    for (int c : {0, 1, 2}) {
        EXPECT_GE(v->columnWidth(c), v->header()->sectionSizeHint(c)) << "column " << c;
        for (int r = 0; r < 3; r++) {
            const QString text = v->topLevelItem(r)->text(c);
            EXPECT_GE(v->columnWidth(c), v->fontMetrics().horizontalAdvance(text) + margins)
                << text.toStdString();
        }
    }
    EXPECT_EQ(column(2)[1], "trusted (auto)");
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(v->topLevelItem(r)->toolTip(c), v->topLevelItem(r)->text(c)) << r << " " << c;
}

} // namespace
