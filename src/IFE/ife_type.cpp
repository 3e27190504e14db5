// Text rules of the layer animation format (values, fields, numbers, key
// lines) and the key evaluation. No GL and no file access here, so the rules
// can be checked on their own.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "ife_local.h"

// Turns text fields into numbers and animation keys, then works out what a layer looks like at a
// given frame. VS cuts one blank-separated field out of a line, VV converts it through
// ife_ParseFloat, and ife_ParseKey fills a key from eleven such fields. ife_Evaluate asks
// ife_FindKeys for the two keys around the frame and blends them with INTERPOLATELINEAR. Two
// further functions match texture names.
static bool ife_IsSpace(char c)
{
    // Without the cast, bytes from 128 up would be negative where char is signed and so count as
    // blanks: 0xE9 would be -23.
    return static_cast<unsigned char>(c) <= 32;
}
static bool ife_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string ife_Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && ife_IsSpace(s[b]))
        b++;
    while (e > b && ife_IsSpace(s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

// Accepts an optional sign and digits only, with no blanks around them; on failure *out keeps its
// old value.
bool ife_ParseInt(const std::string &s, int32_t *out)
{
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = (s[i++] == '-');
    if (i == s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); i++) {
        if (!ife_IsDigit(s[i]))
            return false;
        v = v * 10 + (s[i] - '0');
        // One past the maximum is let through so that -2147483648 can still be negated below;
        // stopping here also keeps v from overflowing on long digit strings.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (neg)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ife_ParseFloat(const std::string &s, float *out)
{
    size_t i = 0, n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t'))
        i++;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        neg = (s[i++] == '-');
    // The number starts after the sign because from_chars does not accept a plus; the sign is put
    // back at the end.
    const size_t start = i;
    size_t digits = 0;
    while (i < n && ife_IsDigit(s[i]))
        i++, digits++;
    if (i < n && s[i] == '.') {
        i++;
        while (i < n && ife_IsDigit(s[i]))
            i++, digits++;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            i++;
        size_t edigits = 0;
        while (i < n && ife_IsDigit(s[i]))
            i++, edigits++;
        if (edigits == 0)
            return false;
    }
    if (i != n)
        return false;
    // The syntax is checked above; from_chars does the locale-free conversion.
    // A value beyond the range of a single, or below that of a double, gives 0.
    double v = 0.0;
    auto r = std::from_chars(s.data() + start, s.data() + n, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + n || std::fabs(v) > std::numeric_limits<float>::max()) {
        return false;
    }
    *out = static_cast<float>(neg ? -v : v);
    return true;
}

// Fields count from 1. Two blanks in a row enclose an empty field, so they shift the numbering of
// what follows.
std::string VS(const std::string &S, int32_t II)
{
    if (II < 1)
        return std::string();
    // Field 1 ends at the first blank from the second character on; every
    // later field starts right after the blank that ended the one before.
    size_t start = 0;
    // Starting at the second character makes a leading blank part of field 1: " 12 34" gives "12"
    // and then "34".
    size_t scan = 1;
    for (int32_t field = 1;; field++) {
        size_t end = S.size();
        for (size_t p = scan; p < S.size(); p++) {
            if (S[p] == ' ') {
                end = p;
                break;
            }
        }
        if (field == II)
            return ife_Trim(S.substr(start, end - start));
        if (end >= S.size())
            return std::string();
        start = end + 1;
        scan = start;
    }
}

// A missing or malformed field reads as 0, so a short key line leaves its remaining values at 0.
float VV(const std::string &S, int32_t II)
{
    float v = 0.0f;
    return ife_ParseFloat(VS(S, II), &v) ? v : 0.0f;
}

// Nearest integer, halves to the even neighbour.
static double ife_RoundEven(double v)
{
    double f = std::floor(v);
    double d = v - f;
    // 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3 and goes up to 4.
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0))
        f += 1.0;
    return f;
}

void ife_ParseKey(const std::string &line, IFE_KEYS *key)
{
    // TIME saturates at the 32-bit range; INTERPOLATION keeps the low byte of
    // the rounded value (360 gives 104, -1 gives 255).
    double t = ife_RoundEven(VV(line, 1));
    // The clamp is done in double, since casting an out-of-range value to int32_t is undefined.
    if (t > std::numeric_limits<int32_t>::max())
        t = std::numeric_limits<int32_t>::max();
    if (t < std::numeric_limits<int32_t>::min())
        t = std::numeric_limits<int32_t>::min();
    key->TIME = static_cast<int32_t>(t);
    key->X = VV(line, 2);
    key->Y = VV(line, 3);
    double c = ife_RoundEven(VV(line, 4));
    // The bound lies just under 2^63, so the cast to int64_t stays in range; larger magnitudes
    // give 0.
    key->INTERPOLATION =
        std::fabs(c) < 9.2e18 ? static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(c)) & 0xFF) : 0;
    key->ANGLE = VV(line, 5);
    key->WIDTH = VV(line, 6);
    key->HEIGHT = VV(line, 7);
    key->R = VV(line, 8);
    key->G = VV(line, 9);
    key->B = VV(line, 10);
    key->A = VV(line, 11);
}

