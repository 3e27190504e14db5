// The playback schedule: which part the clock selects, the part time, the
// key indices of trails and heads, the trail colour, and the geometry the
// trails and heads are drawn from.
#include "demo/show/schedule.h"

#include "demo/paths/paths.h"
#include "demo/show/sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Show time -> part and the part time the frame draws with.
struct ClockCase {
    int32_t ms;
    int32_t part;
    int32_t partTime; // TIME2 in part 1, TIME3 in the others
};

TEST(Schedule, ClockSelectsPartAndPartTime)
{
    const ClockCase cases[] = {
        {0, 1, 0},          {53329, 1, 49999}, // still ORDER 4
        {53330, 2, 0},                         // ORDER 5, TIME2 50000
        {85327, 2, 29999},  {85328, 3, 0},      {117325, 3, 29999}, {117326, 4, 0}, {127991, 4, 9999},
        {127992, 5, 0},     {159989, 5, 29999}, {159990, 6, 20000}, // part 6 starts at key 200 and runs backwards
        {181322, 6, 0},                                             // TIME2 170000: key 0
        {182389, 6, 6000},                                          // TIME2 171000: key 60
        {185000, 6, 20688},                                         // the end: TIME2 173448, key 206.88
    };
    for (const ClockCase &c : cases) {
        SCOPED_TRACE(c.ms);
        SYNC_SETCLOCK(c.ms);
        const int32_t part = SCHEDULE_PARTOF(ORDER);
        EXPECT_EQ(part, c.part);
        EXPECT_EQ(SCHEDULE_PARTTIME(part, TIME2), c.partTime);
    }
}

TEST(Schedule, PartsDifferOnlyInCameraLoudnessAndFinalPass)
{
    struct Row {
        float cx, d;
        bool push, doublex, glitch;
    };
    const Row rows[6] = {{400, 285, false, false, false}, {400, 285, true, false, false},
                         {400, 285, true, false, false},  {400, 125, false, false, false},
                         {800, 145, false, true, true},   {400, 360, false, false, true}};
    for (int p = 1; p <= 6; ++p) {
        SCOPED_TRACE(p);
        const SCHEDULE_PART &d = SCHEDULE_GETPART(p);
        EXPECT_EQ(d.PART, p);
        EXPECT_EQ(d.CX, rows[p - 1].cx);
        EXPECT_EQ(d.D, rows[p - 1].d);
        EXPECT_EQ(d.LOUDPUSH, rows[p - 1].push);
        EXPECT_EQ(d.DOUBLEX, rows[p - 1].doublex);
        EXPECT_EQ(d.GLITCH, rows[p - 1].glitch);
    }
    EXPECT_EQ(SCHEDULE_PARTOF(-3), 1);
    EXPECT_EQ(SCHEDULE_PARTOF(400), 6);
}

TEST(Schedule, KeyIndicesArePushedAndLimited)
{
    float tracks[SYNC_TRACKSLEN] = {};
    tracks[5] = 4.0f; // track 6 at full loudness
    struct Case {
        int part;
        int32_t p;
        int32_t limit;
        float tail, head;
    };
    const Case cases[] = {
        {1, 12345, 999, 123.45f, 128.45f},                                  // part 1 ignores the loudness of track 6
        {2, 12345, 999, 143.45f, 148.45f},                                  // parts 2, 3: up to 20 keys ahead
        {3, 0, 999, 20.0f, 25.0f},         {6, 60000, 500, 500.0f, 500.0f}, // the show's first frame
        {6, 60000, 999, 600.0f, 605.0f},                                    // later frames
        {6, 99800, 999, 998.0f, 999.0f},   {1, -1000, 999, 0.0f, 0.0f},     // never below the first key
        {1, -300, 999, 0.0f, 2.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part << " p " << c.p << " limit " << c.limit);
        float tail = -1, head = -1;
        SCHEDULE_KEYINDEX(SCHEDULE_GETPART(c.part), c.p, tracks, c.limit, tail, head);
        EXPECT_NEAR(tail, c.tail, 1e-3);
        EXPECT_NEAR(head, c.head, 1e-3);
    }
}

TEST(Schedule, TrailColourFollowsTrackFour)
{
    float rgb[3];
    SCHEDULE_LINECOLOR(0.0f, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.15f);
    EXPECT_FLOAT_EQ(rgb[1], 0.15f);
    EXPECT_FLOAT_EQ(rgb[2], 0.1f);
    SCHEDULE_LINECOLOR(4.0f, rgb); // a loudness of 4 doubles it
    EXPECT_FLOAT_EQ(rgb[0], 0.3f);
    EXPECT_FLOAT_EQ(rgb[1], 0.3f);
    EXPECT_FLOAT_EQ(rgb[2], 0.2f);
}

