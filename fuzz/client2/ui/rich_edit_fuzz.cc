// libFuzzer target for the rich text control (client2/ui/win32/
// cx_rich_edit_ctrl.cc) filled from the mark-up of the input, on Qt's
// offscreen platform: the control as the message box and the dialogs show
// a language file's, a server's or the release notes' texts.
//
// The invariants: each link's text starts in the control at the position
// the parser counted for it (the link map's key, which the control keeps
// in the link's reference), so a click opens the link it is on; every
// entry of the link map lies within the control's text; the control's text
// is as long as the parser's steps counted; measuring the text ends.
//
// Build: configure build-fuzz with Qt 6 installed (this target is left out
//        without it); then as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/rich_edit_fuzz -max_total_time=300
//        (seeds: fuzz/client2/ui/corpus/rich_edit)

#include "client2/shared/cfg_wstring.h"
#include "client2/ui/text/markup.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "common/log.h"
#include "fuzz/fuzz_check.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdlib>
#include <set>
#include <string>

// Qt's platform plugin and font database keep their allocations until the
// process ends; a leak check at exit would report them as a finding.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "rich_edit_fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string markup(reinterpret_cast<const char*>(data), size);
    uint32_t counted = 0;
    for (const markup_step& s : markup_parse(markup, nullptr)) {
        if (s.paragraph)
            continue;
        std::u16string wide;
        FUZZ_CHECK(utf8_to_utf16(s.text, wide));
        counted += uint32_t(wide.size());
    }

    CxRichEditCtrl c;
    markup_link_map links;
    c.SetMarkup(markup, &links);
    const QString text = c.GetText();
    FUZZ_CHECK(uint32_t(text.size()) == counted);
    for (const auto& [pos, target] : links)
        FUZZ_CHECK(pos <= uint32_t(text.size()));

    std::set<QString> seen;
    for (QTextBlock b = c.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isAnchor())
                continue;
            const QString href = f.charFormat().anchorHref();
            if (!seen.insert(href).second)
                continue;
            // The first text of a link starts where the parser counted it.
            FUZZ_CHECK(href == QStringLiteral("#%1").arg(f.position()));
        }
    if (size < 2048)
        c.GetBestSize();
    return 0;
}
