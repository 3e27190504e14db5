// Text rules of the layer animation format and the key evaluation, without
// GL or files: fields, numbers, key lines, curves and the key search.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ife_local.h"

namespace {

struct FieldCase {
    const char *line;
    int field;
    const char *expected;
};

TEST(IfeFields, SplitOnSingleBlanks)
{
    const FieldCase cases[] = {
        {"100 640 360", 1, "100"},
        {"100 640 360", 2, "640"},
        {"100 640 360", 3, "360"},
        {"100 640 360", 4, ""},  // past the last field
        {"100  640 360", 2, ""}, // two blanks make an empty field
        {"100  640 360", 3, "640"},
        {"100  640 360", 4, "360"},
        {"a\tb c", 1, "a\tb"}, // tabs do not separate
        {"a\tb c", 2, "c"},
        {" 5 6", 1, "5"}, // field 1 ends at a blank from the 2nd char on
        {" 5 6", 2, "6"},
        {"x", 1, "x"},
        {"", 1, ""},
        {"1 2", 0, ""},
        {"1 2", -3, ""},
        {"1 2 ", 3, ""}, // a trailing blank opens an empty last field
    };
    for (const FieldCase &c : cases)
        EXPECT_EQ(VS(c.line, c.field), c.expected) << "line \"" << c.line << "\" field " << c.field;
}

struct NumberCase {
    const char *text;
    float expected;
};

TEST(IfeFields, NumbersAreStrictAndLocaleFree)
{
    const NumberCase cases[] = {
        {"1.5", 1.5f},     {"-2e3", -2000.0f}, {"+.5", 0.5f},   {"5.", 5.0f},  {"7", 7.0f},
        {"2.5E-1", 0.25f}, {"1,5", 0.0f},      {".", 0.0f},     {"e5", 0.0f},  {"1e", 0.0f},
        {"1e+", 0.0f},     {"abc", 0.0f},      {"12abc", 0.0f}, {"", 0.0f},    {"inf", 0.0f},
        {"nan", 0.0f},     {"0x10", 0.0f},     {"1e39", 0.0f},  {"--1", 0.0f}, {"1e-60", 0.0f},
    };
    for (const NumberCase &c : cases)
        EXPECT_FLOAT_EQ(VV(c.text, 1), c.expected) << "\"" << c.text << "\"";
    // Leading blanks or tabs are part of the syntax; trailing ones are not.
    float v = -1.0f;
    EXPECT_TRUE(ife_ParseFloat("\t 3.25", &v));
    EXPECT_FLOAT_EQ(v, 3.25f);
    EXPECT_FALSE(ife_ParseFloat("3.25 ", &v));
}

struct IntCase {
    const char *text;
    bool ok;
    int32_t value;
};

TEST(IfeFields, IntegerValues)
{
    const IntCase cases[] = {
        {"3", true, 3},
        {"-3", true, -3},
        {"+3", true, 3},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {"3.0", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const IntCase &c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(ife_ParseInt(c.text, &v), c.ok) << "\"" << c.text << "\"";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "\"" << c.text << "\"";
        }
    }
}

TEST(IfeFields, TrimRemovesControlAndBlanks)
{
    EXPECT_EQ(ife_Trim(" \t\r\n x y \r\n"), "x y");
    EXPECT_EQ(ife_Trim("\x01\x1f"
                       "a"
                       "\x20"),
              "a");
    EXPECT_EQ(ife_Trim("  "), "");
    // Bytes above 127 are text, not blanks.
    EXPECT_EQ(ife_Trim("\xc3\xa9 "), "\xc3\xa9");
}

IFE_KEYS Key(const std::string &line)
{
    IFE_KEYS k;
    memset(&k, 0x55, sizeof k);
    ife_ParseKey(line, &k);
    return k;
}

TEST(IfeKeyLine, FullLine)
{
    IFE_KEYS k = Key("100 640 360 0 45 200 100 255 255 255 128");
    EXPECT_EQ(k.TIME, 100);
    EXPECT_FLOAT_EQ(k.X, 640);
    EXPECT_FLOAT_EQ(k.Y, 360);
    EXPECT_EQ(k.INTERPOLATION, 0);
    EXPECT_FLOAT_EQ(k.ANGLE, 45);
    EXPECT_FLOAT_EQ(k.WIDTH, 200);
    EXPECT_FLOAT_EQ(k.HEIGHT, 100);
    EXPECT_FLOAT_EQ(k.R, 255);
    EXPECT_FLOAT_EQ(k.G, 255);
    EXPECT_FLOAT_EQ(k.B, 255);
    EXPECT_FLOAT_EQ(k.A, 128);
}

TEST(IfeKeyLine, EmptyFieldShiftsAndCurveKeepsLowByte)
{
    IFE_KEYS k = Key("100  640 360");
    EXPECT_EQ(k.TIME, 100);
    EXPECT_FLOAT_EQ(k.X, 0);
    EXPECT_FLOAT_EQ(k.Y, 640);
    EXPECT_EQ(k.INTERPOLATION, 104); // 360 stored as a byte
    // The fields after the last one given read as 0.
    EXPECT_FLOAT_EQ(k.ANGLE, 0);
    EXPECT_FLOAT_EQ(k.WIDTH, 0);
    EXPECT_FLOAT_EQ(k.A, 0);
}

struct RoundCase {
    const char *field;
    int32_t time;
    uint8_t curve;
};

TEST(IfeKeyLine, TimeAndCurveRoundHalfToEven)
{
    const RoundCase cases[] =
        {
            {"12.5", 12, 12}, {"13.5", 14, 14},  {"-0.5", 0, 0},         {"2.5", 2, 2},
            {"2.6", 3, 3},    {"-1", -1, 255},   {"1,5", 0, 0},          {"256", 256, 0},
            {"0.49", 0, 0},   {"-2.5", -2, 254}, {"1e20", INT32_MAX, 0}, // beyond the 32-bit range: the time saturates
        };
    for (const RoundCase &c : cases) {
        std::string f = c.field;
        IFE_KEYS k = Key(f + " 0 0 " + f);
        EXPECT_EQ(k.TIME, c.time) << c.field;
        EXPECT_EQ(k.INTERPOLATION, c.curve) << c.field;
    }
}

TEST(IfeKeyLine, EmptyLineIsAllZero)
{
    IFE_KEYS k = Key("");
    EXPECT_EQ(k.TIME, 0);
    EXPECT_EQ(k.INTERPOLATION, 0);
    EXPECT_FLOAT_EQ(k.X, 0);
    EXPECT_FLOAT_EQ(k.B, 0);
}

struct CurveCase {
    uint8_t curve;
    float value;
    float expected;
};

TEST(IfeCurves, InterpolateLinear)
{
    const CurveCase cases[] = {
        {0, 0.5f, 50.0f},    {1, 0.5f, 70.710678f}, {2, 0.5f, 29.289322f}, {0, 0.0f, 0.0f},
        {1, 0.0f, 0.0f},     {2, 0.0f, 0.0f},       {0, 1.0f, 100.0f},     {1, 1.0f, 100.0f},
        {2, 1.0f, 100.0f},   {0, 2.0f, 200.0f}, // not clamped
        {0, -0.5f, -50.0f},  {7, 0.25f, 25.0f}, // unknown curves are linear
        {255, 0.75f, 75.0f},
    };
    for (const CurveCase &c : cases)
        EXPECT_NEAR(INTERPOLATELINEAR(0.0f, 100.0f, c.value, c.curve), c.expected, 1e-3)
            << "curve " << int(c.curve) << " at " << c.value;
    EXPECT_NEAR(INTERPOLATELINEAR(10.0f, -10.0f, 0.5f, 1), 10.0f - 20.0f * 0.70710678f, 1e-4);
}

// A layer over caller-owned keys (the loader is not needed for the maths).
struct TestLayer {
    std::vector<IFE_KEYS> keys;
    IFE_LAYER layer{};
    explicit TestLayer(std::initializer_list<std::string> lines)
    {
        for (const std::string &l : lines) {
            IFE_KEYS k{};
            ife_ParseKey(l, &k);
            keys.push_back(k);
        }
        layer.KEYS = static_cast<int32_t>(keys.size());
        layer.KEY = keys.empty() ? nullptr : keys.data();
    }
};

struct SpanCase {
    float frm;
    int32_t lower, higher;
    float ipvalue;
};

TEST(IfeKeySearch, SpanAroundTime)
{
    TestLayer t{"0 100", "100 200", "300 400"};
    const SpanCase cases[] = {
        {-10, 0, 0, 0},     {0, 0, 0, 0},   {50, 0, 1, 0.5f}, {100, 1, 1, 0},
        {150, 1, 2, 0.25f}, {300, 2, 2, 0}, {1000, 2, 2, 0},  {99.5f, 0, 1, 0.995f},
    };
    for (const SpanCase &c : cases) {
        ife_KeySpan s{};
        ASSERT_TRUE(ife_FindKeys(t.layer, c.frm, &s));
        EXPECT_EQ(s.lower, c.lower) << "at " << c.frm;
        EXPECT_EQ(s.higher, c.higher) << "at " << c.frm;
        EXPECT_NEAR(s.ipvalue, c.ipvalue, 1e-5) << "at " << c.frm;
    }
}

TEST(IfeKeySearch, SharedTimeStaysFinite)
{
    // At the shared time the lower key is the later one and the higher the
    // earlier one: a zero distance that must not divide.
    TestLayer t{"0 0", "100 10", "100 20", "200 30"};
    ife_KeySpan s{};
    ASSERT_TRUE(ife_FindKeys(t.layer, 100.0f, &s));
    EXPECT_EQ(s.lower, 2);
    EXPECT_EQ(s.higher, 1);
    EXPECT_EQ(s.ipvalue, 0.0f);
    ife_LayerState st{};
    ASSERT_TRUE(ife_Evaluate(t.layer, 100.0f, &st));
    EXPECT_TRUE(std::isfinite(st.X));
    EXPECT_FLOAT_EQ(st.X, 20.0f);
}

TEST(IfeKeySearch, NoKeysReadsNothing)
{
    IFE_LAYER layer{};
    layer.KEYS = 3; // a count without an array must not be followed
    ife_KeySpan s{};
    EXPECT_FALSE(ife_FindKeys(layer, 5.0f, &s));
    layer.KEYS = 0;
    ife_LayerState st{};
    EXPECT_FALSE(ife_Evaluate(layer, 5.0f, &st));
}

TEST(IfeEvaluate, CurveComesFromEarlierKey)
{
    TestLayer t{"0 0 0 1 0 10 20 0 0 0 0", "100 100 50 0 90 30 40 255 255 255 255"};
    ife_LayerState s{};
    ASSERT_TRUE(ife_Evaluate(t.layer, 50.0f, &s));
    const float k = std::sin(static_cast<float>(M_PI) / 4.0f);
    EXPECT_NEAR(s.X, 100.0f * k, 1e-3);
    EXPECT_NEAR(s.Y, 50.0f * k, 1e-3);
    EXPECT_NEAR(s.ANGLE, 90.0f * k, 1e-3);
    EXPECT_NEAR(s.WIDTH, 10.0f + 20.0f * k, 1e-3);
    EXPECT_NEAR(s.HEIGHT, 20.0f + 20.0f * k, 1e-3);
    EXPECT_NEAR(s.R, k, 1e-5); // colours come out on a 0..1 scale
    EXPECT_NEAR(s.A, k, 1e-5);
}

TEST(IfeEvaluate, OneKeyHoldsAtEveryTime)
{
    TestLayer t{"500 10 20 2 30 40 50 51 102 153 204"};
    for (float frm : {-1e6f, 0.0f, 500.0f, 1e6f}) {
        ife_LayerState s{};
        ASSERT_TRUE(ife_Evaluate(t.layer, frm, &s));
        EXPECT_FLOAT_EQ(s.X, 10);
        EXPECT_FLOAT_EQ(s.Y, 20);
        EXPECT_FLOAT_EQ(s.ANGLE, 30);
        EXPECT_FLOAT_EQ(s.R, 0.2f);
        EXPECT_FLOAT_EQ(s.A, 0.8f);
    }
}

TEST(IfeTextureNames, SpecialNamesAndOrientation)
{
    for (int i = 0; i < 8; i++)
        IFE_BUFFERS[i] = 100 + i;
    PLN_FRAME_BUFFER_TEXTURE = 77;
    PLN_GLOW_TEXTURE = 88;
    struct Case {
        const char *name;
        bool special;
        int32_t texture;
        bool upright;
    } cases[] = {
        {"white.tga", true, 0, false},  {"RT", true, 77, true},         {"GLOW", true, 88, false},
        {"BUF0.JPG", true, 100, true},  {"BUF1.JPG", true, 101, false}, {"BUF2.JPG", true, 102, true},
        {"BUF7.JPG", true, 107, false}, {"BUF8.JPG", true, 0, false},   {"BUF9.JPG", true, 0, false},
        {"BUF0.JPGX", true, 0, false},  {"BUF", true, 0, false},        {"BUFFER.png", true, 0, false},
        {"buf0.jpg", false, 0, false},  {"White.tga", false, 0, false}, {"rt", false, 0, false},
        {"a.tga", false, 0, false},     {"", false, 0, false},
    };
    for (const Case &c : cases) {
        int32_t tex = -1;
        EXPECT_EQ(ife_SpecialTexture(c.name, &tex), c.special) << c.name;
        if (c.special) {
            EXPECT_EQ(tex, c.texture) << c.name;
        }
        EXPECT_EQ(ife_Upright(c.name), c.upright) << c.name;
    }
    for (int i = 0; i < 8; i++)
        IFE_BUFFERS[i] = 0;
    PLN_FRAME_BUFFER_TEXTURE = PLN_GLOW_TEXTURE = 0;
}

} // namespace
