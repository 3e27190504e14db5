// Particle path precomputation: the pixel test, the generator, the RAND
// table, the cube picture, and whole precomputations over synthetic pictures
// (call order and loading steps, paths on lit pixels, identical paths with any
// thread count, dark and unreachable pictures that must not hang).
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include "AddressSpace.h"
#include "GLTable.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);

void set_pixel(int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t *p = SCREEN + 3 * (x + 800 * y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

TEST(Kivulvan, RoundingAndBounds)
{
    std::memset(SCREEN, 0, sizeof SCREEN);
    set_pixel(799, 10, 255, 255, 255);
    set_pixel(0, 10, 1, 0, 0); // red 1 is lit
    set_pixel(2, 20, 9, 0, 0);
    set_pixel(4, 20, 9, 0, 0);
    set_pixel(300, 449, 200, 0, 0);
    set_pixel(300, 0, 200, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y, x1, y1;
        bool outside;
    } cases[] = {
        {799.4f, 10, 0, 0, false},                               // rounds to 799
        {799.5f, 10, 0, 0, true},                                // rounds to 800: off the picture
        {799.0f, 10, 0.4f, 0, false},                            // the two parts are added first
        {799.0f, 10, 0.5f, 0, true},  {-0.5f, 10, 0, 0, false},  // rounds to 0 (even)
        {0, 10, -0.51f, 0, true},                                // -1
        {2.5f, 20, 0, 0, false},                                 // halves to even: 2
        {3.5f, 20, 0, 0, false},                                 // 4
        {3.4f, 20, 0, 0, true},                                  // 3, unlit
        {300, 449.4f, 0, 0, false},   {300, 449.5f, 0, 0, true}, // row 450 does not exist
        {300, -0.5f, 0, 0, false},    {300, -0.6f, 0, 0, true},  {nan, 10, 0, 0, true},
        {1e20f, 10, 0, 0, true},      {-1e20f, 10, 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " + " << c.x1 << ", " << c.y << " + " << c.y1);
        EXPECT_EQ(KIVULVAN(c.x, c.y, c.x1, c.y1), c.outside);
    }
}

TEST(Kivulvan, OnlyTheRedByteDecides)
{
    std::memset(SCREEN, 0, sizeof SCREEN);
    set_pixel(100, 100, 0, 255, 255);
    set_pixel(101, 100, 1, 0, 0);
    EXPECT_TRUE(KIVULVAN(100, 100, 0, 0));
    EXPECT_FALSE(KIVULVAN(101, 100, 0, 0));
    // Pixel (x, y) starts at byte 3 * (x + 800 * y): the neighbouring row is not it.
    EXPECT_TRUE(KIVULVAN(101, 101, 0, 0));
    EXPECT_TRUE(KIVULVAN(101, 99, 0, 0));
}

// Lit pixels of a mask.
static int lit_pixels(const std::vector<uint8_t> &mask)
{
    int n = 0;
    for (int i = 0; i < PATHS_WIDTH * PATHS_HEIGHT; ++i)
        n += PATHS_MASKLIT(mask.data(), i);
    return n;
}

// The lit mask the particles are tested against, from frames of every pixel
// layout: random pictures whose other channels are lit where red is not, and
// single lit pixels at the corners (a flipped row order or a wrong red offset
// would move or lose them).
TEST(PathsLitMask, AgreesWithTheRedBytePixelByPixel)
{
    constexpr int pixels = PATHS_WIDTH * PATHS_HEIGHT;
    const struct {
        int32_t bytes, red;
    } layouts[] = {{3, 0}, {4, 2}, {4, 0}, {4, 3}, {1, 0}, {2, 1}};
    std::vector<uint8_t> mask(PATHS_MASKBYTES);
    unsigned rnd = 12345;
    for (const auto &l : layouts) {
        SCOPED_TRACE(testing::Message() << l.bytes << " bytes, red at " << l.red);
        std::vector<uint8_t> pic(static_cast<size_t>(pixels) * l.bytes);
        for (int i = 0; i < pixels; ++i)
            for (int c = 0; c < l.bytes; ++c) {
                rnd = rnd * 1103515245u + 12345u;
                const unsigned v = (rnd >> 16) & 0xff;
                // Red mostly 0 with some 1s, the other channels mostly lit.
                pic[static_cast<size_t>(i) * l.bytes + c] = c == l.red ? (v < 200 ? 0 : v < 210 ? 1 : v) : v | 1;
            }
        ASSERT_TRUE(PATHS_LITMASK(PATHS_FRAME{pic.data(), l.bytes, l.red}, mask.data()));
        for (int i = 0; i < pixels; ++i)
            ASSERT_EQ(PATHS_MASKLIT(mask.data(), i), pic[static_cast<size_t>(i) * l.bytes + l.red] != 0)
                << "pixel " << i;

        for (const auto &xy :
             {std::pair{0, 0}, std::pair{799, 0}, std::pair{0, 449}, std::pair{799, 449}, std::pair{5, 7}}) {
            SCOPED_TRACE(testing::Message() << "lit pixel " << xy.first << ", " << xy.second);
            for (int i = 0; i < pixels; ++i)
                pic[static_cast<size_t>(i) * l.bytes + l.red] = 0;
            EXPECT_FALSE(PATHS_LITMASK(PATHS_FRAME{pic.data(), l.bytes, l.red}, mask.data()));
            EXPECT_EQ(lit_pixels(mask), 0);
            const int at = xy.first + 800 * xy.second;
            pic[static_cast<size_t>(at) * l.bytes + l.red] = 1;
            EXPECT_TRUE(PATHS_LITMASK(PATHS_FRAME{pic.data(), l.bytes, l.red}, mask.data()));
            EXPECT_TRUE(PATHS_MASKLIT(mask.data(), at));
            EXPECT_EQ(lit_pixels(mask), 1);
        }
    }
}

TEST(PathsLitMask, MissingOrMalformedFramesAreDark)
{
    constexpr int pixels = PATHS_WIDTH * PATHS_HEIGHT;
    std::vector<uint8_t> lit(static_cast<size_t>(pixels) * 4, 255);
    std::vector<uint8_t> mask(PATHS_MASKBYTES, 7);
    const PATHS_FRAME frames[] = {
        {nullptr, 3, 0}, {lit.data(), 0, 0}, {lit.data(), 5, 0}, {lit.data(), 3, 3}, {lit.data(), 3, -1}};
    for (const PATHS_FRAME &f : frames) {
        SCOPED_TRACE(testing::Message() << f.BYTES << " bytes, red at " << f.RED);
        std::fill(mask.begin(), mask.end(), 7);
        EXPECT_FALSE(PATHS_LITMASK(f, mask.data()));
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), PATHS_MASKBYTES);
    }
}

