// Tracks without files or editor: the four interpolations at and between
// keys, defaults, key edits, lookups in every order against a plain scan,
// track file names, and the track file's bytes written out by hand.
#include "Base.h"
#include "Sync.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// --- interpolation ------------------------------------------------------------

struct InterpCase {
    const char *label;
    uint8_t interpolation;
    double row;
    float expected;
};

// Keys at rows 10 (value 2) and 20 (value 6); the first key's interpolation
// leads to the second. Every expected value is exact in binary.
const InterpCase kInterp[] = {
    {"step at the first key", SYNC_STEP, 10.0, 2.0f},
    {"step halfway", SYNC_STEP, 15.0, 2.0f},
    {"step just before the next key", SYNC_STEP, 19.999, 2.0f},
    {"step at the next key", SYNC_STEP, 20.0, 6.0f},
    {"linear at the first key", SYNC_LINEAR, 10.0, 2.0f},
    {"linear a quarter", SYNC_LINEAR, 12.5, 3.0f},
    {"linear halfway", SYNC_LINEAR, 15.0, 4.0f},
    {"linear three quarters", SYNC_LINEAR, 17.5, 5.0f},
    {"linear at the next key", SYNC_LINEAR, 20.0, 6.0f},
    {"smooth a quarter", SYNC_SMOOTH, 12.5, 2.625f},
    {"smooth halfway", SYNC_SMOOTH, 15.0, 4.0f},
    {"smooth three quarters", SYNC_SMOOTH, 17.5, 5.375f},
    {"ramp a quarter", SYNC_RAMP, 12.5, 2.25f},
    {"ramp halfway", SYNC_RAMP, 15.0, 3.0f},
    {"ramp three quarters", SYNC_RAMP, 17.5, 4.25f},
    {"before the first key", SYNC_LINEAR, 3.0, 2.0f},
    {"before row 0", SYNC_LINEAR, -5.5, 2.0f},
    {"not a number", SYNC_LINEAR, std::numeric_limits<double>::quiet_NaN(), 2.0f},
    {"past the last key", SYNC_LINEAR, 1e12, 6.0f},
    {"infinity", SYNC_SMOOTH, std::numeric_limits<double>::infinity(), 6.0f},
};

void PrintTo(const InterpCase &c, std::ostream *os)
{
    *os << c.label;
}

class Interpolation : public ::testing::TestWithParam<InterpCase> {};

TEST_P(Interpolation, ValueAtAndBetweenKeys)
{
    const InterpCase &c = GetParam();
    SyncTracks tracks("interp");
    const int t = tracks.track("x", 99.0f);
    ASSERT_EQ(0, t);
    ASSERT_EQ(0, tracks.setKey(t, SyncKey{20, 6.0f, SYNC_STEP}));
    ASSERT_EQ(0, tracks.setKey(t, SyncKey{10, 2.0f, c.interpolation}));
    EXPECT_EQ(c.expected, tracks.value(t, c.row));
}

INSTANTIATE_TEST_SUITE_P(Table, Interpolation, ::testing::ValuesIn(kInterp),
                         [](const ::testing::TestParamInfo<InterpCase> &p) {
                             return synctest::caseName(p.param.label);
                         });

TEST(SyncTracksValues, ATrackWithoutKeysIsItsDefaultExactly)
{
    SyncTracks tracks("defaults");
    const float defaults[] = {0.0f, -0.0f, 0.1f, 1.0f / 3.0f, 2.75f, -1e-30f, 3.4e38f, 1e-45f};
    for (float d : defaults) {
        const int t = tracks.track(("d" + std::to_string(bitsOf(d))).c_str(), d);
        ASSERT_GE(t, 0);
        for (double row : {-1.0, 0.0, 0.5, 7.0, 1e9, std::numeric_limits<double>::quiet_NaN()})
            EXPECT_EQ(bitsOf(d), bitsOf(tracks.value(t, row))) << d << " at " << row;
        EXPECT_EQ(bitsOf(d), bitsOf(tracks.valueAt(t, 12.5)));
    }
    // No default given: 0. No such track: 0.
    const int plain = tracks.track("plain");
    EXPECT_EQ(0.0f, tracks.value(plain, 3.0));
    EXPECT_EQ(0.0f, tracks.value(tracks.count(), 3.0));
    EXPECT_EQ(0.0f, tracks.value(-1, 3.0));
    // A second call finds the track and keeps its first default.
    EXPECT_EQ(plain, tracks.track("plain", 5.0f));
    EXPECT_EQ(0.0f, tracks.defaultValue(plain));
}