// VALUE runs from 0 at MIN to 1 at MAX. Halfway from 0 to 100, type 1 gives about 70.7 (quick
// start, slow end), type 2 about 29.3 (slow start, quick end), and any other type 50.
float INTERPOLATELINEAR(float MIN, float MAX, float VALUE, uint8_t TYPEI)
{
    const double quarter = M_PI / 2.0;
    double k;
    switch (TYPEI) {
        case 1: k = std::sin(VALUE * quarter); break;
        case 2: k = 1.0 - std::sin(VALUE * quarter + quarter); break;
        default: k = VALUE; break;
    }
    return static_cast<float>(MIN + (static_cast<double>(MAX) - MIN) * k);
}

// Expects keys in ascending TIME. With times 0, 10 and 20, frame 15 gives keys 1 and 2 and an
// ipvalue of 0.5.
bool ife_FindKeys(const IFE_LAYER &layer, float frm, ife_KeySpan *span)
{
    if (layer.KEYS <= 0 || layer.KEY == nullptr)
        return false;
    const int32_t n = layer.KEYS;
    // These defaults hold the ends: before the first key both indices become 0, after the last
    // both become n - 1.
    int32_t lower = 0, higher = n - 1;
    for (int32_t i = 0; i < n; i++)
        if (layer.KEY[i].TIME <= static_cast<double>(frm))
            lower = i;
    // Scanning downwards leaves the first key at or after frm. With times 0, 10, 10, 20 and frame
    // 10, higher is 1 and lower is 2, so the later duplicate is shown.
    for (int32_t i = n - 1; i >= 0; i--)
        if (layer.KEY[i].TIME >= static_cast<double>(frm))
            higher = i;
    span->lower = lower;
    span->higher = higher;
    // Keys that share a time give a distance of 0: such a span has no inside,
    // so it shows the lower key instead of dividing by zero.
    const int64_t distance = static_cast<int64_t>(layer.KEY[higher].TIME) - layer.KEY[lower].TIME;
    if (lower == higher || distance == 0)
        span->ipvalue = 0.0f;
    else
        span->ipvalue = static_cast<float>((static_cast<double>(frm) - layer.KEY[lower].TIME) / distance);
    return true;
}

bool ife_Evaluate(const IFE_LAYER &layer, float frm, ife_LayerState *state)
{
    ife_KeySpan span;
    if (!ife_FindKeys(layer, frm, &span))
        return false;
    const IFE_KEYS &a = layer.KEY[span.lower];
    const IFE_KEYS &b = layer.KEY[span.higher];
    // The key that opens the span chooses the curve for all nine values; the closing key's own
    // curve applies from there on.
    const uint8_t curve = a.INTERPOLATION;
    const float v = span.ipvalue;
    // Angles blend as plain numbers with no wrap: 350 to 10 passes through 180.
    state->ANGLE = INTERPOLATELINEAR(a.ANGLE, b.ANGLE, v, curve);
    state->X = INTERPOLATELINEAR(a.X, b.X, v, curve);
    state->Y = INTERPOLATELINEAR(a.Y, b.Y, v, curve);
    state->WIDTH = INTERPOLATELINEAR(a.WIDTH, b.WIDTH, v, curve);
    state->HEIGHT = INTERPOLATELINEAR(a.HEIGHT, b.HEIGHT, v, curve);
    // Key colours are on a 0 to 255 scale; the state holds them as 0 to 1.
    state->R = INTERPOLATELINEAR(a.R, b.R, v, curve) / 255.0f;
    state->G = INTERPOLATELINEAR(a.G, b.G, v, curve) / 255.0f;
    state->B = INTERPOLATELINEAR(a.B, b.B, v, curve) / 255.0f;
    state->A = INTERPOLATELINEAR(a.A, b.A, v, curve) / 255.0f;
    return true;
}

bool ife_Upright(const std::string &texturename)
{
    return texturename == "RT" || texturename == "BUF0.JPG" || texturename == "BUF2.JPG";
}

// Returns true when the name is settled here, even if the texture is 0; on false *texture is left
// untouched.
bool ife_SpecialTexture(const std::string &texturename, int32_t *texture)
{
    if (texturename == "white.tga") {
        *texture = 0;
        return true;
    }
    if (texturename == "RT") {
        *texture = PLN_FRAME_BUFFER_TEXTURE;
        return true;
    }
    if (texturename == "GLOW") {
        *texture = PLN_GLOW_TEXTURE;
        return true;
    }
    if (texturename.compare(0, 3, "BUF") == 0) {
        *texture = 0;
        // The length test comes first so that the index is read only from a full name: "BUF3.JPG"
        // picks IFE_BUFFERS[3], while other names starting with BUF keep 0.
        if (texturename.size() == 8 && texturename[3] >= '0' && texturename[3] <= '7' &&
            texturename.compare(4, 4, ".JPG") == 0)
            *texture = IFE_BUFFERS[texturename[3] - '0'];
        return true;
    }
    return false;
}
