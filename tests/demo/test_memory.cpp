// Memory given back by the show once the start-up no longer needs it.
#include "demo/show/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr size_t kPages = 6;
alignas(65536) uint8_t g_work[kPages * 65536]; // a static work array, as the paths' are

} // namespace

// Whole pages inside the range read as zeros afterwards; the bytes of the
// partial pages at either end, and everything outside, keep their values.
TEST(ShowMemory, DropPagesClearsOnlyWholePagesInside)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_LE(page * kPages, sizeof g_work);
    struct Case {
        const char *what;
        size_t from, length;
    } cases[] = {
        {"page-aligned range", page, 2 * page},
        {"range starting and ending inside pages", page + 100, 3 * page},
        {"range inside one page", 2 * page + 10, page / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(std::begin(g_work), std::end(g_work), 0x5a);
        SHOW_DROPPAGES(g_work + c.from, c.length);
        const size_t firstWhole = (c.from + page - 1) / page * page;
        const size_t endWhole = (c.from + c.length) / page * page;
        for (size_t i = 0; i < page * kPages; ++i) {
            const bool cleared = i >= firstWhole && i < endWhole;
            if (g_work[i] != (cleared ? 0 : 0x5a)) {
                ADD_FAILURE() << "byte " << i << " is " << int(g_work[i]);
                break;
            }
        }
    }
    // Nothing to do: no crash, nothing changed.
    std::fill(std::begin(g_work), std::end(g_work), 0x5a);
    SHOW_DROPPAGES(nullptr, 4096);
    SHOW_DROPPAGES(g_work, 0);
    EXPECT_TRUE(std::all_of(std::begin(g_work), std::end(g_work), [](uint8_t b) { return b == 0x5a; }));
    SHOW_TRIMHEAP(); // only gives memory back: the heap stays usable
    void *p = std::malloc(1 << 20);
    EXPECT_NE(p, nullptr);
    std::free(p);
}

// The GL renderer's room: two stacks for each of its threads (LP_NUM_THREADS
// when it is a number, at most SHOW_RENDERERTHREADS), the same base for all.
TEST(ShowMemory, RendererRoomGrowsWithItsThreads)
{
    constexpr size_t MB = size_t{1} << 20;
    const char *before = std::getenv("LP_NUM_THREADS");
    const std::string saved = before ? before : "";
    setenv("LP_NUM_THREADS", "1", 1);
    const size_t one = SHOW_RENDERERMEMORY();
    struct Case {
        const char *threads;
        size_t more; // over one thread
    } cases[] = {{"2", 16 * MB}, {"15", 14 * 16 * MB}, {"32", 31 * 16 * MB}, {"500", 31 * 16 * MB}, {"0", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threads);
        setenv("LP_NUM_THREADS", c.threads, 1);
        EXPECT_EQ(SHOW_RENDERERMEMORY(), one + c.more);
    }
    // Not a number: the processors this process may run on.
    setenv("LP_NUM_THREADS", "many", 1);
    EXPECT_GE(SHOW_RENDERERMEMORY(), one);
    EXPECT_LE(SHOW_RENDERERMEMORY(), one + 31 * 16 * MB);
    if (before)
        setenv("LP_NUM_THREADS", saved.c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}

// Under an address-space limit the room is what the limit leaves now; without
// one there is always room.
TEST(ShowMemoryDeathTest, AddressRoomIsWhatTheLimitLeaves)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
#endif
    constexpr size_t MB = size_t{1} << 20;
    struct rlimit own {};
    if (getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_cur == RLIM_INFINITY) {
        EXPECT_TRUE(SHOW_ADDRESSROOM(size_t{1} << 40)) << "no limit, so any room";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The process's size now, and a limit 256 MB above it.
            FILE *f = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (!f || std::fscanf(f, "%lu", &pages) != 1)
                std::_Exit(2);
            std::fclose(f);
            const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 256 * MB;
            struct rlimit rl {};
            rl.rlim_cur = rl.rlim_max = limit;
            if (setrlimit(RLIMIT_AS, &rl) != 0)
                std::_Exit(3);
            if (!SHOW_ADDRESSROOM(128 * MB))
                std::_Exit(4);
            if (SHOW_ADDRESSROOM(384 * MB))
                std::_Exit(5);
            // The trial gave its reservation back: the room is still there.
            if (!SHOW_ADDRESSROOM(128 * MB))
                std::_Exit(6);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
