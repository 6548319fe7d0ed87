// The QApplication of the screenshot tests, on a real X display: the tests
// start their own Xvfb with openbox (tests/support/x_display.h) when they
// run, never when they are only listed, and make the application on Qt's
// xcb platform. Text is set in DejaVu Sans, loaded from its file.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/x_display.h"
#include "test_fonts.h"

namespace {

class screen_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        display_ = std::make_unique<x_display>();
        ASSERT_TRUE(display_->ok()) << display_->error();
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        ASSERT_TRUE(load_test_fonts());
    }
    void TearDown() override
    {
        app_.reset();
        display_.reset();
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
    }

private:
    int argc_ = 1;
    char name_[24] = "ui_win32_screen_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<x_display> display_;
    std::unique_ptr<QApplication> app_;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new screen_environment);

} // namespace