TEST(PathsRandom, RangesAndRepeatability)
{
    PATHS_RNG a, b, c;
    a.SEED(84, 1);
    b.SEED(84, 1);
    c.SEED(84, 2);
    int same_as_other_stream = 0;
    std::vector<int> counts(3, 0);
    for (int i = 0; i < 30000; ++i) {
        const uint32_t va = a.NEXT();
        ASSERT_EQ(va, b.NEXT());
        same_as_other_stream += va == c.NEXT();
        for (int n : {1, 2, 450, 800, 2000}) {
            const int32_t r = a.RANDOM(n);
            ASSERT_GE(r, 0);
            ASSERT_LT(r, n);
            b.RANDOM(n);
        }
        ++counts[a.RANDOM(3)];
        b.RANDOM(3);
        const float s = a.STEP();
        b.STEP();
        ASSERT_GE(s, -2.0f);
        ASSERT_LE(s, 1.998f);
        const float units = (s + 2.0f) * 500.0f;
        ASSERT_NEAR(units, std::nearbyint(units), 1e-3f); // steps of 0.002
    }
    EXPECT_LT(same_as_other_stream, 5);
    for (int n : counts)
        EXPECT_NEAR(n, 10000, 500);
}

TEST(PathsRandom, RandTableIsFixedAndInRange)
{
    PATHS_FILLRAND();
    std::vector<PLN_VECTOR> first(RAND, RAND + PATHS_RANDS);
    std::set<float> distinct;
    for (int i = 0; i < PATHS_RANDS; ++i) {
        for (float v : {RAND[i].X, RAND[i].Y, RAND[i].Z}) {
            ASSERT_GE(v, -1.0f);
            ASSERT_LT(v, 1.0f);
            if (i < 1000)
                distinct.insert(v);
        }
        ASSERT_EQ(RAND[i].P, 0.0f);
    }
    EXPECT_GT(distinct.size(), 1000u);
    std::memset(RAND, 0, sizeof RAND);
    PATHS_FILLRAND(); // reseeded: the same table again
    EXPECT_EQ(std::memcmp(first.data(), RAND, sizeof RAND), 0);
}

// ---------------------------------------------------------------------------
// Whole precomputations over synthetic pictures.
// ---------------------------------------------------------------------------

// A lit disc of radius 120 drifting at most one pixel per frame; frames listed
// in `dark` are black, frames in `far` light only pixel (0, 0), which no
// particle in the disc can reach.
struct Pictures {
    std::set<int> dark, far;
    bool dark_seed_part4 = false;
    struct Call {
        int part, frame;
        bool seeding;
    };
    std::vector<Call> calls;
    std::vector<size_t> loading_at; // index into calls at each loading step

