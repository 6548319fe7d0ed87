// The one QApplication of the window tests, made when the tests start (not
// when they are only listed), on Qt's offscreen platform unless the caller
// chose another, so the tests need no display. Text is set in DejaVu Sans,
// loaded from its file, so that it measures the same on every machine.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "test_fonts.h"

namespace {

class qt_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        ASSERT_TRUE(load_test_fonts());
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
