// Paths as Catmull-Rom splines in Bezier form: ease terms, the key and segment
// rules of the evaluation, agreement with a plain scalar Catmull-Rom, and no
// read outside the key arrays whatever the frame; the cube outline's edges.
#include "demo/paths/spline.h"
#include "demo/paths/spline_gl.h"

#include "GLTable.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

PLN_VECTOR key(int i)
{
    // Distinct, non-linear values in all four lanes so a lane mix-up shows.
    const float f = static_cast<float>(i);
    return {f * f, f * f * f - 2 * f, std::sin(f) * 10, 7 - 3 * f};
}

PLN_VECTOR add(PLN_VECTOR a, PLN_VECTOR b)
{
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z, a.P + b.P};
}
PLN_VECTOR sub(PLN_VECTOR a, PLN_VECTOR b)
{
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.P - b.P};
}
PLN_VECTOR mul(PLN_VECTOR a, float s)
{
    return {a.X * s, a.Y * s, a.Z * s, a.P * s};
}

void expect_near(const PLN_VECTOR &got, const PLN_VECTOR &want, float tol, const char *what)
{
    EXPECT_NEAR(got.X, want.X, tol) << what;
    EXPECT_NEAR(got.Y, want.Y, tol) << what;
    EXPECT_NEAR(got.Z, want.Z, tol) << what;
    EXPECT_NEAR(got.P, want.P, tol) << what;
}

void expect_equal(const PLN_VECTOR &got, const PLN_VECTOR &want, const char *what)
{
    EXPECT_EQ(got.X, want.X) << what;
    EXPECT_EQ(got.Y, want.Y) << what;
    EXPECT_EQ(got.Z, want.Z) << what;
    EXPECT_EQ(got.P, want.P) << what;
}

struct Path {
    std::vector<PLN_VECTOR> pos, ease;
    SPLINE s{};
    explicit Path(int n) : pos(n), ease(n)
    {
        for (int i = 0; i < n; ++i)
            pos[i] = key(i);
        s.POSKEYS = n;
        s.POSITION = pos.data();
        s.EASE = ease.data();
        SPLINE_INITIALIZE(s);
    }
    PLN_VECTOR at(float frame) const
    {
        PLN_VECTOR v{};
        SPLINE_INTERPOLATE(v, s, frame);
        return v;
    }
};

TEST(SplineEase, InnerKeysCentralDifferenceEndsOneSided)
{
    Path p(6);
    for (int i = 0; i < 6; ++i) {
        PLN_VECTOR want = i == 0 ? sub(key(1), key(0)) : i == 5 ? sub(key(5), key(4)) : sub(key(i + 1), key(i - 1));
        expect_near(p.ease[i], mul(want, 1.0f / 6.0f), 1e-5f, "ease");
    }
}

TEST(SplineEase, TwoKeysShareOneEase)
{
    Path p(2);
    const PLN_VECTOR want = mul(sub(key(1), key(0)), 1.0f / 6.0f);
    expect_near(p.ease[0], want, 1e-6f, "first");
    expect_near(p.ease[1], want, 1e-6f, "last");
}

TEST(SplineEase, InitEaseDividesAllFourLanes)
{
    PLN_VECTOR out{};
    SPLINE_INIT_EASE(out, {1, 2, 3, 4}, {7, -10, 3, 16});
    expect_equal(out, {1, -2, 0, 2}, "ease of two vectors");
}

// Frames at and around the keys, with the key the rules select.
struct KeyCase {
    float frame;
    int key;
};