    static float cx(int part, int frame) { return 400 + 100 * std::sin(frame / 100.0f + part); }
    static float cy(int part, int frame) { return 225 + 60 * std::cos(frame / 100.0f + part); }
    static bool in_disc(int part, int frame, int x, int y)
    {
        const float dx = x - cx(part, frame), dy = y - cy(part, frame);
        return dx * dx + dy * dy <= 120.0f * 120.0f;
    }
    bool lit(int part, int frame, bool seeding, int x, int y) const
    {
        if (seeding)
            return !(dark_seed_part4 && part == 4) && in_disc(part, 0, x, y);
        if (dark.count(frame))
            return false;
        if (far.count(frame))
            return x == 0 && y == 0;
        return in_disc(part, frame, x, y);
    }
    static PATHS_FRAME draw(int32_t part, int32_t frame, bool seeding, void *user)
    {
        auto *self = static_cast<Pictures *>(user);
        self->calls.push_back({part, frame, seeding});
        std::memset(SCREEN, 0, sizeof SCREEN);
        // The same picture as lit(), with the disc's centre worked out once.
        if (seeding ? (self->dark_seed_part4 && part == 4) : self->dark.count(frame) > 0)
            return PATHS_SCREENFRAME();
        if (!seeding && self->far.count(frame)) {
            set_pixel(0, 0, 255, 0, 0);
            return PATHS_SCREENFRAME();
        }
        const int f = seeding ? 0 : frame;
        const float mx = cx(part, f), my = cy(part, f);
        for (int y = std::max(0, static_cast<int>(my) - 122); y <= std::min(449, static_cast<int>(my) + 122); ++y)
            for (int x = std::max(0, static_cast<int>(mx) - 122); x <= std::min(799, static_cast<int>(mx) + 122); ++x) {
                const float dx = x - mx, dy = y - my;
                if (dx * dx + dy * dy <= 120.0f * 120.0f)
                    set_pixel(x, y, 255, frame & 0xff, 0);
            }
        return PATHS_SCREENFRAME();
    }
    static void loading(void *user)
    {
        auto *self = static_cast<Pictures *>(user);
        self->loading_at.push_back(self->calls.size());
    }
};

// All keys of the first COUNT paths of every part, in one vector.
std::vector<PLN_VECTOR> all_keys(int count)
{
    std::vector<PLN_VECTOR> keys;
    for (int p = 0; p < PATHS_PARTS; ++p)
        for (int b = 0; b < count; ++b)
            keys.insert(keys.end(), PATHS_SETS[p][b].POSITION, PATHS_SETS[p][b].POSITION + PATHS_SETS[p][b].POSKEYS);
    return keys;
}

class Precompute : public ::testing::Test {
protected:
    void TearDown() override { PATHS_FREE(); }
};

TEST_F(Precompute, OrderOfPicturesAndLoadingSteps)
{
    Pictures pics;
    const int count = 300;
    ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, Pictures::loading, &pics, count, 2));

    // Per part: the seeding picture, then frames 0..N-1 with a loading step
    // before every 20th.
    std::vector<Pictures::Call> want;
    std::vector<size_t> want_loading;
    const int keys[6] = {510, 310, 310, 110, 310, 220};
    for (int p = 1; p <= 6; ++p) {
        want.push_back({p, 0, true});
        for (int f = 0; f < keys[p - 1]; ++f) {
            if (f % 20 == 0)
                want_loading.push_back(want.size());
            want.push_back({p, f, false});
        }
    }
    ASSERT_EQ(pics.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(pics.calls[i].part, want[i].part) << i;
        ASSERT_EQ(pics.calls[i].frame, want[i].frame) << i;
        ASSERT_EQ(pics.calls[i].seeding, want[i].seeding) << i;
    }
    EXPECT_EQ(pics.loading_at, want_loading);
    EXPECT_EQ(pics.loading_at.size(), 91u);

    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(PATHS_SETS[p][0].POSKEYS, keys[p]);
        EXPECT_EQ(PATHS_SETS[p][count - 1].POSKEYS, keys[p]);
        EXPECT_EQ(PATHS_SETS[p][count].POSKEYS, 0); // paths beyond COUNT untouched
        EXPECT_EQ(PATHS_SETS[p][count].POSITION, nullptr);
    }
}

