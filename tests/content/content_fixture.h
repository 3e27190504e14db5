// Shared set-up of the data pack tests: the built pack opened once through
// the file layer (so names resolve as the show resolves them), the image
// loader set up as in the show, and the lists of names the show asks for.
#ifndef QV_TEST_CONTENT_FIXTURE_H
#define QV_TEST_CONTENT_FIXTURE_H

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base.h"
#include "Prerequisite.h"
#include "TL.h"
#include "XvfbSession.h"

namespace contenttest {

// Opens the pack once per process; false when it cannot be opened.
inline bool OpenPack()
{
    static int rc = [] {
        SYS_CfgAdd("-batch");
        txInit(nullptr);
        txOptions(TXSETBYTEORDER, 1);
        return SYS_PackOpen(QV_DATAPACK);
    }();
    return rc == 0;
}

// Entry names of the opened pack.
inline std::set<std::string> PackNames()
{
    std::set<std::string> names;
    for (SYS_PackList_t *p = SYS_PackGetList(); p; p = p->next)
        if (std::string(p->name).find("driftmarrow.dat") != std::string::npos)
            for (uint32_t i = 0; i < p->nr; i++)
                names.insert(p->entries[i].name);
    return names;
}

// The part pictures and how many frames the show precomputes from each.
struct PartPicture {
    const char *file;
    int frames;
};
inline const std::vector<PartPicture> &PartPictures()
{
    static const std::vector<PartPicture> parts = {
        {"part1.ife", 510}, {"part2.ife", 310}, {"part3.ife", 310}, {"part4.ife", 110}, {"part6.ife", 220}};
    return parts;
}

inline const std::vector<std::string> &Animations()
{
    static const std::vector<std::string> files = {"part1.ife", "part2.ife",  "part3.ife",   "part4.ife",  "part6.ife",
                                                   "keret.ife", "fadein.ife", "fadeout.ife", "loading.ife"};
    return files;
}

// Texture names an animation may use that are no image file.
inline bool SpecialTexture(const std::string &name)
{
    return name == "white.tga" || name == "RT" || name == "GLOW" || name.rfind("BUF", 0) == 0;
}

// A suite over the pack with one hidden GL window: SetUpTestSuite calls
// OpenWindow and TearDownTestSuite CloseWindow; each test fails without the
// pack and is skipped (failed in CI) without the window.
class WindowSuite : public ::testing::Test {
public:
    static bool OpenWindow()
    {
        if (!OpenPack())
            return false;
        window_ = new qvtest::GLTestWindow;
        return window_->open(64, 64);
    }
    static void CloseWindow()
    {
        delete window_;
        window_ = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!OpenPack())
            GTEST_FAIL() << "cannot open " << QV_DATAPACK;
        if (!window_ || !window_->isOpen())
            QVTEST_PREREQUISITE_MISSING("no GL window: " << (window_ ? window_->error() : ""));
    }
    // True when SetUp let the test go on.
    bool Ready() const { return !IsSkipped() && !HasFailure(); }

    static inline qvtest::GLTestWindow *window_ = nullptr;
};

} // namespace contenttest

#endif
