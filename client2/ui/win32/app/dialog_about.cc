/*
 * Builds the About dialog in OnInitDialog: controls from a static template, then the translation,
 * the banner and the version line. The order matters, because the banner takes its width from the
 * finished dialog and the version is put into the text the translation left in its label. The
 * template and the banner share banner_cy, which keeps the etched line at the picture's lower
 * edge.
 */
#include "client2/ui/win32/app/dialog_about.h"

#include <QLabel>

#include "client2/ui/requests/client_dialogs.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/win32/controls/gdi_png.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// The banner's height in dialog units: the etched line lies right below it.
constexpr int16_t banner_cy = 40;

const dlg_template about_template = {
    IDD_ABOUT,
    "About Tarnell",
    200,
    112,
    {
        {0, dlg_kind::line, "", 0, banner_cy, 200, 1},
        {IDC_NAME, dlg_kind::label, "Tarnell VPN Client", 10, 48, 180, 10},
        {IDC_VERSION, dlg_kind::label, "Version %s", 10, 60, 180, 8},
        {IDC_COPY, dlg_kind::label, "Copyright (c) the Tarnell project developers.", 10, 72, 180, 10},
        {IDOK, dlg_kind::default_button, "Close", 143, 91, 50, 14},
    },
};

} // namespace

CDialogAbout::CDialogAbout(const std::array<uint32_t, 4>& version, QWidget* parent)
    : ui_dialog(IDD_ABOUT, parent), version_(version)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

CDialogAbout::~CDialogAbout() = default;

bool CDialogAbout::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(about_template);
    // Freezes the size the dialog has after the template is built; the banner's width below is
    // taken from it.
    setFixedSize(size());
    lng_translate_dialog(this);

    // The banner from the left, its bottom colour beyond it.
    QImage banner;
    // Without the picture the dialog still opens, only with no banner.
    if (gdi_png_to_bitmap(banner, IDB_ABOUT)) {
        int32_t bx = 0, by = 0;
        dlg_base_units(font(), bx, by);
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("banner"));
        // Eight vertical dialog units make one base height, so with a base height of 16 pixels the
        // banner is 40 * 16 / 8 = 80 pixels high.
        picture->setGeometry(0, 0, width(), dlu_to_px(banner_cy, by, 8));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        picture->setPixmap(QPixmap::fromImage(banner));
        QPalette pal = picture->palette();
        // The bottom right pixel gives the colour for the part of the label the picture does not
        // cover; it shows only because the label fills its background.
        pal.setColor(QPalette::Window, banner.pixelColor(banner.width() - 1, banner.height() - 1));
        picture->setPalette(pal);
        picture->setAutoFillBackground(true);
        // The label is created after the template's controls and would lie over them; lowering it
        // keeps the line and texts visible.
        picture->lower();
    }

    if (auto* name = item<QLabel>(IDC_NAME))
        ui_set_bold_font(name);
    if (auto* line = item<QLabel>(IDC_VERSION)) {
        line->setTextFormat(Qt::PlainText);
        // Reads the label back instead of using the template's text, so the number goes into the
        // translated line.
        line->setText(QString::fromStdString(about_version_line(line->text().toStdString(), version_)));
    }
    return true;
}