TEST_F(Precompute, EveryKeyIsALitPixelReachedInOneStep)
{
    Pictures pics;
    const int count = 700; // several particle blocks
    ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &pics, count, 2));
    for (int p = 0; p < PATHS_PARTS; ++p) {
        const int part = p + 1;
        std::set<std::pair<int, int>> starts;
        for (int b = 0; b < count; ++b) {
            const SPLINE &s = PATHS_SETS[p][b];
            for (int f = 0; f < s.POSKEYS; ++f) {
                const PLN_VECTOR &k = s.POSITION[f];
                const int x = static_cast<int>(std::nearbyint(k.X)), y = static_cast<int>(std::nearbyint(k.Y));
                ASSERT_TRUE(pics.lit(part, f, false, x, y)) << "part " << part << " particle " << b << " key " << f;
                ASSERT_EQ(k.Z, 0.0f);
                ASSERT_EQ(k.P, 0.0f);
                if (f > 0) {
                    ASSERT_LE(std::fabs(k.X - s.POSITION[f - 1].X), 4.0f);
                    ASSERT_LE(std::fabs(k.Y - s.POSITION[f - 1].Y), 4.0f);
                }
            }
            starts.insert({static_cast<int>(s.POSITION[0].X), static_cast<int>(s.POSITION[0].Y)});
            // The ease terms are those of the final keys.
            std::vector<PLN_VECTOR> ease(s.POSKEYS);
            SPLINE check = s;
            check.EASE = ease.data();
            SPLINE_INITIALIZE(check);
            ASSERT_EQ(std::memcmp(ease.data(), s.EASE, ease.size() * sizeof(PLN_VECTOR)), 0);
        }
        // Particles spread over the picture rather than sharing a start.
        EXPECT_GT(starts.size(), static_cast<size_t>(count) * 9 / 10) << part;
    }
}

TEST_F(Precompute, SamePathsWhateverTheThreadCount)
{
    const int count = 1100; // five blocks, the last one partial
    Pictures one;
    ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &one, count, 1));
    const std::vector<PLN_VECTOR> single = all_keys(count);
    for (int threads : {2, 3, 1}) {
        SCOPED_TRACE(threads);
        Pictures again;
        ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &again, count, threads));
        const std::vector<PLN_VECTOR> keys = all_keys(count);
        ASSERT_EQ(keys.size(), single.size());
        EXPECT_EQ(std::memcmp(keys.data(), single.data(), keys.size() * sizeof(PLN_VECTOR)), 0);
    }
}

// FNV-1a over the keys and ease terms of the first COUNT paths of every part.
uint64_t paths_checksum(int count)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const PLN_VECTOR *v, int n) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(v);
        for (size_t i = 0; i < static_cast<size_t>(n) * sizeof(PLN_VECTOR); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (int p = 0; p < PATHS_PARTS; ++p)
        for (int b = 0; b < count; ++b) {
            mix(PATHS_SETS[p][b].POSITION, PATHS_SETS[p][b].POSKEYS);
            mix(PATHS_SETS[p][b].EASE, PATHS_SETS[p][b].POSKEYS);
        }
    return h;
}

// The paths of the disc pictures (with dark and unreachable frames) as the
// straightforward one-frame-at-a-time precomputation produced them: any
// reordering of the work for speed must reproduce them bit for bit.
TEST_F(Precompute, PathsMatchTheReferenceChecksum)
{
    const int count = 1100;
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        Pictures pics;
        pics.dark = {3, 4, 200};
        pics.far = {50, 51};
        ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, Pictures::loading, &pics, count, threads));
        EXPECT_EQ(paths_checksum(count), 0x62c3beb685d2d0f1ull) << std::hex << paths_checksum(count);
    }
}

// The same pictures handed over as 4-byte pixels with red third (BGRA): the
// paths must not change.
TEST_F(Precompute, FourBytePixelsGiveTheSamePaths)
{
    struct Bgra : Pictures {
        std::vector<uint8_t> pixels = std::vector<uint8_t>(PATHS_WIDTH * PATHS_HEIGHT * 4);
        static PATHS_FRAME draw(int32_t part, int32_t frame, bool seeding, void *user)
        {
            auto *self = static_cast<Bgra *>(user);
            Pictures::draw(part, frame, seeding, user);
            for (int i = 0; i < PATHS_WIDTH * PATHS_HEIGHT; ++i) {
                self->pixels[4 * i + 0] = SCREEN[3 * i + 2];
                self->pixels[4 * i + 1] = SCREEN[3 * i + 1];
                self->pixels[4 * i + 2] = SCREEN[3 * i + 0];
                self->pixels[4 * i + 3] = 255;
            }
            std::memset(SCREEN, 0, sizeof SCREEN); // only the frame handed over counts
            return PATHS_FRAME{self->pixels.data(), 4, 2};
        }
    };
    const int count = 1100;
    Bgra pics;
    pics.dark = {3, 4, 200};
    pics.far = {50, 51};
    ASSERT_TRUE(PATHS_PRECOMPUTE(Bgra::draw, nullptr, &pics, count, 2));
    EXPECT_EQ(paths_checksum(count), 0x62c3beb685d2d0f1ull) << std::hex << paths_checksum(count);
}

