// Small string helpers: in-place edits, field extraction, URL escaping and
// pattern replacement. In-place functions return their argument; a null
// string comes back as null.
#include "base_core.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Strips only the space character; tabs and line ends stay.
char *SYS_TrimLeft(char *s)
{
    if (!s)
        return s;
    size_t n = 0;
    while (s[n] == ' ')
        n++;
    // The ranges overlap, hence memmove. The extra byte carries the terminator along: for "  ab",
    // n is 2 and three bytes move.
    if (n)
        memmove(s, s + n, strlen(s + n) + 1);
    return s;
}

char *SYS_Trim(char *s)
{
    if (!s)
        return s;
    // Trimming the left side first means a string of nothing but spaces is already empty here, so
    // the loop below does not run.
    SYS_TrimLeft(s);
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = 0;
    return s;
}

char *SYS_StrSwap(char *s, char a, char b)
{
    if (!s)
        return s;
    // The length is measured again after each replacement, so B == 0 ends the
    // text at the first A.
    for (size_t i = 0; i < strlen(s); i++)
        if (s[i] == a)
            s[i] = b;
    return s;
}

char *SYS_StrLwr(char *s)
{
    if (!s)
        return s;
    for (char *p = s; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return s;
}

char *SYS_StrUpr(char *s)
{
    if (!s)
        return s;
    for (char *p = s; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return s;
}

// Counts separators, not fields: "a;b;c" gives 2, while its fields are numbered 0 to 2.
int SYS_Items(const char *s, char c)
{
    if (!s)
        return 0;
    int n = 0;
    for (; *s; s++)
        if (*s == c)
            n++;
    return n;
}

// Start and length of field N of S; false when S has fewer fields.
static bool field_span(const char *s, char c, int n, const char **start, size_t *len)
{
    if (n < 0)
        return false;
    const char *p = s;
    // Each pass steps over one separator. An empty field still counts as found: field 1 of "a;;b"
    // has length 0 and returns true.
    for (int i = 0; i < n; i++) {
        p = strchr(p, c);
        if (!p)
            return false;
        p++;
    }
    const char *e = strchr(p, c);
    *start = p;
    *len = e ? static_cast<size_t>(e - p) : strlen(p);
    return true;
}

// OUT must hold the field and its terminator. A missing field gives an empty string, but a null S
// or a zero separator leaves OUT untouched.
char *SYS_Cut(const char *s, char *out, char c, int n)
{
    if (!s || !out || c == 0)
        return out;
    const char *start = s;
    size_t len = 0;
    if (!field_span(s, c, n, &start, &len))
        len = 0;
    // memmove allows OUT to be S itself, so a string can be cut down to one of its fields in
    // place.
    memmove(out, start, len);
    out[len] = 0;
    return out;
}

static std::string field(const char *s, char c, int n)
{
    const char *start = s;
    size_t len = 0;
    if (!s || c == 0 || !field_span(s, c, n, &start, &len))
        return std::string();
    return std::string(start, len);
}

// A missing field or one without leading digits gives 0, so the caller cannot tell it from a real
// 0; "12ab" gives 12.
int SYS_Cuti(const char *s, char c, int n)
{
    if (!s)
        return 0;
    return static_cast<int>(strtol(field(s, c, n).c_str(), nullptr, 10));
}

unsigned int SYS_Cutu(const char *s, char c, int n)
{
    if (!s)
        return 0;
    return static_cast<unsigned int>(strtoul(field(s, c, n).c_str(), nullptr, 10));
}

float SYS_Cutf(const char *s, char c, int n)
{
    if (!s)
        return 0.0f;
    return strtof(field(s, c, n).c_str(), nullptr);
}

// OUT needs up to three bytes per input byte plus the terminator, and must not overlap S, since
// the output can outrun the reading. A space becomes "%20".
char *SYS_Str2Uri(const char *s, char *out)
{
    if (!s || !out)
        return out;
    static const char hex[] = "0123456789ABCDEF";
    char *o = out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        unsigned char ch = *p;
        if (ch == '.' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            *o++ = static_cast<char>(ch);
        } else {
            *o++ = '%';
            *o++ = hex[ch >> 4];
            *o++ = hex[ch & 15];
        }
    }
    *o = 0;
    return out;
}

// Lower-case hex digits are refused, so SYS_Uri2Str copies "%2f" unchanged. The terminator gives
// -1 too, which stops its look-ahead at the end of the text.
static int hexval(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// The output never gets ahead of the input, so OUT may be S.
char *SYS_Uri2Str(const char *s, char *out)
{
    if (!s || !out)
        return out;
    char *o = out;
    for (const char *p = s; *p;) {
        // A "%" needs two digits after it; a cut-off escape is copied as it is
        // instead of reading past the end.
        if (p[0] == '%' && hexval(p[1]) >= 0 && hexval(p[2]) >= 0) {
            *o++ = static_cast<char>(hexval(p[1]) * 16 + hexval(p[2]));
            p += 3;
        } else {
            *o++ = *p++;
        }
    }
    *o = 0;
    return out;
}

// Returns a new block that the caller releases with SYS_MemFree.
char *SYS_StrRep(const char *s, const char *pattern, const char *replacement)
{
    errClear();
    // An empty pattern would match everywhere without advancing P, and the loop would never end.
    if (!s || !pattern || !replacement || !*pattern) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    std::string r;
    size_t plen = strlen(pattern);
    for (const char *p = s; *p;) {
        // Matches are taken from left to right and inserted text is not searched again: "aaa" with
        // "aa" replaced by "b" gives "ba".
        if (strncmp(p, pattern, plen) == 0) {
            r += replacement;
            p += plen;
        } else {
            r += *p++;
        }
    }
    char *out = static_cast<char *>(SYS_MemGet(r.size() + 1, "SYS_StrRep"));
    if (!out) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    memcpy(out, r.c_str(), r.size() + 1);
    return out;
}
