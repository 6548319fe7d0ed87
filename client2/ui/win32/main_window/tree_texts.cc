/*
 * Turns the model's state into what the tree shows and asks: a node's image frame and hover text,
 * a domain's state label and warning text, and whether a peer has a problem or a domain is busy.
 * The frame and the hover text are chosen by node_type(), followed by an unchecked cast, so a
 * node's type must match its class. Nothing here changes the model, and answers are worked out
 * anew on each call. Texts held in function statics are the exception: they stay as first looked
 * up, and the map behind kept() has no lock, so calls belong on one thread.
 */
#include "client2/ui/win32/main_window/tree_texts.h"

#include "client2/ui/win32/chat/peer_label.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/text/str_utils.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"

#include <cstdio>

namespace {

constexpr uint32_t NET_active = 0x2;
constexpr uint32_t NET_mesh = 0x4;
constexpr uint32_t NET_encrypted = 0x8;
constexpr uint32_t NET_gateway = 0x40000;
constexpr uint32_t PERM_online = 0x4;
constexpr uint32_t PEER_blocked = 0x4000;
const char* const no_owner = "000-000-000";

// A text that the run keeps after its first lookup.
QString kept(uint32_t id)
{
    static std::map<uint32_t, QString> texts;
    auto it = texts.find(id);
    if (it == texts.end())
        it = texts.emplace(id, QString::fromStdString(lng_text(1, id, 0))).first;
    return it->second;
}

// Looks the text up on each call, so unlike kept() it follows a change in what lng_text returns.
QString fresh(uint32_t id) { return QString::fromStdString(lng_text(1, id, 0)); }

// A chat whose lines wait in the engine (the file of unread messages took
// its share) says so, and what makes room.
QString chat_waits_text(const ui& u, uint8_t kind, const std::string& id)
{
    return u.receipts.waits({kind, id}) ? QStringLiteral("\r\n") + fresh(IDS_INF_CHAT_WAITS) : QString();
}

QString member_text(const ui& u, const win32_peer* p)
{
    if (!p)
        return {};
    QString s;
    switch (p->state) {
    case 1:
        s = fresh(IDS_INF_OFFLINE);
        break;
    case 2:
        s = fresh(IDS_INF_ACTIVE);
        break;
    case 3:
        s = fresh(IDS_INF_UNREACH);
        break;
    // Both states take their words from the link: kind 1 reads as direct, every other kind as
    // relayed.
    case 4:
    case 5:
        s = fresh(p->tunnel.link_kind == 1 ? IDS_INF_DIRECT : IDS_INF_RELAYED);
        break;
    default:
        break;
    }
    if (p->status_bits & PEER_blocked)
        s += QStringLiteral(", ") + kept(IDS_INF_BLOCKED);
    return s + chat_waits_text(u, 0, p->id);
}

QString owner_text(const ui& u, const ui_config& cfg, const win32_network& n)
{
    // The placeholder id is tested first, since it names no peer to look up. An owner who is
    // neither this user nor a known peer gives an empty text, leaving only the label on the line.
    if (n.owner == no_owner)
        return n.owner_email.empty() ? kept(IDS_OWNER_NONE) : QString::fromUtf8(n.owner_email);
    if (n.owner == cfg.username)
        return kept(IDS_IDENTITY_YOU);
    auto* found = u.find_peer(n.owner);
    return !found ? QString() : peer_label_text(cfg, found);
}

QString network_text(const ui& u, const ui_config& cfg, const win32_network& n)
{
    QString s = kept(IDS_INF_NET_ID) + u' ' + QString::fromUtf8(n.id) + QStringLiteral("\r\n\r\n");
    // The gateway bit wins over the mesh bit; hub and spoke is what remains when neither is set.
    const uint32_t type = (n.bits & NET_gateway) ? IDS_INF_GATEWAY : (n.bits & NET_mesh) ? IDS_INF_MESHED
                                                                                        : IDS_INF_HUBNSPOKE;
    // The type's label ends in a blank of its own; a second one would show.
    QString type_label = kept(IDS_INF_NET_TYPE);
    if (!type_label.endsWith(u' '))
        type_label += u' ';
    s += type_label + kept(type) + QStringLiteral("\r\n");
    s += kept(IDS_INF_OWNER) + u' ' + owner_text(u, cfg, n) + QStringLiteral("\r\n");
    if (!(n.bits & NET_active))
        s += kept(IDS_INF_SUSPENDED);
    else {
        int online = 0;
        for (const auto& [id, m] : n.members)
            online += m->online ? 1 : 0;
        // A translation whose conversions differ falls back to English.
        static const std::string format = lng_format_text(IDS_INF_NET_STATUS);
        char line[1024];
        // The arguments are plain ints, total before online, as the variadic call cannot check
        // them against the format. An overlong line is cut at 1023 bytes.
        std::snprintf(line, sizeof line, format.c_str(), int(n.members.size()), online);
        s += QString::fromUtf8(line);
    }
    if (!(n.bits & NET_encrypted))
        s += QStringLiteral("\r\n") + kept(IDS_INF_ENC_IS_OFF);
    s += chat_waits_text(u, 1, n.id);
    if ((n.bits & NET_gateway) && n.domain) {
        const ui_domain& d = *n.domain;
        s += QStringLiteral("\r\n") + kept(IDS_INF_NET_ADDRESS) + u' ' +
             QString::fromStdString(strutils_subnet_text(d.addr, d.mask));
        if (!d.gateway) {
            // An address of 0 counts as no NAT. Otherwise NAT means that the domain's address
            // differs from the configured one, which is then shown on a line of its own.
            const bool nat = d.addr != 0 && d.addr != d.cfg.ip4;
            s += QStringLiteral("\r\n") + kept(IDS_INF_NET_NAT) + u' ' + fresh(nat ? IDS_NAT_ON : IDS_NAT_OFF);
            if (nat)
                s += QStringLiteral("\r\n") + kept(IDS_INF_NET_REMOTE_IP) + u' ' +
                     QString::fromStdString(strutils_subnet_text(d.cfg.ip4, d.cfg.mask));
        }
    }
    return s;
}

// Cuts the text to the bound, never inside a surrogate pair.
QString bounded(QString s)
{
    if (s.size() <= tree_item_text_max)
        return s;
    int n = tree_item_text_max;
    // With a bound of 10 and a pair at indexes 9 and 10, the cut moves to 9 and drops the whole
    // pair.
    if (s.at(n - 1).isHighSurrogate())
        --n;
    s.truncate(n);
    return s;
}

} // namespace