// Memory reserved ahead (and backed in the background) is what the
// precomputation of the same size fills; a reservation of another size is
// replaced. Either way the paths are the reference ones.
TEST_F(Precompute, ReservedMemoryIsTakenAndGivesTheSamePaths)
{
    const int count = 1100;
    ASSERT_TRUE(PATHS_RESERVE(count));
    const PLN_VECTOR *reserved = SP1[0].POSITION;
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(SP6[count - 1].POSKEYS, 220);
    EXPECT_EQ(SP6[count].POSITION, nullptr);
    ASSERT_TRUE(PATHS_RESERVE(count)); // already there: the same block
    EXPECT_EQ(SP1[0].POSITION, reserved);
    Pictures pics;
    pics.dark = {3, 4, 200};
    pics.far = {50, 51};
    ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &pics, count, 2));
    EXPECT_EQ(SP1[0].POSITION, reserved);
    EXPECT_EQ(paths_checksum(count), 0x62c3beb685d2d0f1ull) << std::hex << paths_checksum(count);

    ASSERT_TRUE(PATHS_RESERVE(300)); // computed paths are released for it
    EXPECT_EQ(SP1[300].POSITION, nullptr);
    Pictures again;
    again.dark = pics.dark;
    again.far = pics.far;
    ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &again, count, 2));
    EXPECT_EQ(paths_checksum(count), 0x62c3beb685d2d0f1ull) << std::hex << paths_checksum(count);
}

// Releasing while the background backing is still under way stops it.
TEST_F(Precompute, FreeRightAfterReserve)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PATHS_RESERVE(PATHS_PARTICLES));
        EXPECT_NE(SP3[PATHS_PARTICLES - 1].POSITION, nullptr);
        const auto start = std::chrono::steady_clock::now();
        PATHS_FREE();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
        EXPECT_EQ(SP3[PATHS_PARTICLES - 1].POSITION, nullptr);
        EXPECT_EQ(SP1[0].POSKEYS, 0);
    }
    EXPECT_FALSE(PATHS_RESERVE(0));
    EXPECT_FALSE(PATHS_RESERVE(PATHS_PARTICLES + 1));
}

TEST_F(Precompute, DarkAndUnreachableFramesDoNotHang)
{
    Pictures pics;
    pics.dark = {5, 6, 7};
    pics.far = {30};
    pics.dark_seed_part4 = true;
    const int count = 400;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &pics, count, 2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);
    for (int p = 0; p < PATHS_PARTS; ++p) {
        for (int b = 0; b < count; ++b) {
            const PLN_VECTOR *k = PATHS_SETS[p][b].POSITION;
            // In a dark frame and in a frame without a reachable lit pixel every
            // particle stays where it was.
            for (int f : {5, 6, 7, 30}) {
                ASSERT_EQ(k[f].X, k[f - 1].X) << "part " << p + 1 << " frame " << f;
                ASSERT_EQ(k[f].Y, k[f - 1].Y) << "part " << p + 1 << " frame " << f;
            }
        }
    }
    // After the dark seeding picture of part 4 the particles still find the disc.
    int on_disc = 0;
    for (int b = 0; b < count; ++b) {
        const PLN_VECTOR &k = PATHS_SETS[3][b].POSITION[100];
        on_disc +=
            pics.lit(4, 100, false, static_cast<int>(std::nearbyint(k.X)), static_cast<int>(std::nearbyint(k.Y)));
    }
    EXPECT_GT(on_disc, 0);
}

TEST_F(Precompute, RejectsBadArguments)
{
    Pictures pics;
    EXPECT_FALSE(PATHS_PRECOMPUTE(nullptr, nullptr, nullptr, 10, 1));
    EXPECT_FALSE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &pics, 0, 1));
    EXPECT_FALSE(PATHS_PRECOMPUTE(Pictures::draw, nullptr, &pics, PATHS_PARTICLES + 1, 1));
    EXPECT_TRUE(pics.calls.empty());
}

TEST(PathsMemory, ShowNeedsAboutOnePointOneGigabytes)
{
    EXPECT_EQ(PATHS_MEMORY(PATHS_PARTICLES), size_t{1770} * 20001 * 32);
    // The parts a run shows, and no more.
    EXPECT_EQ(PATHS_MEMORY(PATHS_PARTICLES, PATHS_PARTBIT(2)), size_t{310} * 20001 * 32);
    EXPECT_EQ(PATHS_MEMORY(100, PATHS_PARTBIT(1) | PATHS_PARTBIT(6)), size_t{730} * 100 * 32);
    EXPECT_EQ(PATHS_MEMORY(100, 0), 0u);
}