TEST(SyncTracksValues, RowsPerSecondTurnTimeIntoRows)
{
    SyncTracks tracks("rate");
    const int t = tracks.track("x");
    tracks.setKey(t, SyncKey{0, 0.0f, SYNC_LINEAR});
    tracks.setKey(t, SyncKey{100, 100.0f, SYNC_STEP});
    EXPECT_EQ(8.0, tracks.rowsPerSecond());
    EXPECT_EQ(20.0f, tracks.valueAt(t, 2.5));
    ASSERT_EQ(0, tracks.setRowsPerSecond(30.0));
    EXPECT_EQ(75.0, tracks.row(2.5));
    EXPECT_EQ(75.0f, tracks.valueAt(t, 2.5));
    for (double bad : {0.0, -4.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(-1, tracks.setRowsPerSecond(bad));
        EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
        EXPECT_EQ(30.0, tracks.rowsPerSecond());
    }
}

// --- keys -------------------------------------------------------------------

TEST(SyncTracksKeys, SetReplaceAndDeleteKeepTheKeysSorted)
{
    SyncTracks tracks("keys");
    const int t = tracks.track("x", 7.0f);
    for (int32_t row : {40, 10, 30, 20, 0})
        ASSERT_EQ(0, tracks.setKey(t, SyncKey{row, static_cast<float>(row), SYNC_LINEAR}));
    ASSERT_EQ(0, tracks.setKey(t, SyncKey{30, -1.0f, SYNC_STEP})); // replaces
    const std::vector<SyncKey> &k = tracks.keys(t);
    ASSERT_EQ(5u, k.size());
    for (size_t i = 0; i < k.size(); i++)
        EXPECT_EQ(static_cast<int32_t>(10 * i), k[i].row);
    EXPECT_EQ(-1.0f, k[3].value);
    EXPECT_EQ(SYNC_STEP, k[3].interpolation);
    EXPECT_EQ(-1.0f, tracks.value(t, 35.0));

    ASSERT_EQ(0, tracks.deleteKey(t, 30));
    EXPECT_EQ(35.0f, tracks.value(t, 35.0));
    EXPECT_EQ(0, tracks.deleteKey(t, 31)); // none there: nothing happens
    EXPECT_EQ(4u, tracks.keys(t).size());
    ASSERT_EQ(0, tracks.clearKeys(t));
    EXPECT_EQ(7.0f, tracks.value(t, 35.0));
}

TEST(SyncTracksKeys, UnsoundKeysAndUnknownTracksAreRefused)
{
    SyncTracks tracks("refused");
    const int t = tracks.track("x");
    tracks.setKey(t, SyncKey{5, 1.0f, SYNC_LINEAR});
    const SyncKey bad[] = {
        {-1, 1.0f, SYNC_LINEAR},
        {6, std::numeric_limits<float>::quiet_NaN(), SYNC_LINEAR},
        {6, std::numeric_limits<float>::infinity(), SYNC_LINEAR},
        {6, -std::numeric_limits<float>::infinity(), SYNC_LINEAR},
        {6, 1.0f, 4},
        {5, 2.0f, 255},
    };
    for (const SyncKey &k : bad) {
        EXPECT_EQ(-1, tracks.setKey(t, k));
        EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    }
    ASSERT_EQ(1u, tracks.keys(t).size());
    EXPECT_EQ(1.0f, tracks.keys(t)[0].value);
    EXPECT_EQ(-1, tracks.setKey(1, SyncKey{0, 1.0f, SYNC_STEP}));
    EXPECT_EQ(-1, tracks.deleteKey(-1, 0));
    EXPECT_EQ(-1, tracks.clearKeys(9));
    EXPECT_TRUE(tracks.keys(9).empty());

    EXPECT_EQ(-1, tracks.track(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, tracks.track(""));
    EXPECT_EQ(-1, tracks.track(std::string(SYNC_MAXNAME + 1, 'n').c_str()));
    EXPECT_EQ(1, tracks.track(std::string(SYNC_MAXNAME, 'n').c_str()));
    EXPECT_EQ(2, tracks.count());
}

// The value by a plain scan over the keys, written apart from the module's
// lookup, to check the lookup's remembered stretch in every order of rows.
float scanValue(const std::vector<SyncKey> &k, double row)
{
    size_t i = 0;
    while (i + 1 < k.size() && k[i + 1].row <= row)
        i++;
    if (row < k[0].row || i + 1 == k.size())
        return k[i].value;
    const double t = (row - k[i].row) / (static_cast<double>(k[i + 1].row) - k[i].row);
    double f = t;
    if (k[i].interpolation == SYNC_STEP)
        return k[i].value;
    if (k[i].interpolation == SYNC_SMOOTH)
        f = t * t * (3 - 2 * t);
    if (k[i].interpolation == SYNC_RAMP)
        f = t * t;
    return static_cast<float>(k[i].value + (static_cast<double>(k[i + 1].value) - k[i].value) * f);
}

TEST(SyncTracksKeys, LookupsForwardBackwardAndJumpingAgreeWithAScan)
{
    SyncTracks tracks("lookup");
    const int t = tracks.track("x");
    std::mt19937 rng(31);
    int32_t row = 3;
    for (int i = 0; i < 200; i++) {
        tracks.setKey(t,
                      SyncKey{row, static_cast<float>(rng() % 2000) / 7.0f - 100.0f, static_cast<uint8_t>(rng() % 4)});
        row += 1 + static_cast<int32_t>(rng() % 9);
    }
    const std::vector<SyncKey> keys = tracks.keys(t);
    const double last = keys.back().row + 5.0;
    std::vector<double> rows;
    for (double r = -2.0; r < last; r += 0.37) // forward, several lookups per stretch
        rows.push_back(r);
    for (double r = last; r > -2.0; r -= 1.3) // backward
        rows.push_back(r);
    for (int i = 0; i < 500; i++) // jumps
        rows.push_back(static_cast<double>(rng() % 100000) / 100000.0 * last);
    for (const SyncKey &k : keys) // exactly at every key, forward
        rows.push_back(k.row);
    for (double r : rows)
        ASSERT_EQ(bitsOf(scanValue(keys, r)), bitsOf(tracks.value(t, r))) << "row " << r;
    // Edits between lookups leave no stale stretch behind.
    tracks.value(t, keys[150].row + 0.5);
    tracks.deleteKey(t, keys[150].row);
    tracks.deleteKey(t, keys[151].row);
    const std::vector<SyncKey> fewer = tracks.keys(t);
    for (double r = keys[148].row; r < keys[153].row; r += 0.25)
        ASSERT_EQ(bitsOf(scanValue(fewer, r)), bitsOf(tracks.value(t, r))) << "row " << r;
}

// --- file names and bytes ----------------------------------------------------

TEST(SyncTrackFiles, NamesKeepLettersDigitsDotAndUnderscoreAndEncodeTheRest)
{
    SyncTracks tracks("sync");
    const struct {
        const char *track;
        const char *file;
    } cases[] = {
        {"glow", "sync_glow.track"},
        {"glow:strength", "sync_glow-3Astrength.track"},
        {"Part_2.size", "sync_Part_2.size.track"},
        {"a/b", "sync_a-2Fb.track"},
        {"..", "sync_...track"},
        {"x y-z", "sync_x-20y-2Dz.track"},
        {"\xC3\xA4", "sync_-C3-A4.track"},
    };
    for (const auto &c : cases) {
        const int t = tracks.track(c.track);
        EXPECT_EQ(c.file, tracks.fileName(t));
        EXPECT_EQ(t, tracks.findFile(c.file));
    }
    EXPECT_EQ(-1, tracks.findFile("sync_nothing.track"));
    EXPECT_EQ("", tracks.fileName(99));
    SyncTracks other("shows/demo");
    EXPECT_EQ("shows/demo_a.track", other.fileName(other.track("a")));
}

TEST(SyncTrackFiles, BytesAreTheCountAndNineBytesPerKeyLittleEndian)
{
    const SyncKey keys[] = {{1, 1.0f, SYNC_LINEAR}, {300, -2.5f, SYNC_SMOOTH}, {0x01020304, 0.0f, SYNC_RAMP}};
    const std::vector<uint8_t> expected = {
        0x03, 0x00, 0x00, 0x00,                               // 3 keys
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x01, // row 1, 1.0, linear
        0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x20, 0xC0, 0x02, // row 300, -2.5, smooth
        0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, // row 0x01020304, 0.0, ramp
    };
    EXPECT_EQ(expected, SyncEncodeTrack(keys, 3));
    std::vector<SyncKey> back;
    const char *why = "unset";
    ASSERT_EQ(0, SyncDecodeTrack(expected.data(), expected.size(), &back, &why));
    EXPECT_EQ(nullptr, why);
    ASSERT_EQ(3u, back.size());
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(keys[i].row, back[i].row);
        EXPECT_EQ(bitsOf(keys[i].value), bitsOf(back[i].value));
        EXPECT_EQ(keys[i].interpolation, back[i].interpolation);
    }
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), SyncEncodeTrack(nullptr, 0));
    ASSERT_EQ(0, SyncDecodeTrack("\0\0\0\0", 4, &back, nullptr));
    EXPECT_TRUE(back.empty());
}

