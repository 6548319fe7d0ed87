/*
 * Builds a window filled with sample controls and paints the background behind them. Nearly all
 * the work is in OnInitDialog, which creates the controls at fixed places, gives most of them an
 * id, fills them with sample data and finally hands three ids to the layout. paintEvent then draws
 * a gradient and, over it, the caption band from the images OnInitDialog loaded. The members keep
 * what is needed later: the images, and the controls a test asks for through the accessors.
 */
#include "control_gallery.h"

#include <QLinearGradient>
#include <QPainter>

#include "client2/ui/win32/controls/cc_combo_box.h"
#include "client2/ui/win32/controls/cn_button.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_flat_button.h"
#include "client2/ui/win32/controls/cx_frame.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_list_box.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_static_link.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/controls/cx_tab_page.h"
#include "client2/ui/win32/controls/cx_text_button.h"
#include "client2/ui/win32/controls/cx_win_area.h"
#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_look.h"
#include "png_of_image.h"

namespace {

// Makes a control as a child of `parent`, which therefore deletes it. The id is what the layout
// calls at the end of OnInitDialog refer to, so the two must agree.
template <class T>
T* control(QWidget* parent, uint32_t id, const QRect& geometry)
{
    auto* c = new T(parent);
    ui_set_control_id(c, id);
    c->setGeometry(geometry);
    return c;
}

// A strip of six square icons, 32 pixels each: rings in six colours.
std::unique_ptr<png_image> icon_strip()
{
    // 6 * 32 = 192 pixels wide. The fill is needed because a new QImage starts with undefined
    // pixels.
    QImage strip(192, 32, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0x4C, 0xAF, 0x50), QColor(0xF4, 0x43, 0x36), QColor(0x21, 0x96, 0xF3),
                              QColor(0xFF, 0xC1, 0x07), QColor(0x9C, 0x27, 0xB0), QColor(0x00, 0x96, 0x88)};
    for (int i = 0; i < 6; ++i) {
        // A 4 pixel pen reaches 2 pixels past the ellipse on both sides. Ring 1 has its ellipse
        // from x 37 to 59 and so paints 35 to 61, inside its cell of 32 to 63; a wider ring could
        // spill into the next icon.
        p.setPen(QPen(colours[i], 4));
        p.drawEllipse(QRectF(i * 32 + 5, 5, 22, 22));
    }
    // Ends painting before the image is read.
    p.end();
    return png_of_image(strip);
}

// The main window's looks of its texts and panel buttons.
CxStaticLook text_look(int points, int weight)
{
    CxStaticLook l;
    l.transparent = 1;
    l.background = 0xFFFFFF;
    l.text = 0x63523D;
    l.shadow = 0xFAF9F8;
    l.font.points = points;
    // snprintf cuts a name that is too long for the array and still ends it with a zero.
    snprintf(l.font.face, sizeof l.font.face, "Segoe");
    l.font.weight = weight;
    return l;
}

CxButtonLook panel_button_look()
{
    CxButtonLook l;
    l.background = 0xFFFFFF;
    l.text = 0xFFFFFF;
    l.font.points = 10;
    snprintf(l.font.face, sizeof l.font.face, "Arial");
    l.font.weight = 700;
    l.image_ids[0] = 605;
    l.image_ids[1] = 607;
    l.image_ids[2] = 610;
    return l;
}

} // namespace

control_gallery::control_gallery() : ui_dialog(102, nullptr, ui_window_type::top_level)
{
    setWindowTitle("Controls");
    resize(760, 520);
}

// Defined here because the header just declares png_image, and the unique_ptr needs the full type
// to delete it.
control_gallery::~control_gallery() = default;