// ---------------------------------------------------------------------------
// Parts on demand: a part from the start its chain knows.
// ---------------------------------------------------------------------------

TEST(PathsPlan, FromTheNearestKnownStartUpToEachWantedPart)
{
    const uint32_t p1 = PATHS_PARTBIT(1), p2 = PATHS_PARTBIT(2), p3 = PATHS_PARTBIT(3), p4 = PATHS_PARTBIT(4),
                   p5 = PATHS_PARTBIT(5), p6 = PATHS_PARTBIT(6);
    struct Case {
        uint32_t wanted, known, stepped;
    };
    const Case cases[] = {
        {PATHS_ALLPARTS, p1, PATHS_ALLPARTS},
        {PATHS_ALLPARTS, PATHS_ALLPARTS, PATHS_ALLPARTS},
        {p1, 0, p1}, // part 1 starts from the seed, known or not
        {p5, p1, p1 | p2 | p3 | p4 | p5},
        {p5, p1 | p3, p3 | p4 | p5},
        {p5, PATHS_ALLPARTS, p5},
        {p2 | p5, p1 | p4, p1 | p2 | p4 | p5},
        {p2 | p6, p1 | p2 | p6, p2 | p6},
        {p3 | p4, p1 | p2 | p3 | p4, p3 | p4},
        {0, p1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PATHS_PLAN(c.wanted, c.known), c.stepped)
            << std::hex << "wanted " << c.wanted << " known " << c.known;
}

// Pictures that cost no drawing: a few discs drawn once, one byte a pixel,
// handed out in turn (each part from another one), and dark frames.
struct DiscFrames {
    static constexpr int kFrames = 24;
    std::vector<std::vector<uint8_t>> discs;
    std::vector<int> seeded; // the part of each seeding picture, in order
    DiscFrames()
    {
        for (int k = 0; k < kFrames; ++k) {
            std::vector<uint8_t> f(static_cast<size_t>(PATHS_WIDTH) * PATHS_HEIGHT, 0);
            const float mx = 350.0f + 2.0f * k, my = 210.0f + 1.0f * k;
            for (int y = 0; y < PATHS_HEIGHT; ++y)
                for (int x = 0; x < PATHS_WIDTH; ++x)
                    if ((x - mx) * (x - mx) + (y - my) * (y - my) <= 110.0f * 110.0f)
                        f[static_cast<size_t>(x) + PATHS_WIDTH * static_cast<size_t>(y)] = 200;
            discs.push_back(std::move(f));
        }
    }
    static PATHS_FRAME draw(int32_t part, int32_t frame, bool seeding, void *user)
    {
        auto *self = static_cast<DiscFrames *>(user);
        if (seeding)
            self->seeded.push_back(part);
        if (!seeding && (frame == 3 || frame == 4 || frame == 200))
            return PATHS_FRAME{nullptr, 1, 0};
        // Back and forth, so that the disc never jumps.
        const int t = ((seeding ? 0 : frame) + 5 * part) % (2 * kFrames - 2);
        const int k = t < kFrames ? t : 2 * kFrames - 2 - t;
        return PATHS_FRAME{self->discs[static_cast<size_t>(k)].data(), 1, 0};
    }
};

class PartsAlone : public Precompute {
protected:
    static constexpr int kCount = 300; // two blocks, the second partial
    // The whole run: every part's hash, and the chain with every start.
    void SetUp() override
    {
        PATHS_CHAINSEED(&whole_);
        ASSERT_TRUE(PATHS_PRECOMPUTEPARTS(PATHS_ALLPARTS, &whole_, DiscFrames::draw, nullptr, &frames_, kCount, 2));
        EXPECT_EQ(whole_.KNOWN, PATHS_ALLPARTS);
        for (int p = 1; p <= PATHS_PARTS; ++p)
            hashes_[p - 1] = PATHS_PARTHASH(p, kCount);
    }
    // PATHS_PRECOMPUTEPARTS over the discs; the parts it drew, in order.
    std::vector<int> run(uint32_t parts, PATHS_CHAIN *chain, uint32_t *differed = nullptr)
    {
        frames_.seeded.clear();
        EXPECT_TRUE(PATHS_PRECOMPUTEPARTS(parts, chain, DiscFrames::draw, nullptr, &frames_, kCount, 2, differed));
        return frames_.seeded;
    }
    static bool same_chain(const PATHS_CHAIN &a, const PATHS_CHAIN &b)
    {
        return a.KNOWN == b.KNOWN && std::memcmp(a.STARTS, b.STARTS, sizeof a.STARTS) == 0;
    }
    DiscFrames frames_;
    PATHS_CHAIN whole_;
    uint64_t hashes_[PATHS_PARTS];
};

// Each part alone from the start the whole run noted: bit for bit the whole
// run's paths, no other part drawn or kept, and the start after it the same.
TEST_F(PartsAlone, EachPartFromItsStartIsTheWholeRunsPart)
{
    for (int part = PATHS_PARTS; part >= 1; --part) {
        SCOPED_TRACE(part);
        PATHS_CHAIN chain = whole_;
        uint32_t differed = 99;
        EXPECT_EQ(run(PATHS_PARTBIT(part), &chain, &differed), std::vector<int>{part});
        EXPECT_EQ(differed, 0u);
        EXPECT_EQ(PATHS_PARTHASH(part, kCount), hashes_[part - 1]);
        for (int other = 1; other <= PATHS_PARTS; ++other) {
            if (other != part) {
                EXPECT_EQ(PATHS_SETS[other - 1][0].POSITION, nullptr) << other;
                EXPECT_EQ(PATHS_SETS[other - 1][0].POSKEYS, 0) << other;
            }
        }
        EXPECT_TRUE(same_chain(chain, whole_));
    }
}

// Without a known start the parts before are stepped from the last one known,
// their paths not kept; every start passed is learnt, as the whole run has it.
TEST_F(PartsAlone, UnknownStartsAreSteppedToAndLearnt)
{
    struct Case {
        uint32_t known, wanted;
        std::vector<int> drawn;
    };
    const Case cases[] = {
        {PATHS_PARTBIT(1), PATHS_PARTBIT(4), {1, 2, 3, 4}},
        {PATHS_PARTBIT(1) | PATHS_PARTBIT(3), PATHS_PARTBIT(2) | PATHS_PARTBIT(5), {1, 2, 3, 4, 5}},
        {PATHS_PARTBIT(1) | PATHS_PARTBIT(5), PATHS_PARTBIT(2) | PATHS_PARTBIT(6), {1, 2, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.known << " " << c.wanted);
        PATHS_CHAIN chain;
        PATHS_CHAINSEED(&chain);
        for (int p = 2; p <= PATHS_PARTS; ++p)
            if (c.known & PATHS_PARTBIT(p))
                std::memcpy(chain.STARTS[p - 1], whole_.STARTS[p - 1], sizeof chain.STARTS[p - 1]);
        chain.KNOWN = c.known;
        EXPECT_EQ(run(c.wanted, &chain), c.drawn);
        for (int p = 1; p <= PATHS_PARTS; ++p) {
            if (c.wanted & PATHS_PARTBIT(p)) {
                EXPECT_EQ(PATHS_PARTHASH(p, kCount), hashes_[p - 1]) << p;
            } else {
                EXPECT_EQ(PATHS_SETS[p - 1][0].POSITION, nullptr) << p;
            }
        }
        // The start after each stepped part is known now, and right.
        for (int p : c.drawn) {
            if (p < PATHS_PARTS) {
                EXPECT_TRUE(chain.KNOWN & PATHS_PARTBIT(p + 1)) << p + 1;
                EXPECT_EQ(std::memcmp(chain.STARTS[p], whole_.STARTS[p], sizeof chain.STARTS[p]), 0) << p + 1;
            }
        }
    }
}

// A known start that the run reaches again from the part before it is
// compared: one that differs is said and replaced, never used.
TEST_F(PartsAlone, AKnownStartThatDiffersIsReplaced)
{
    PATHS_CHAIN chain = whole_;
    chain.STARTS[2][5].state ^= 1; // part 3's start, stream 5
    uint32_t differed = 0;
    EXPECT_EQ(run(PATHS_PARTBIT(2) | PATHS_PARTBIT(3), &chain, &differed), (std::vector<int>{2, 3}));
    EXPECT_EQ(differed, PATHS_PARTBIT(3));
    EXPECT_TRUE(same_chain(chain, whole_));
}

#ifndef QV_UNDER_ASAN
// Address space limited below what the paths take: the allocation fails and the
// show ends with a message that says so, instead of crashing.
void limit_address_space(rlim_t bytes)
{
    struct rlimit rl;
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &rl);
}
#endif

TEST(PathsMemoryDeathTest, MissingMemoryIsAClearFatalMessage)
{
#ifdef QV_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            limit_address_space(rlim_t{768} << 20);
            if (PATHS_RESERVE(PATHS_PARTICLES))
                std::_Exit(2);
            if (SP1[0].POSITION)
                std::_Exit(6); // nothing held
            Pictures pics;
            if (PATHS_PRECOMPUTE(Pictures::draw, nullptr, &pics, PATHS_PARTICLES, 1))
                std::_Exit(3);
            if (!pics.calls.empty())
                std::_Exit(4);   // nothing was computed
            unsetenv("DISPLAY"); // the message goes to standard error
            PATHS_RUN(PATHS_ALLPARTS, nullptr, Pictures::draw, nullptr, &pics);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(1), "Not enough memory for the particle paths");
#endif
}

