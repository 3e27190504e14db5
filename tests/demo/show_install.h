// A fixture for the tests that run the whole show as a process: a copy of
// the show next to the test pack in a temporary directory of its own, under
// the test's display (Xvfb), removed at the end.
#ifndef QV_TESTS_DEMO_SHOW_INSTALL_H
#define QV_TESTS_DEMO_SHOW_INSTALL_H

#include "show_pack.h"

#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace showtest {

class InstalledShow : public testing::Test {
protected:
    void SetUp() override
    {
        QVTEST_REQUIRE_DISPLAY();
        root_ = TempDir("show");
        ASSERT_FALSE(root_.empty());
        std::string error;
        app_ = MakeInstall(root_, {SHOW_EXE}, {}, &error);
        ASSERT_NE(app_, "") << error;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }
    // The show with ARGS, in the working directory root_.
    RunResult show(const std::vector<std::string> &args, int timeoutS = 600, const Env &env = {})
    {
        return showtest::Run(app_ + "/driftmarrow", args, root_, timeoutS, 0, env);
    }
    std::string root_; // the temporary directory
    std::string app_;  // root_/app: the show and its pack
};

} // namespace showtest

#endif
