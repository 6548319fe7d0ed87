#pragma once

// The main window's tree of networks, their members, join requests and
// presence lines, kept in step with the model: it takes the core's change
// lists, inserts, deletes, re-labels, re-sorts and repaints the items,
// draws the rows, answers the mouse (hover tip, clicks, balloons) and
// builds the context menu and carries out its commands. The window owns
// the tree control and this object; what the tree needs of the window goes
// through main_tree_host.
//
// The class is spread over files named for what they hold:
// main_tree_model.cc (the items: join requests, offline members, labels,
// presence lines, images, blink and busy domains), main_tree_changes.cc
// (a change list, by kind), main_tree_draw.cc (the rows),
// main_tree_mouse.cc (hover and clicks) and main_tree_menu.cc (the context
// menu, by node kind, and its commands). GUI thread only.

#include "client2/ui/model/ui_model.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/cx_tree_model.h"
#include "client2/ui/win32/main_window/main_tree_host.h"
#include "client2/ui/win32/main_window/tree_texts.h"

#include <QMetaObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CxTreeCtrl;
struct CxTreeLook;
class QMenu;
class QModelIndex;
class QPainter;
class QRect;
class link_paint_hold;
class ui;
class ui_config;
class win32_config;
class win32_state;

class main_tree_model {
public:
    main_tree_model(ui& u, win32_config& cfg, win32_state& sta, CxTreeCtrl& tree, main_tree_host& host);
    // Frees the join requests' nodes and lets go of the tree's signals.
    ~main_tree_model();
    main_tree_model(const main_tree_model&) = delete;
    main_tree_model& operator=(const main_tree_model&) = delete;

    // Loads the rows' images, connects the tree's delegate, images and
    // mouse and makes the balloons; once, after the window's look is set.
    void Init(const CxTreeLook& look);

    // ---- The model's changes (main_tree_changes.cc) ----------------------
    // Brings the tree, and through the host the other windows, the menus,
    // the page and the tray tip, in line with one change list.
    void ApplyChanges(const std::vector<model_change>& list);

    // ---- The items (main_tree_model.cc) ----------------------------------
    // Makes the network item's join-request children follow its record.
    void SyncPendingNodes(win32_network* n);
    // Inserts (show) or deletes the items of every offline member.
    void ShowOfflineMembers(bool show);
    // Renders the peer's label again into its items (kind: what changed;
    // force: whatever the template uses).
    void RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force);
    // Every presence line of the peer, then the tray tip.
    void UpdatePeerItems(win32_peer* p);
    // The presence line under the member's item, then the tray tip.
    void UpdateMemberStatusItem(win32_member* m);
    // The same without the tray tip, which a pass over the change list
    // brings up to date once at its end; false when the member has no item.
    bool UpdateMemberStatusLine(win32_member* m);
    // The network item's expanded flag, flipped by its expand button.
    void ToggleNetworkExpanded(win32_network* n);
    // Repaints the rows whose look follows the blink counter.
    void BlinkTree();
    // Marks a VPN domain busy or not; the busy spinner runs while one is.
    void SetDomainBusy(ui_domain* d, bool busy);
    // One frame of the busy spinner (TIMER_animation).
    void AnimationTick();
    // The frame that a node's row shows now, and its hover text.
    int TreeImageIndex(const tree_info* node) const;
    QString TreeItemText(const tree_info* node) const;

    // ---- The rows (main_tree_draw.cc) ------------------------------------
    // Paints one row of the tree (the tree's delegate calls it).
    void DrawTreeRow(QPainter& p, const QRect& row, const QModelIndex& index, bool selected);

    // ---- The mouse (main_tree_mouse.cc) ----------------------------------
    // The pointer over the tree, in the window's coordinates.
    void OnMouseMove(const QPoint& owner_point);
    // Arms the hover tip: shown after 500 ms at the screen point.
    void ArmTreeTip(const QString& text, int x, int y);
    void CancelTreeTip();
    // The tip's delay ran out (TIMER_tree_tip).
    void TipTimer();
    // The tree's clicks, at a point of its viewport.
    void OnTreeClick(const QPoint& point);
    void OnTreeDblClick(const QPoint& point);
    void OnBalloonClick();

    // ---- The context menu (main_tree_menu.cc) ----------------------------
    // The context menu at a point of the tree's viewport: the changes not
    // shown yet first, then the menu of the node that was clicked.
    void OnTreeContextMenu(const QPoint& point);
    // What a tree menu's commands work from: identifiers, never pointers,
    // since the model may change while the menu or a question is open.
    struct tree_menu_keep {
        uint32_t node_type = 0;
        std::string network_id;
        std::string peer_id;
        std::string requester;
    };
    // The menu of the item, built by its node's rules (the caller owns it);
    // null when the item gets none. `keep` receives the identifiers.
    QMenu* BuildTreeMenu(tree_item item, tree_menu_keep& keep);
    // Carries out a command of a tree menu, the objects looked up again.
    void OnTreeMenuCommand(uint32_t id, const tree_menu_keep& keep);

    uint32_t animation_frame() const { return animation_frame_; }
    const std::set<ui_domain*>& animated_domains() const { return animated_domains_; }
    // How often a pass froze the tree's drawing, and whether it is frozen.
    int tree_freezes() const { return tree_freezes_; }
    bool tree_frozen() const { return tree_frozen_; }
    bool tree_tip_armed() const { return tip_armed_; }
    const QString& tree_tip_text() const { return tip_text_; }

    // The client id of the peer that the last click balloon is about.
    std::string balloon_subject;
    // The activity clock of the tree's images (msec_now; tests set theirs).
    std::function<uint32_t()> tree_clock;
    // Whether Ctrl is held (the keyboard's state; tests set theirs).
    std::function<bool()> ctrl_held;
    // The click balloon of a row's warning zones and the delayed hover tip.
    CxBalloon error_balloon;
    CxBalloon tree_balloon;