// ---------------------------------------------------------------------------
// The cube picture of the fifth part, drawn with GL.
// ---------------------------------------------------------------------------
class CubePicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVTEST_REQUIRE_DISPLAY();
        ASSERT_TRUE(win_.open(800, 450)) << win_.error();
        PATHS_FILLRAND();
    }
    void TearDown() override
    {
        if (black_)
            glDeleteTextures(1, &black_);
        win_.close();
    }
    // State a layer animation may leave behind: a black texture bound and
    // enabled, and blending that would wipe what is drawn.
    void hostile_state()
    {
        const uint8_t px[4] = {0, 0, 0, 0};
        glGenTextures(1, &black_);
        glBindTexture(GL_TEXTURE_2D, black_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_ZERO);
        glColor3f(0, 0, 0);
    }
    // Lit pixels of the picture read back into SCREEN.
    int draw(int frame, bool seeding)
    {
        std::memset(SCREEN, 0, sizeof SCREEN);
        PATHS_DRAWCUBES(frame, seeding);
        PATHS_READSCREEN();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        int lit = 0;
        for (int i = 0; i < 800 * 450; ++i)
            lit += SCREEN[3 * i] != 0;
        return lit;
    }
    qvtest::GLTestWindow win_;
    GLuint black_ = 0;
};