TEST(SplineInterpolate, KeyRules)
{
    Path p(6); // keys 0..5
    const KeyCase cases[] = {
        {-100.0f, 0}, {-0.5f, 0},  {0.0f, 0},
        {0.5f, 0},    {0.99f, 0},  {1.0f, 0}, // the segment 0..1 is never shown: up to 1.0 the first key
        {2.0f, 2},                            // k = 2, t = 0
        {3.0f, 3},                            // k = 2, t = 1: the previous key's segment ends there
        {4.0f, 4},                            // k = 4 (even), t = 0
        {5.0f, 5},                            // the last key
        {5.3f, 5},    {100.0f, 5}, {1e30f, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        expect_near(p.at(c.frame), key(c.key), 1e-4f, "key");
    }
}

TEST(SplineInterpolate, JumpsToSecondKeyJustAboveOne)
{
    Path p(6);
    const float above = std::nextafter(1.0f, 2.0f);
    expect_near(p.at(above), key(1), 1e-4f, "just above 1.0");
    // And it heads for key 2, not back to key 0.
    const PLN_VECTOR mid = p.at(1.5f);
    const PLN_VECTOR k1 = key(1), k2 = key(2);
    EXPECT_GT(mid.X, k1.X);
    EXPECT_LT(mid.X, k2.X);
}

TEST(SplineInterpolate, MidSegmentMatchesBezierFormula)
{
    Path p(6);
    // (P2 + P3) / 2 + (E2 - E3) * 3/8
    const PLN_VECTOR want = add(mul(add(p.pos[2], p.pos[3]), 0.5f), mul(sub(p.ease[2], p.ease[3]), 0.375f));
    expect_near(p.at(2.5f), want, 1e-4f, "frame 2.5");
}

// Uniform Catmull-Rom through P[k-1], P[k], P[k+1], P[k+2] at t, in scalars.
float catmull_rom(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                   (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

TEST(SplineInterpolate, InnerSegmentsAreCatmullRom)
{
    const int n = 9;
    Path p(n);
    for (float frame = 1.05f; frame < n - 2; frame += 0.173f) {
        const int k = static_cast<int>(std::floor(frame));
        const float t = frame - static_cast<float>(k);
        if (k < 1 || k + 2 >= n)
            continue;
        const PLN_VECTOR a = key(k - 1), b = key(k), c = key(k + 1), d = key(k + 2);
        const PLN_VECTOR want = {catmull_rom(a.X, b.X, c.X, d.X, t), catmull_rom(a.Y, b.Y, c.Y, d.Y, t),
                                 catmull_rom(a.Z, b.Z, c.Z, d.Z, t), catmull_rom(a.P, b.P, c.P, d.P, t)};
        SCOPED_TRACE(frame);
        expect_near(p.at(frame), want, 2e-3f, "catmull-rom");
    }
}

TEST(SplineInterpolate, NotANumberGivesFirstKey)
{
    Path p(4);
    expect_equal(p.at(std::numeric_limits<float>::quiet_NaN()), key(0), "NaN");
}

TEST(SplineInterpolate, EmptyAndSingleKeyPaths)
{
    SPLINE none{};
    PLN_VECTOR v{1, 2, 3, 4};
    SPLINE_INTERPOLATE(v, none, 3.0f);
    expect_equal(v, {0, 0, 0, 0}, "no keys");
    SPLINE_INITIALIZE(none); // must not touch the null arrays

    Path one(1);
    expect_equal(one.ease[0], {0, 0, 0, 0}, "single ease");
    expect_equal(one.at(0.0f), key(0), "single at 0");
    expect_equal(one.at(7.0f), key(0), "single at 7");
}

// Key arrays that end right before an inaccessible page: a read of one vector
// past the last key faults.
class GuardedPath : public ::testing::Test {
protected:
    static constexpr int kKeys = 510;
    void SetUp() override
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pos_ = guarded(kKeys);
        ease_ = guarded(kKeys);
        ASSERT_NE(pos_, nullptr);
        ASSERT_NE(ease_, nullptr);
        for (int i = 0; i < kKeys; ++i)
            pos_[i] = key(i % 37);
        s_.POSKEYS = kKeys;
        s_.POSITION = pos_;
        s_.EASE = ease_;
    }
    void TearDown() override
    {
        for (auto &m : maps_)
            munmap(m.first, m.second);
    }
    PLN_VECTOR *guarded(int n)
    {
        const size_t bytes = n * sizeof(PLN_VECTOR);
        const size_t data_pages = (bytes + page_ - 1) / page_;
        const size_t total = (data_pages + 1) * page_;
        void *m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return nullptr;
        maps_.push_back({m, total});
        char *guard = static_cast<char *>(m) + data_pages * page_;
        mprotect(guard, page_, PROT_NONE);
        return reinterpret_cast<PLN_VECTOR *>(guard - bytes);
    }
    size_t page_ = 4096;
    PLN_VECTOR *pos_ = nullptr, *ease_ = nullptr;
    SPLINE s_{};
    std::vector<std::pair<void *, size_t>> maps_;
};

TEST_F(GuardedPath, NoReadPastTheLastKey)
{
    SPLINE_INITIALIZE(s_);
    PLN_VECTOR v{};
    for (float frame = 500.0f; frame < 515.0f; frame += 0.01f)
        SPLINE_INTERPOLATE(v, s_, frame);
    // Any frame above 509 rests on the last key.
    SPLINE_INTERPOLATE(v, s_, 509.01f);
    expect_equal(v, pos_[kKeys - 1], "past the end");
    SPLINE_INTERPOLATE(v, s_, 509.0f);
    expect_near(v, pos_[kKeys - 1], 1e-4f, "at the end");
}

// The cube outline through GL's feedback mode: the twelve edges as separate
// line segments, in the fixed order (face z = +s, face z = -s, edges along z).
TEST(CubeLine, TwelveEdgesInOrder)
{
    QVTEST_REQUIRE_DISPLAY();
    qvtest::GLTestWindow win;
    ASSERT_TRUE(win.open(200, 200)) << win.error();
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDepthRange(0, 1);
    std::vector<GLfloat> buf(1024);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
    DRAWCUBELINE(0.5f);
    const GLint n = glRenderMode(GL_RENDER);
    ASSERT_EQ(n, 12 * 7); // a token and two (x, y, z) vertices per edge

    const int want[12][2][3] = {
        {{1, 1, 1}, {-1, 1, 1}},   {{-1, 1, 1}, {-1, -1, 1}},   {{-1, -1, 1}, {1, -1, 1}},   {{1, -1, 1}, {1, 1, 1}},
        {{1, 1, -1}, {-1, 1, -1}}, {{-1, 1, -1}, {-1, -1, -1}}, {{-1, -1, -1}, {1, -1, -1}}, {{1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, 1, 1}},   {{-1, 1, -1}, {-1, 1, 1}},   {{-1, -1, -1}, {-1, -1, 1}}, {{1, -1, -1}, {1, -1, 1}},
    };
    for (int e = 0; e < 12; ++e) {
        const GLfloat *rec = &buf[e * 7];
        EXPECT_TRUE(rec[0] == GL_LINE_TOKEN || rec[0] == GL_LINE_RESET_TOKEN) << e;
        for (int v = 0; v < 2; ++v) {
            // Window coordinates of +-0.5: x, y at 50 or 150 pixels, depth 0.25 or 0.75.
            EXPECT_NEAR(rec[1 + 3 * v], 100 + 50 * want[e][v][0], 1e-3) << e << "," << v;
            EXPECT_NEAR(rec[2 + 3 * v], 100 + 50 * want[e][v][1], 1e-3) << e << "," << v;
            EXPECT_NEAR(rec[3 + 3 * v], 0.5 + 0.25 * want[e][v][2], 1e-3) << e << "," << v;
        }
    }
}

} // namespace