private:
    // What one pass over a change list collects: the networks to expand
    // and the rows to repaint at its end, kept by node, not by item (an item
    // may go later in the pass, and its node's handle is cleared when it
    // does), the count of insertions and deletions and whether networks
    // came or went.
    struct pass;
    void apply_member_change(pass& ps, win32_member& m, uint8_t op);
    void apply_peer_change(pass& ps, win32_peer& p, uint8_t op);
    void apply_network_change(pass& ps, win32_network& n, uint8_t op);

    // A row to paint: its rectangle, item, node, image frame and selection.
    struct tree_row {
        const QRect& rect;
        tree_item item;
        tree_info* node;
        int image;
        bool selected;
    };
    // The rows of a network and of a member or join request.
    void draw_network_row(QPainter& p, const tree_row& r);
    void draw_member_row(QPainter& p, const tree_row& r);

    // The identifiers of the item's node (node_type 0 for none), and the
    // item of the node that they name now: null when it is gone or has no
    // item.
    tree_menu_keep node_ref(tree_item item) const;
    tree_item find_node(const tree_menu_keep& ref) const;
    // The three menus, one per node kind.
    QMenu* build_request_menu(pending_member& r, tree_menu_keep& keep);
    QMenu* build_network_menu(win32_network& n, tree_menu_keep& keep);
    QMenu* build_peer_menu(win32_member& m, tree_menu_keep& keep);
    // A network's and a peer's commands; false for an id of neither.
    bool network_command(uint32_t id, const tree_menu_keep& keep);
    void peer_command(uint32_t id, const tree_menu_keep& keep);

    // Counts one tree insertion or deletion of a pass; the 50th freezes the
    // tree's drawing until the pass ends.
    void count_tree_op(int& count);
    void end_tree_pass(int count);
    tree_item insert_member_item(win32_member* m);
    void delete_member_item(win32_member* m);
    // Deletes the network item's join-request children and their nodes.
    void free_pending_nodes(tree_item network_item);
    void invalidate_row(tree_item item);
    void custom_action(win32_peer* p);

    ui& u_;
    win32_config& cfg_;
    win32_state& sta_;
    CxTreeCtrl& tree_;
    main_tree_host& host_;
    std::vector<QMetaObject::Connection> connections_;
    // Holds the engine link from a pass until the tree has painted it; made
    // by the first pass.
    std::unique_ptr<link_paint_hold> link_hold_;

    // The rows' images.
    struct tree_images {
        CxAlphaBitmap network, member, spinner, spare;
        CxAlphaBitmap rows[4][3];
    } images_;
    // The busy spinner's frame and domains, the freeze of a large pass,
    // the hover state and the delayed tip.
    uint32_t animation_frame_ = 0;
    std::set<ui_domain*> animated_domains_;
    int tree_freezes_ = 0;
    bool tree_frozen_ = false;
    tree_item hover_item_ = nullptr;
    int hover_kind_ = 0;
    bool tip_armed_ = false;
    QString tip_text_;
    QPoint tip_point_;
};
