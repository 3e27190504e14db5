/* Prerequisite.h - what a test does when something it needs is missing.
 *
 * On a developer's machine a missing display, encoder or locale skips the
 * test, with the reason. In CI (the variable CI set, and not "0" or
 * "false") everything that scripts/install-deps.sh installs must be there,
 * so the same test fails instead: a skip there would hide a broken set-up.
 *
 *     if (!HaveFfmpeg()) QVTEST_PREREQUISITE_MISSING("ffmpeg is not installed");
 */
#ifndef QV_TEST_PREREQUISITE_H
#define QV_TEST_PREREQUISITE_H

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace qvtest {

/* True in a CI run. */
inline bool InCI()
{
    const char *ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

} // namespace qvtest

/* Skips the current test with REASON, or fails it in CI. Returns from the
   calling function either way (a test body, SetUp or a void helper). */
#define QVTEST_PREREQUISITE_MISSING(reason)                                                                            \
    do {                                                                                                               \
        if (::qvtest::InCI())                                                                                          \
            GTEST_FAIL() << "missing in CI (scripts/install-deps.sh installs it): " << reason;                         \
        GTEST_SKIP() << reason;                                                                                        \
    } while (0)

#endif