TEST_F(CubePicture, LinesComeOutLitWhateverStateWasLeft)
{
    hostile_state();
    const int seed_lit = draw(0, true);
    EXPECT_GT(seed_lit, 2000);
    EXPECT_LT(seed_lit, 800 * 450 / 4); // outlines, not filled faces
    // The nested cubes are centred on the origin, which the camera looks at.
    EXPECT_FALSE(KIVULVAN(400, 225, 0, 0) && KIVULVAN(400, 226, 0, 0) && KIVULVAN(401, 225, 0, 0) &&
                 KIVULVAN(399, 224, 0, 0));
}

// PATHS_READFRAME reads the same picture as PATHS_READSCREEN, in its own
// layout: a frame lit in one corner only, with a green-only pixel that must
// stay dark, and a cube frame, give the same lit mask both ways.
TEST_F(CubePicture, FastReadbackGivesTheSameLitPixels)
{
    std::vector<uint8_t> via_screen(PATHS_MASKBYTES), via_frame(PATHS_MASKBYTES);
    auto both = [&] {
        std::memset(SCREEN, 0, sizeof SCREEN);
        PATHS_READSCREEN();
        PATHS_LITMASK(PATHS_SCREENFRAME(), via_screen.data());
        const PATHS_FRAME frame = PATHS_READFRAME();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_NE(frame.PIXELS, nullptr);
        PATHS_LITMASK(frame, via_frame.data());
    };
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(799, 449, 1, 1); // the top right corner: red only
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(3, 0, 1, 1); // bottom row: green only
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    both();
    EXPECT_EQ(lit_pixels(via_frame), 1);
    EXPECT_TRUE(PATHS_MASKLIT(via_frame.data(), 799 + 800 * 449));
    EXPECT_EQ(via_frame, via_screen);

    draw(17, false);
    both();
    EXPECT_GT(lit_pixels(via_frame), 2000);
    EXPECT_EQ(via_frame, via_screen);
}

TEST_F(CubePicture, FramesRotateWithWiderLinesAndRepeat)
{
    const int seed_lit = draw(0, true);
    std::vector<uint8_t> seeding(SCREEN, SCREEN + sizeof SCREEN);
    const int frame0 = draw(0, false);
    // Frame 0 is unrotated but its lines are 1 to 6 pixels wide.
    EXPECT_GT(frame0, seed_lit * 3 / 2);
    const int frame40 = draw(40, false);
    std::vector<uint8_t> first(SCREEN, SCREEN + sizeof SCREEN);
    EXPECT_GT(frame40, 2000);
    EXPECT_NE(std::memcmp(first.data(), seeding.data(), first.size()), 0);
    EXPECT_EQ(draw(40, false), frame40);
    EXPECT_EQ(std::memcmp(first.data(), SCREEN, first.size()), 0);
}

} // namespace
