#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

#include "client2/ui/win32/controls/gdi.h"

namespace {

constexpr double twips_per_inch = 1440.0;

QTextCharFormat char_format(const markup_char_format& m, const QPalette& palette)
{
    QTextCharFormat f;
    f.setFontWeight(m.bold ? QFont::Bold : QFont::Normal);
    if (m.link) {
        f.setAnchor(true);
        // The link's identity is its position (the link map's key); the
        // reference holds it, so that two links side by side stay apart.
        f.setAnchorHref(QStringLiteral("#%1").arg(m.link_at));
        f.setFontUnderline(true);
    }
    if (!m.auto_color)
        f.setForeground(gdi_color(m.color));
    else if (m.link)
        f.setForeground(palette.color(QPalette::Link));
    return f;
}

// One run of link text: [start, end) positions and the link's reference.
struct link_run {
    int start = 0;
    int end = 0;
    QString href;
};

// The runs of link text: adjacent fragments of one link (a format change
// inside it) joined, two links side by side kept apart.
std::vector<link_run> link_runs(const QTextDocument* doc)
{
    std::vector<link_run> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isAnchor())
                continue;
            const QString href = f.charFormat().anchorHref();
            int start = f.position(), end = f.position() + f.length();
            if (!out.empty() && out.back().end == start && out.back().href == href)
                out.back().end = end;
            else
                out.push_back({start, end, href});
        }
    return out;
}

} // namespace

CxRichEditCtrl::CxRichEditCtrl(QWidget* parent) : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, &CxRichEditCtrl::on_text_changed);
    connect(document(), &QTextDocument::contentsChange, this, &CxRichEditCtrl::on_contents_change);
}

void CxRichEditCtrl::SetMarkup(const std::string& markup, markup_link_map* links)
{
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    double dpi_y = logicalDpiY();
    auto px = [dpi_y](int32_t twips) { return twips * dpi_y / twips_per_inch; };
    double dpi_x = logicalDpiX();
    for (const markup_step& s : markup_parse(markup, links)) {
        if (s.paragraph) {
            QTextBlockFormat b = cursor.blockFormat();
            b.setTopMargin(px(s.para.space_before));
            b.setBottomMargin(px(s.para.space_after));
            QList<QTextOption::Tab> tabs;
            for (int32_t t : s.para.tab_stops)
                tabs.append(QTextOption::Tab(t * dpi_x / twips_per_inch, QTextOption::LeftTab));
            b.setTabPositions(tabs);
            cursor.setBlockFormat(b);
            continue;
        }
        cursor.insertText(QString::fromStdString(s.text), char_format(s.chars, palette()));
    }
    setTextCursor(cursor);
}

QSize CxRichEditCtrl::GetBestSize() const
{
    double dpi_x = logicalDpiX(), dpi_y = logicalDpiY();
    QScreen* screen = QGuiApplication::primaryScreen();
    int work_px = screen ? screen->availableGeometry().width() : 0;
    auto work = static_cast<int32_t>(work_px * twips_per_inch / dpi_x);

    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setDocumentMargin(0);
    auto height_at = [&](int32_t twips) {
        doc->setTextWidth(twips * dpi_x / twips_per_inch);
        double h = doc->documentLayout()->documentSize().height();
        return static_cast<int32_t>(std::ceil(h * twips_per_inch / dpi_y));
    };
    markup_extent e = markup_best_extent(work, height_at);
    return QSize(static_cast<int>(std::lround(e.width * dpi_x / twips_per_inch)) + 16,
                 static_cast<int>(std::lround(e.height * dpi_y / twips_per_inch)) + 8);
}

std::string CxRichEditCtrl::GetTextRange(int from, int to) const
{
    QTextCursor c(document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    return c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString();
}

QString CxRichEditCtrl::GetText() const
{
    // The raw text holds one character per position, a paragraph end as
    // U+2029 (toPlainText would turn special characters into others).
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\r'));
    return text;
}

void CxRichEditCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    QTextEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    // The link under the pointer is the one whose character is there (a
    // hit test between characters would give the next one on the right
    // half of a link's last character). A link whose text spans lines has
    // a run on each; its first starts where the link map has it.
    const QString href = anchorAt(e->position().toPoint());
    if (href.isEmpty())
        return;
    for (const link_run& r : link_runs(document()))
        if (r.href == href) {
            emit link_clicked(r.start, r.end);
            return;
        }
}
