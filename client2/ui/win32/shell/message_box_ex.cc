/*
 * Builds a message box sized to its text and turns the button that closed it into the result code
 * for the caller's style. show_message_box decodes the style into options and runs the box;
 * OnInitDialog creates the icon and message, measures the message, and lets msgbox_layout decide
 * the window size, the button places and whether there is a second button. The link map filled
 * while the mark-up is set is what on_link reads later.
 */
#include "client2/ui/win32/shell/message_box_ex.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

enum : uint32_t {
    IDD_MSGBOX = 131,
    IDC_MSG_ICON = 1002,
    IDC_MSG_TEXT = 1006,
};

// The application case leaves the switch and uses the program's window icon, or the style's
// desktop icon when the program has set none.
QIcon box_icon(msgbox_icon icon, const QStyle* style)
{
    switch (icon) {
    case msgbox_icon::error:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case msgbox_icon::question:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case msgbox_icon::warning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case msgbox_icon::information:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case msgbox_icon::application:
        break;
    }
    QIcon app = QApplication::windowIcon();
    return app.isNull() ? style->standardIcon(QStyle::SP_DesktopIcon) : app;
}

} // namespace

CMessageBoxEx::CMessageBoxEx(QWidget* owner, options opts)
    : ui_dialog(IDD_MSGBOX, owner), opts_(std::move(opts))
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

bool CMessageBoxEx::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(opts_.caption));

    // The dialog font's base units turn the template's dialog units into
    // pixels, as the system does for a dialog.
    int32_t base_x = 0, base_y = 0;
    dlg_base_units(font(), base_x, base_y);
    msgbox_template t = msgbox_template_px(base_x, base_y);

    icon_ = new QLabel(this);
    ui_set_control_id(icon_, IDC_MSG_ICON);
    icon_->setGeometry(to_qrect(t.icon));
    // The shorter side keeps a square icon inside its slot: a slot of 32 by 30 pixels asks for a
    // pixmap of 30 by 30.
    int side = std::min(t.icon.width(), t.icon.height());
    icon_->setPixmap(box_icon(opts_.icon, style()).pixmap(side, side));

    message_ = new CxRichEditCtrl(this);
    ui_set_control_id(message_, IDC_MSG_TEXT);
    // This is the template's place; the layout's rectangle replaces it once the text has been
    // measured.
    message_->setGeometry(to_qrect(t.message));
    message_->setFrameShape(QFrame::NoFrame);
    message_->setReadOnly(true);
    // Links answer the mouse; there is no caret, no selection and no focus.
    message_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    message_->setFocusPolicy(Qt::NoFocus);
    message_->setContextMenuPolicy(Qt::NoContextMenu);
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = message_->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Button));
    message_->setPalette(pal);
    // Only the mark-up branch fills links_. With plain text the map stays empty, and on_link falls
    // back to the clicked text.
    if (opts_.markup)
        message_->SetMarkup(opts_.message, &links_);
    else
        message_->setPlainText(QString::fromStdString(opts_.message));
    connect(message_, &CxRichEditCtrl::link_clicked, this, &CMessageBoxEx::on_link);

    // Measured only after the text is set, as the layout depends on its size. The label lengths
    // count UTF-16 units, so "OK" counts as 2 and an absent second label as 0.
    QSize best = message_->GetBestSize();
    QString l1 = QString::fromStdString(opts_.label1), l2 = QString::fromStdString(opts_.label2);
    msgbox_placement p = msgbox_layout(t, best.width(), best.height(), int(l1.length()), int(l2.length()));

    message_->setGeometry(to_qrect(p.message));
    setFixedSize(p.client_width, p.client_height);

    button1_ = new QPushButton(l1, this);
    ui_set_control_id(button1_, IDOK);
    button1_->setGeometry(to_qrect(p.button1));
    connect(button1_, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
    // The second button is created even for a one-button box and merely hidden, so button2_ is
    // valid after opening in either case.
    button2_ = new QPushButton(l2, this);
    ui_set_control_id(button2_, IDCANCEL);
    button2_->setGeometry(to_qrect(p.button2));
    button2_->setVisible(!p.one_button);
    connect(button2_, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });

    // A default of 2 counts only when the second button is shown; in a one-button box it falls
    // back to the first, so Enter never acts on a hidden button.
    QPushButton* def = opts_.default_button == 2 && !p.one_button ? button2_ : button1_;
    // Push buttons in a QDialog are auto-default, which would let the default role move with the
    // focus; switching that off keeps it on the chosen button.
    button1_->setAutoDefault(false);
    button2_->setAutoDefault(false);
    def->setDefault(true);
    def->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        ui_rect c = work_area_centre({0, 0, p.client_width, p.client_height}, to_ui_rect(screen->availableGeometry()));
        move(c.left, c.top);
    }
    return true;
}

void CMessageBoxEx::on_link(int cp_min, int cp_max)
{
    // Links are keyed by their first character position. For a link over positions 5 to 20 the key
    // is 5; if the map has no entry there, or an empty target, the text of that range is the
    // target. ui_shell_open then refuses whatever shell_target_allowed does not accept.
    auto it = links_.find(static_cast<uint32_t>(cp_min));
    std::string target = it != links_.end() ? it->second : std::string();
    if (target.empty())
        target = message_->GetTextRange(cp_min, cp_max);
    if (!target.empty())
        ui_shell_open(target);
}

int show_message_box(const std::string& message, uint32_t style, const std::optional<std::string>& caption,
                     const std::optional<std::string>& label1, const std::optional<std::string>& label2)
{
    // Widgets need a QApplication. The cast gives null both when no application object exists and
    // when it is only a core or GUI one, and the caller then gets the failure code instead of a
    // box.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return ID_BOX_FAILED;
    msgbox_style s = msgbox_decode(style);
    CMessageBoxEx::options o;
    o.caption = caption ? *caption : lng_text(1, 149, 0);
    o.message = message;
    msgbox_labels(s.type, label1, label2, o.label1, o.label2);
    o.icon = s.icon;
    o.default_button = s.default_button;
    o.markup = s.markup;

    // The options are moved into the box, so o must not be read after this; the type needed for
    // the result stays in s. With no active window the box has no owner.
    CMessageBoxEx box(QApplication::activeWindow(), std::move(o));
    // The buttons end the box with IDOK or IDCANCEL whatever their labels say; msgbox_result maps
    // that to the type's own codes, so the first button of a Yes/No box comes back as 6.
    return msgbox_result(s.type, box.DoModal());
}
