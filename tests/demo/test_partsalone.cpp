// Parts on demand on this machine's GL renderer: the show's own pictures
// (the built data pack, drawn by the precomputation's draw callback into its
// red-only target) give every part computed alone from the start the whole
// run noted the very paths of the whole run, whatever part was drawn before
// it. Few particles: the pictures are what is checked.
#include "demo/paths/paths.h"
#include "demo/show/loading.h"

#include "Base.h"
#include "IFE.h"
#include "TL.h"
#include "XvfbSession.h"
#include "txman.h"
#include "GLTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);

TEST(PartsAloneOnTheRenderer, EachPartFromItsStartIsTheWholeRunsPart)
{
    QVTEST_REQUIRE_DISPLAY();
    ASSERT_EQ(SYS_FilePackOpen(QV_DATAPACK), 0) << "cannot open " << QV_DATAPACK;
    qvtest::GLTestWindow win;
    ASSERT_TRUE(win.open(64, 64)) << win.error();
    // As the loading sequence has it: byte order, texture table, the part
    // pictures, the cube axes, the target, nearest sampling.
    txOptions(TXSETBYTEORDER, 1);
    TXMAN_INIT();
    LOADING_PARTPICTURES(PATHS_ALLPARTS);
    PATHS_FILLRAND();
    LOADING_PRECOMPUTETARGET();
    LOADING_NEARESTFILTERS();

    constexpr int32_t count = 2 * PATHS_BLOCK;
    PATHS_CHAIN whole;
    PATHS_CHAINSEED(&whole);
    ASSERT_TRUE(PATHS_PRECOMPUTEPARTS(PATHS_ALLPARTS, &whole, LOADING_DRAWPICTURE, nullptr, nullptr, count, 2));
    ASSERT_EQ(whole.KNOWN, PATHS_ALLPARTS);
    uint64_t hashes[PATHS_PARTS];
    for (int32_t p = 1; p <= PATHS_PARTS; ++p)
        hashes[p - 1] = PATHS_PARTHASH(p, count);

    // Backwards, so that each part follows pictures the whole run never drew
    // before it (the last part's, then the loading's state).
    for (int32_t part = PATHS_PARTS; part >= 1; --part) {
        SCOPED_TRACE(part);
        PATHS_CHAIN chain = whole;
        uint32_t differed = 0;
        ASSERT_TRUE(PATHS_PRECOMPUTEPARTS(PATHS_PARTBIT(part), &chain, LOADING_DRAWPICTURE, nullptr, nullptr, count, 2,
                                          &differed));
        EXPECT_EQ(PATHS_PARTHASH(part, count), hashes[part - 1]);
        EXPECT_EQ(differed, 0u);
        if (part < PATHS_PARTS) {
            EXPECT_EQ(std::memcmp(chain.STARTS[part], whole.STARTS[part], sizeof chain.STARTS[part]), 0);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    LOADING_RESTOREFILTERS();
    LOADING_RELEASE();
    PATHS_FREE();
}

} // namespace