struct Damaged {
    const char *label;
    std::vector<uint8_t> bytes;
    const char *why;
};

std::vector<uint8_t> key(uint32_t row, uint32_t bits, uint8_t interp)
{
    return {static_cast<uint8_t>(row),        static_cast<uint8_t>(row >> 8),   static_cast<uint8_t>(row >> 16),
            static_cast<uint8_t>(row >> 24),  static_cast<uint8_t>(bits),       static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24), interp};
}

std::vector<uint8_t> file(uint32_t count, std::initializer_list<std::vector<uint8_t>> keys)
{
    std::vector<uint8_t> out = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    for (const auto &k : keys)
        out.insert(out.end(), k.begin(), k.end());
    return out;
}

TEST(SyncTrackFiles, DamagedBytesAreRefusedWithTheirReason)
{
    const Damaged cases[] = {
        {"empty", {}, "shorter than its count of keys"},
        {"count cut short", {1, 0, 0}, "shorter than its count of keys"},
        {"a key missing", file(2, {key(0, 0, 0)}), "its size is not that of its count of keys"},
        {"a key cut short", file(1, {{0, 0, 0, 0, 0, 0, 0, 0}}), "its size is not that of its count of keys"},
        {"a byte too many", file(1, {key(0, 0, 0), {7}}), "its size is not that of its count of keys"},
        {"a count of 4 billion", file(0xFFFFFFFFu, {key(0, 0, 0)}), "more keys than a track may hold"},
        {"one key more than the limit", file(static_cast<uint32_t>(SYNC_MAXKEYS) + 1, {}),
         "more keys than a track may hold"},
        {"rows out of order", file(2, {key(5, 0, 0), key(4, 0, 0)}), "keys out of order"},
        {"two keys on one row", file(2, {key(5, 0, 0), key(5, 0, 0)}), "keys out of order"},
        {"negative row", file(1, {key(0x80000000u, 0, 0)}), "a key with a negative row"},
        {"NaN", file(1, {key(0, 0x7FC00000u, 0)}), "a value that is not a finite number"},
        {"infinity", file(1, {key(0, 0xFF800000u, 0)}), "a value that is not a finite number"},
        {"interpolation 4", file(1, {key(0, 0, 4)}), "an unknown interpolation"},
    };
    for (const Damaged &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<SyncKey> keys = {{1, 1.0f, 0}};
        const char *why = nullptr;
        EXPECT_EQ(-1, SyncDecodeTrack(c.bytes.data(), c.bytes.size(), &keys, &why));
        EXPECT_EQ(ERRDATACORRUPTED, errGetLastError());
        ASSERT_NE(nullptr, why);
        EXPECT_STREQ(c.why, why);
        EXPECT_TRUE(keys.empty());
    }
}

} // namespace