TEST(Schedule, PrepareReadsTheClockAndTheLimit)
{
    // Part 1 leaves TIME3 alone; the others set it.
    TIME3 = -77;
    for (float &t : TRACKS)
        t = 0.0f;
    TRACKS[3] = 2.0f;
    SYNC_SETCLOCK(30000);
    MAXKEYS = 500;
    SCHEDULE_FRAME f = SCHEDULE_PREPARE();
    EXPECT_EQ(f.PART->PART, 1);
    EXPECT_EQ(f.SP, PATHS_SETS[0]);
    EXPECT_EQ(TIME3, -77);
    EXPECT_NEAR(f.TAIL, TIME2 / 100.0f, 1e-3);
    EXPECT_FLOAT_EQ(f.COLOR[0], 0.225f);
    EXPECT_EQ(V, f.TAIL);
    EXPECT_EQ(V2, f.HEAD);

    TRACKS[5] = 3.0f;
    SYNC_SETCLOCK(140000);
    f = SCHEDULE_PREPARE();
    EXPECT_EQ(f.PART->PART, 5);
    EXPECT_EQ(f.SP, PATHS_SETS[4]);
    EXPECT_EQ(TIME3, TIME2 - 120000);
    EXPECT_FLOAT_EQ(f.GLITCHVALUE, 0.1f);
    EXPECT_FLOAT_EQ(f.FREQ, 140000.0f);

    // Deep into part 6 the keys run past 500 only once the limit is lifted.
    SYNC_SETCLOCK(185000);
    f = SCHEDULE_PREPARE();
    EXPECT_NEAR(f.TAIL, 206.88f, 1e-2);
    MAXKEYS = 500;
    SYNC_SETCLOCK(60000); // part 2, TRACKS[5] = 3 pushes 15 keys
    f = SCHEDULE_PREPARE();
    EXPECT_NEAR(f.TAIL, (TIME2 - 50000) / 100.0f + 15.0f, 1e-3);
    for (float &t : TRACKS)
        t = 0.0f;
}

// Twenty keys per path lying on a line: the spline between inner keys is the
// straight line itself, so every point has a known place.
class TrailGeometry : public testing::Test {
protected:
    static constexpr int kKeys = 20;
    static constexpr int kPaths = 3;
    void SetUp() override
    {
        pos_.resize(kPaths * kKeys);
        ease_.resize(kPaths * kKeys);
        for (int i = 0; i < kPaths; ++i) {
            for (int k = 0; k < kKeys; ++k)
                pos_[i * kKeys + k] = {10.0f * k + 100.0f * i, 5.0f * k, 0.0f, 0.0f};
            sp_[i] = {kKeys, &ease_[i * kKeys], &pos_[i * kKeys], 0};
            SPLINE_INITIALIZE(sp_[i]);
        }
    }
    // Where path I is at key F (F within 1..18 or at the ends).
    static PLN_VECTOR at(int i, float f)
    {
        if (f <= 1.0f)
            f = 0.0f;
        if (f >= kKeys - 1)
            f = kKeys - 1;
        return {10.0f * f + 100.0f * i, 5.0f * f, 0.0f, 0.0f};
    }
    std::vector<PLN_VECTOR> pos_, ease_;
    SPLINE sp_[kPaths];
};

TEST_F(TrailGeometry, TenSegmentsPerParticleInOrder)
{
    std::vector<float> out(kPaths * SCHEDULE_SEGMENTS * 2 * 3, -1.0f);
    for (bool doublex : {false, true}) {
        SCOPED_TRACE(doublex);
        ASSERT_EQ(SCHEDULE_BUILDTRAILS(sp_, kPaths, 2.0f, doublex, out.data()),
                  static_cast<size_t>(kPaths * SCHEDULE_SEGMENTS * 2));
        for (int i = 0; i < kPaths; ++i) {
            for (int j = 0; j < SCHEDULE_SEGMENTS; ++j) {
                for (int end = 0; end < 2; ++end) {
                    const float *v = &out[((i * SCHEDULE_SEGMENTS + j) * 2 + end) * 3];
                    const PLN_VECTOR e = at(i, 2.0f + j / 2.0f + end * 0.5f);
                    EXPECT_NEAR(v[0], doublex ? 2 * e.X : e.X, 1e-3) << "path " << i << " segment " << j;
                    EXPECT_NEAR(v[1], e.Y, 1e-3);
                    EXPECT_EQ(v[2], 0.0f);
                }
            }
        }
    }
}