bool control_gallery::OnInitDialog()
{
    ui_dialog::OnInitDialog();

    // Loads images 469, 470 and 471: the left cap, the middle and the right cap of the band.
    for (int i = 0; i < 3; ++i)
        caption_[i].Load(469 + uint32_t(i));
    power_ = control<CxButton>(this, 1000, QRect(310, 3, 0, 0));
    power_->SetTransparent(true);
    power_->SetImage(584);

    title_ = control<CxStatic>(this, 1003, QRect(0, 0, 300, 26));
    title_->setText("tarnell-7 (10.0.0.1)");
    gdi_apply_static_look(*title_, text_look(12, 700));
    auto* status = control<CxStaticLink>(this, 1005, QRect(0, 0, 300, 20));
    status->setText("Online, 3 networks");
    gdi_apply_static_look(*status, text_look(9, 400));

    auto* link = control<CxLink>(this, 1138, QRect(20, 110, 90, 20));
    link->setText("change...");
    auto* off = control<CxLink>(this, 1139, QRect(120, 110, 90, 20));
    off->setText("details...");
    off->setEnabled(false);
    control<CxFrame>(this, 1038, QRect(20, 140, 200, 60));
    // One pixel high, so this frame serves as a separator line.
    control<CxFrame>(this, 1007, QRect(20, 210, 200, 1));
    control<CxWinArea>(this, 1040, QRect(20, 222, 200, 80));

    tabs_ = control<CxTabCtrl>(this, 1037, QRect(240, 110, 500, 200));
    for (const char* t : {"&General", "&Subnets", "&Status"}) {
        auto* page = new CxTabPage(591, tabs_);
        auto* text = new CxStatic(page);
        text->setGeometry(12, 12, 300, 20);
        // The '&' marks the shortcut letter in the tab's title and is taken out of the page text:
        // "&General" gives "The General page".
        text->setText(QString("The %1 page").arg(QString(t).remove('&')));
        auto* more = new CxLink(page);
        more->setGeometry(12, 40, 100, 20);
        more->setText("details...");
        tabs_->addTab(page, t);
    }
    // The screen test takes tab 0 as an unselected one, so the selection has to be on another tab.
    tabs_->setCurrentIndex(1);

    // SetImage below gets the address of this member, not of a local, so the pointer outlives this
    // function.
    strip_ = icon_strip();
    pages_ = control<CxListBox>(this, 1103, QRect(20, 330, 110, 140));
    pages_->SetColors(0x665954, 0xC5BCB8, 0x7C706C, 0x584C48, 0xFFFFFF);
    pages_->SetImage(&strip_);
    for (const char* t : {"Info", "Security", "Settings"})
        pages_->addItem(t);
    pages_->setCurrentRow(0);

    auto* list = control<CxListCtrl>(this, 1099, QRect(150, 330, 220, 80));
    list->setColumnCount(2);
    list->setHeaderLabels({"Macro", "Meaning"});
    // An item constructed with the list as its parent adds itself to the list, which then owns it.
    for (int i = 0; i < 8; ++i)
        new QTreeWidgetItem(list, {QString("$MACRO%1").arg(i), "a value"});

    // Colours have red in the lowest byte: 0x08A408 is red 8, green 164, blue 8, a green, and
    // 0xF03B09 is red 9, green 59, blue 240, a blue.
    auto* colours = control<CcComboBox>(this, 1119, QRect(390, 330, 160, 26));
    colours->addItem("Peer text", 0x08A408u);
    colours->addItem("Own text", 0xF03B09u);
    colours->setCurrentIndex(1);

    auto* flat = new CxFlatButton("Details", this);
    flat->setGeometry(570, 330, 100, 26);
    auto* plain = new CnButton("OK", this);
    ui_set_control_id(plain, 1);
    plain->setGeometry(680, 330, 60, 26);

    uint32_t id = 1156;
    int y = 380;
    for (const char* t : {"Create a new network", "Join an existing network"}) {
        // The rectangle starts empty because the best size is asked for after the text and look
        // are set. The next button goes 10 pixels below: with a best height of 30 the second would
        // be at y 420.
        auto* b = control<CxTextButton>(this, id++, QRect());
        b->setText(t);
        gdi_apply_button_look(*b, panel_button_look());
        QSize best;
        b->GetBestSize(best);
        b->setGeometry(QRect(QPoint(390, y), best));
        y += best.height() + 10;
    }

    layout_.Init(600, 440, true);
    layout_.AddControl(1003, 135, {52, 50, 9, 0});
    layout_.AddControl(1005, 135, {52, 76, 9, 0});
    layout_.AddControl(1037, 15, {});
    layout_.Start();
    return true;
}

// The gradient covers the whole window, so the band has to be drawn after it.
void control_gallery::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, gdi_color(0xDECBA5));
    g.setColorAt(1, gdi_color(0xA57510));
    p.fillRect(rect(), g);
    gdi_draw_band(p, caption_rect(), caption_);
}