// The order of the tests is the priority: unread hides everything else, and for a member blocked
// hides the connection state. The result is -1 when there is no frame to show.
int tree_image_index(const tree_info* node, uint32_t blink, uint32_t now, const std::string& own_id)
{
    if (!node)
        return -1;
    switch (node->node_type()) {
    case NT_pending:
        // Gives frame 0 for blink counts 0 and 1 and frame 8 for 2 and 3, half the pace of the
        // frames that test bit 0.
        return int((blink & 2) * 4);
    case NT_member: {
        const win32_peer* p = static_cast<const win32_member*>(node)->p;
        if (!p)
            return 0;
        if (p->unread)
            return (blink & 1) ? 7 : 0;
        if (p->status_bits & PEER_blocked)
            return 4;
        switch (p->state) {
        case 1:
            return 6;
        case 2:
            return (blink & 1) ? 1 : 6;
        case 3:
            return 5;
        case 4:
        case 5: {
            const uint32_t kind = p->tunnel.link_kind;
            // Link kinds 1 to 3 are their own frame numbers and others fall to 0. Recent activity
            // adds 9, so kind 2 becomes 11 and the highest is 12, the last of the 13 frames by
            // which the mouse code divides the image.
            int index = kind >= 1 && kind <= 3 ? int(kind) : 0;
            // Unsigned subtraction survives a wrap of the clock: now = 5 and t = 0xFFFFFFFB are 10
            // ms apart. One recent entry is enough, and the break keeps the 9 from being added
            // twice.
            for (uint32_t t : p->tunnel.active_time)
                if (now - t < tree_active_ms) {
                    index += 9;
                    break;
                }
            return index;
        }
        default:
            return 0;
        }
    }
    case NT_network: {
        const auto* n = static_cast<const win32_network*>(node);
        if (n->unread)
            return (blink & 1) ? 5 : 0;
        // Frames 1 and 2 need both the active bit and the permission; lacking either, the frame
        // only tells an own network (4) from another's (3).
        if ((n->bits & NET_active) && (n->perm & PERM_online))
            return n->online ? 2 : 1;
        return n->owner == own_id ? 4 : 3;
    }
    default:
        return -1;
    }
}