TEST_F(TrailGeometry, EndsOfThePathsHold)
{
    std::vector<float> out(kPaths * SCHEDULE_SEGMENTS * 2 * 3);
    // At part time 0 the segments up to key 1.0 sit on the first key.
    SCHEDULE_BUILDTRAILS(sp_, kPaths, 0.0f, false, out.data());
    for (int v = 0; v < 5; ++v) { // keys 0, 0.5, 0.5, 1.0, 1.0
        EXPECT_EQ(out[v * 3], 0.0f);
        EXPECT_EQ(out[v * 3 + 1], 0.0f);
    }
    EXPECT_GT(out[5 * 3], 10.0f); // key 1.5 is past the second key
    // Past the last key every point rests on it.
    SCHEDULE_BUILDTRAILS(sp_, kPaths, 19.0f, false, out.data());
    for (int v = 0; v < SCHEDULE_SEGMENTS * 2; ++v) {
        EXPECT_EQ(out[v * 3], 190.0f);
        EXPECT_EQ(out[v * 3 + 1], 95.0f);
    }
}

TEST_F(TrailGeometry, HeadsOnePointPerParticle)
{
    std::vector<float> out(kPaths * 3);
    ASSERT_EQ(SCHEDULE_BUILDHEADS(sp_, kPaths, 7.25f, true, out.data()), static_cast<size_t>(kPaths));
    for (int i = 0; i < kPaths; ++i) {
        EXPECT_NEAR(out[i * 3], 2 * (72.5f + 100.0f * i), 1e-3);
        EXPECT_NEAR(out[i * 3 + 1], 36.25f, 1e-3);
    }
    EXPECT_EQ(SCHEDULE_BUILDHEADS(sp_, 0, 7.25f, false, out.data()), 0u);
}

// The trail and head loops locate the segments once for all particles; every
// vertex must still be bit for bit the point SPLINE_INTERPOLATE gives for that
// path, whatever the key index (ends, halves, NaN, far beyond) and even when
// paths of one batch differ in length or have no keys.
TEST(TrailLoops, EveryVertexIsTheSplinePointBitForBit)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-500.0f, 500.0f);
    const int32_t lengths[] = {12, 12, 12, 1, 12, 0, 12, 7, 12, 12};
    constexpr int kPaths = sizeof lengths / sizeof lengths[0];
    std::vector<PLN_VECTOR> pos(kPaths * 12), ease(kPaths * 12);
    for (PLN_VECTOR &v : pos)
        v = {coord(rng), coord(rng), coord(rng), coord(rng)};
    SPLINE sp[kPaths];
    for (int i = 0; i < kPaths; ++i) {
        sp[i] = {lengths[i], &ease[i * 12], lengths[i] ? &pos[i * 12] : nullptr, 0};
        SPLINE_INITIALIZE(sp[i]);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tails[] = {-3.0f, 0.0f, 0.25f, 0.5f, 1.5f, 2.3333f, 4.5f, 6.75f, 7.0f, 11.0f, 11.5f, 12.0f, 1e9f, nan};
    for (bool doublex : {false, true})
        for (int first : {0, 3, 5}) { // batches led by a path of 12, of 1 key and of none
            const int count = kPaths - first;
            for (float tail : tails) {
                SCOPED_TRACE(testing::Message() << "tail " << tail << " first " << first << " doublex " << doublex);
                std::vector<float> out(count * SCHEDULE_SEGMENTS * 2 * 3, -7.0f), want(out.size());
                ASSERT_EQ(SCHEDULE_BUILDTRAILS(sp + first, count, tail, doublex, out.data()),
                          static_cast<size_t>(count * SCHEDULE_SEGMENTS * 2));
                float *w = want.data();
                PLN_VECTOR last{};
                for (int i = first; i < kPaths; ++i)
                    for (int j = 0; j < SCHEDULE_SEGMENTS; ++j)
                        for (int e = 0; e < 2; ++e) {
                            const float k = tail + static_cast<float>(j) / 2.0f;
                            SPLINE_INTERPOLATE(last, sp[i], e ? k + 0.5f : k);
                            *w++ = doublex ? 2.0f * last.X : last.X;
                            *w++ = last.Y;
                            *w++ = last.Z;
                        }
                EXPECT_EQ(std::memcmp(out.data(), want.data(), out.size() * sizeof(float)), 0);
                EXPECT_EQ(std::memcmp(&VV2, &last, sizeof last), 0);

                std::vector<float> heads(count * 3, -7.0f), wantHeads;
                ASSERT_EQ(SCHEDULE_BUILDHEADS(sp + first, count, tail, doublex, heads.data()),
                          static_cast<size_t>(count));
                for (int i = first; i < kPaths; ++i) {
                    SPLINE_INTERPOLATE(last, sp[i], tail);
                    wantHeads.insert(wantHeads.end(), {doublex ? 2.0f * last.X : last.X, last.Y, last.Z});
                }
                EXPECT_EQ(std::memcmp(heads.data(), wantHeads.data(), heads.size() * sizeof(float)), 0);
            }
        }
}

} // namespace
