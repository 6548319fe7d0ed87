// The one QApplication of the web windows' tests, offscreen unless the
// caller chose a display. Qt WebEngine is set up before it starts: as root
// (CI) its sandbox refuses to run, and it trusts only its own certificate
// store, so the test web service's key is named to it; both are settings
// of these tests only.

#include "support/login_web_service.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

class web_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (geteuid() == 0)
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        const std::string spki = login_web_service_spki();
        ASSERT_FALSE(spki.empty());
        const std::string flags = "--ignore-certificate-errors-spki-list=" + spki;
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
        // The web engine shares its GL contexts with the window system's.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "ui_web_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new web_environment);

} // namespace
