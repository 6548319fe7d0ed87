// The one QApplication of the window tests, made when the tests start (not
// when they are only listed), on Qt's offscreen platform unless the caller
// chose another, so the tests need no display. Text is set in DejaVu Sans,
// loaded from its file, so that it measures the same on every machine.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class qt_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
            ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromLatin1(f)), 0) << f;
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "ui_win32_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new qt_environment);

} // namespace