QString tree_item_text(const ui& u, const ui_config& cfg, const tree_info* node)
{
    if (!node)
        return {};
    switch (node->node_type()) {
    case NT_pending:
        return bounded(kept(IDS_INF_PENDING));
    case NT_member:
        return bounded(member_text(u, static_cast<const win32_member*>(node)->p));
    case NT_network:
        return bounded(network_text(u, cfg, *static_cast<const win32_network*>(node)));
    default:
        return {};
    }
}

// State 5 is a problem whatever the links; in other states the status bits count only while the
// tunnel has links.
bool tree_peer_problem(const win32_peer* p)
{
    if (!p)
        return false;
    if (p->state == 5)
        return true;
    if (p->tunnel.links.empty())
        return false;
    uint32_t bits = p->status_bits;
    // These bits count only for a peer in a domain that is not l2. A peer with just 0x00080000 set
    // is a problem there, but not without a domain.
    if (!p->domain || p->domain->cfg.l2)
        bits &= ~uint32_t(0x01C80000);
    return (bits & ~uint32_t(PEER_blocked)) != 0;
}

// The lowest set bit wins: 0x6 gives 520. A word with none of the low four bits set gives 0, for
// which OnTreeClick shows no balloon.
uint32_t tree_domain_error_text(uint32_t error_word)
{
    static const uint32_t texts[4] = {519, 520, 521, 522};
    for (int bit = 0; bit < 4; ++bit)
        if (error_word & (1u << bit))
            return texts[bit];
    return 0;
}

// While this is true a double click does not switch the network on or off.
bool vpn_domain_busy(const ui_domain* d)
{
    if (!d)
        return false;
    switch (d->kind) {
    case 1: // creating
    case 2: // bridging
    case 3: // deleting
    case 6: // disabling
    case 8: // opening
    case 9: // setting up
        return true;
    default:
        return false;
    }
}

QString network_domain_state_text(const win32_network* n)
{
    // Looked up once: the tree asks for every gateway network's row.
    static const QString initializing = QString::fromStdString(lng_text(1, IDS_DOM_INITIALIZING, 0));
    static const QString deactivating = QString::fromStdString(lng_text(1, IDS_DOM_DEACTIVATING, 0));
    static const QString activating = QString::fromStdString(lng_text(1, IDS_DOM_ACTIVATING, 0));
    static const QString configuring = QString::fromStdString(lng_text(1, IDS_DOM_CONFIGURING, 0));
    if (!n || !(n->bits & NET_gateway) || !n->domain)
        return {};
    // Kind 3 is busy for vpn_domain_busy but has no label here, so busy does not imply a text.
    switch (n->domain->kind) {
    case 1:
    case 2:
        return initializing;
    case 6:
        return deactivating;
    case 8:
        return activating;
    case 9:
        return configuring;
    default:
        return {};
    }
}
