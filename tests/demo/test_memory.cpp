// Memory given back by the show once the start-up no longer needs it.
#include "demo/show/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
