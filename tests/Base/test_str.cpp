// String helpers, lists, phrase tables and character-set conversion.
#include "test_core_support.h"

#include <cstring>

using namespace coretest;

namespace {

// One row of the in-place edit table. The function pointer takes just the text, so an edit that
// needs more arguments is put behind a one-argument wrapper before it can appear here.
struct EditCase {
    const char *what;
    char *(*fn)(char *);
    const char *in;
    const char *out;
};

char *SwapCommaSemicolon(char *s)
{
    return SYS_StrSwap(s, ',', ';');
}
char *SwapCommaEnd(char *s)
{
    // A replacement of 0 writes a terminator over the first comma, so "ab,c,d" reads back as "ab"
    // and the rest is no longer part of the string.
    return SYS_StrSwap(s, ',', 0);
}

TEST(Strings, InPlaceEdits)
{
    const EditCase cases[] = {
        {"trim left", SYS_TrimLeft, "  a b  ", "a b  "},
        {"trim left keeps tabs", SYS_TrimLeft, "\t a", "\t a"},
        {"trim", SYS_Trim, "  a b  ", "a b"},
        {"trim all blanks", SYS_Trim, "    ", ""},
        {"trim keeps tabs", SYS_Trim, " \ta\t ", "\ta\t"},
        {"swap", SwapCommaSemicolon, "a,b,,c", "a;b;;c"},
        {"swap with 0 cuts", SwapCommaEnd, "ab,c,d", "ab"},
        {"lower", SYS_StrLwr, "AbC-1\xC4Z", "abc-1\xC4z"},
        {"upper", SYS_StrUpr, "aBc-1\xE4z", "ABC-1\xE4Z"},
    };
    for (const EditCase &c : cases) {
        // The row's text is a string literal and must not be written to, so each edit works on a
        // copy. strcpy does not check the length, which limits a row to 63 characters plus the
        // terminator.
        char buf[64];
        strcpy(buf, c.in);
        // The result must be the buffer's own address. Trimming on the left therefore moves the
        // text down to the start of the buffer instead of returning a pointer past the blanks.
        EXPECT_EQ(c.fn(buf), buf) << c.what;
        EXPECT_STREQ(buf, c.out) << c.what;
        EXPECT_EQ(c.fn(nullptr), nullptr) << c.what;
    }
}

TEST(Strings, ItemsAndFields)
{
    // The count is of separators, not of fields: "a=b=c" gives 2, which is also the index of its
    // last field.
    EXPECT_EQ(SYS_Items("a=b=c", '='), 2);
    EXPECT_EQ(SYS_Items("", '='), 0);
    EXPECT_EQ(SYS_Items(nullptr, '='), 0);

    // Fields count from 0 and neighbouring separators are not merged, so "x==y" has an empty field
    // 1 and "y" as field 2. An index past the end or below zero gives an empty string, while a
    // text without the separator is field 0 as a whole.
    struct {
        const char *s;
        char c;
        int n;
        const char *field;
    } cuts[] = {
        {"a=b=c", '=', 0, "a"}, {"a=b=c", '=', 1, "b"}, {"a=b=c", '=', 2, "c"},
        {"a=b=c", '=', 3, ""},  {"=x", '=', 0, ""},     {"x==y", '=', 1, ""},
        {"x==y", '=', 2, "y"},  {"abc", '=', 0, "abc"}, {"a=b", '=', -1, ""},
    };
    for (auto &c : cuts) {
        // The buffer starts with other text so that an expected empty field has to be written. A
        // call that left the buffer alone would show "junk".
        char out[32] = "junk";
        EXPECT_EQ(SYS_Cut(c.s, out, c.c, c.n), out);
        EXPECT_STREQ(out, c.field) << c.s << " field " << c.n;
    }
    // Here the opposite holds: a null source or a zero separator leaves the output untouched, so a
    // caller must not expect an empty string from these calls.
    char out[8] = "keep";
    SYS_Cut(nullptr, out, '=', 0);
    EXPECT_STREQ(out, "keep");
    SYS_Cut("a=b", out, 0, 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(SYS_Cut("a=b", nullptr, '=', 0), nullptr);

    EXPECT_EQ(SYS_Cuti("10;-5;2.5", ';', 1), -5);
    // The integer form stops at the decimal point, so 2.5 becomes 2, while SYS_Cutf on the same
    // field keeps the fraction.
    EXPECT_EQ(SYS_Cuti("10;-5;2.5", ';', 2), 2);
    // This is the largest 32-bit unsigned value. It does not fit a signed int, so the unsigned
    // form needs a conversion of its own.
    EXPECT_EQ(SYS_Cutu("1;4294967295", ';', 1), 4294967295u);
    EXPECT_FLOAT_EQ(SYS_Cutf("10;-5;2.5", ';', 2), 2.5f);
    // Field 7 does not exist, and the result is 0. A caller cannot tell that from a field that
    // really holds 0.
    EXPECT_EQ(SYS_Cuti("10;-5", ';', 7), 0);
    EXPECT_EQ(SYS_Cuti(nullptr, ';', 0), 0);
    EXPECT_EQ(SYS_Cutu(nullptr, ';', 0), 0u);
    EXPECT_EQ(SYS_Cutf(nullptr, ';', 0), 0.0f);
}

TEST(Strings, UriEscaping)
{
    // Letters, digits and the dot pass through, and the other characters become a percent sign
    // with two upper-case hex digits. This is stricter than usual URI rules, as '-', '_' and '~'
    // are escaped too.
    struct {
        const char *in;
        const char *escaped;
    } cases[] = {
        {" ", "%20"}, {"\xE9", "%E9"}, {"a.Z9", "a.Z9"}, {"-_~/", "%2D%5F%7E%2F"}, {"", ""}, {"%", "%25"},
    };
    for (auto &c : cases) {
        char out[64];
        EXPECT_STREQ(SYS_Str2Uri(c.in, out), c.escaped);
        char back[64];
        EXPECT_STREQ(SYS_Uri2Str(out, back), c.in);
    }
    char out[16];
    EXPECT_STREQ(SYS_Uri2Str("%41", out), "A");
    EXPECT_STREQ(SYS_Uri2Str("100%", out), "100%") << "a cut-off escape is copied";
    EXPECT_STREQ(SYS_Uri2Str("%4", out), "%4");
    EXPECT_STREQ(SYS_Uri2Str("%zz", out), "%zz");

    // Every byte survives the round trip.
    char all[256];
    // Counting starts at 1 because a zero byte would end the string. Byte i goes to index i - 1,
    // so 255 lands at index 254 and the terminator takes the last place.
    for (int i = 1; i < 256; i++)
        all[i - 1] = static_cast<char>(i);
    all[255] = 0;
    // An escape takes three characters, so 255 bytes need at most 765 plus one for the terminator.
    std::vector<char> esc(3 * 255 + 1), back(256);
    SYS_Str2Uri(all, esc.data());
    // The 63 characters that pass through (two alphabets, ten digits and the dot) take one place
    // instead of three, so the length is 765 - 126 = 639.
    EXPECT_EQ(strlen(esc.data()), 3u * 255 - 2u * (26 + 26 + 10 + 1));
    SYS_Uri2Str(esc.data(), back.data());
    EXPECT_STREQ(back.data(), all);
}

TEST(Strings, Replace)
{
    struct {
        const char *s, *pattern, *replacement, *result;
    } cases[] = {
        {"aaa", "a", "bb", "bbbbbb"}, {"abcabc", "bc", "", "aa"}, {"hello", "xyz", "q", "hello"},
        {"aaaa", "aa", "a", "aa"},    {"", "a", "b", ""},
    };
    // The search goes on behind the replaced text and does not look at the replacement again:
    // "aaaa" with "aa" turned into "a" gives "aa", not "a". The result is a new block that the
    // caller has to give back with SYS_MemFree, even when nothing matched.
    for (auto &c : cases) {
        char *r = SYS_StrRep(c.s, c.pattern, c.replacement);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.result);
        EXPECT_EQ(SYS_MemSize(r), static_cast<long>(strlen(c.result)) + 1) << "a tracked block of the text's size";
        SYS_MemFree(r);
    }
    EXPECT_EQ(SYS_StrRep(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_StrRep("a", nullptr, "b"), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_StrRep("a", "a", nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_StrRep("a", "", "b"), nullptr) << "an empty pattern would never end";
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

// --- lists -------------------------------------------------------------------

std::string Walk(SYS_List_t *l)
{
    // Collects one character per node in forward order and checks the back links on the way. The
    // data of each node must point to a char. An empty list gives an empty string.
    std::string s;
    SYS_List_t *prev = nullptr;
    // The previous pointer starts as null because the head must have no back link, and it takes
    // the current node before the loop moves on.
    for (; l; prev = l, l = l->next) {
        EXPECT_EQ(l->prev, prev) << "back links match";
        s += *static_cast<char *>(l->data);
    }
    return s;
}

TEST(Lists, AddAndDelete)
{
    char a = 'a', b = 'b', c = 'c', d = 'd', x = 'x';
    // A null list is the way to start a new one. Adding and deleting return the head, which
    // changes when a node goes in front or the head is removed, so the result has to be stored
    // each time.
    SYS_List_t *l = SYS_ListAddLast(nullptr, &b);
    ASSERT_NE(l, nullptr);
    l = SYS_ListAddLast(l, &c);
    l = SYS_ListAddFirst(l, &a);
    l = SYS_ListAddLast(l, &d);
    EXPECT_EQ(Walk(l), "abcd");

    l = SYS_ListDelItem(l, &x); // not in the list
    EXPECT_EQ(Walk(l), "abcd");
    l = SYS_ListDelItem(l, &c); // middle
    EXPECT_EQ(Walk(l), "abd");
    l = SYS_ListDelItem(l, &a); // head
    EXPECT_EQ(Walk(l), "bd");
    l = SYS_ListDelItem(l, &d); // tail
    EXPECT_EQ(Walk(l), "b");
    // A null result means an empty list here but a failure for bad arguments. Clearing the error
    // first lets the check for 0 tell the two apart.
    errClear();
    l = SYS_ListDelItem(l, &b); // last one
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(errGetLastError(), 0);

    l = SYS_ListAddFirst(nullptr, &a);
    l = SYS_ListAddFirst(l, &a); // the same data twice: the first node goes
    l = SYS_ListAddLast(l, &b);
    l = SYS_ListDelItem(l, &a);
    EXPECT_EQ(Walk(l), "ab");
    // The items are local variables, so removing the list may release its nodes but not the data
    // they point to.
    EXPECT_EQ(SYS_ListRemove(l), 0);
}

TEST(Lists, BadArguments)
{
    char a = 'a';
    EXPECT_EQ(SYS_ListAddFirst(nullptr, nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_ListAddLast(nullptr, nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_ListDelItem(nullptr, &a), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    SYS_List_t *l = SYS_ListAddFirst(nullptr, &a);
    // The null result is not stored in l, because the list still exists and the pointer is needed
    // to remove it below.
    EXPECT_EQ(SYS_ListDelItem(l, nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_ListRemove(l), 0);
    EXPECT_EQ(SYS_ListRemove(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

// --- phrases -----------------------------------------------------------------

// A phrase file next to the test program (where SYS_LangSetFile looks).
struct PhraseFile {
    std::string name, path;
    explicit PhraseFile(const std::string &text)
    {
        // readlink adds no terminator, so one byte is held back and the zero is placed behind the
        // n bytes it reports.
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        exe[n > 0 ? n : 0] = 0;
        // The process id keeps test programs that run at the same time from overwriting each
        // other's phrase file.
        name = "qvtest-phrases-" + std::to_string(getpid()) + ".lng";
        // The text before the last slash is the program's directory. The bare name goes to
        // SYS_LangSetFile, and the full path serves for writing and deleting.
        path = std::string(exe, strrchr(exe, '/') - exe) + "/" + name;
        WriteFile(path, text);
    }
    ~PhraseFile() { unlink(path.c_str()); }
};

TEST(Phrases, LookUpByKey)
{
    // The text mixes a comment line, an empty line, blanks around the equals sign, a comment after
    // a value, an empty value and a repeated key.
    PhraseFile file("# phrases of the setup dialog\n"
                    "\n"
                    "   start = \"Start the show\"\n"
                    "quit=\"Quit\" # comment\n"
                    "empty = \"\"\n"
                    "start = \"second definition\"\n");
    SYS_List_t *t = SYS_LangSetFile(file.name.c_str());
    ASSERT_NE(t, nullptr);
    int n = 0;
    for (SYS_List_t *l = t; l; l = l->next)
        n++;
    // The comment and empty lines give no record, and the repeated key is kept as a record of its
    // own: start, quit, empty and start again.
    EXPECT_EQ(n, 4);
    auto *first = static_cast<SYS_Lang_t *>(t->data);
    EXPECT_STREQ(first->id, "start");
    EXPECT_STREQ(first->value, "Start the show");
    EXPECT_EQ(first->crc, 0x9F79558Fu) << "zlib CRC-32 of \"start\"";

    EXPECT_STREQ(SYS_LangGetPhrase(t, "start"), "Start the show") << "the first record wins";
    EXPECT_STREQ(SYS_LangGetPhrase(t, "quit"), "Quit");
    EXPECT_STREQ(SYS_LangGetPhrase(t, "empty"), "");
    const char *unknown = "no such phrase";
    // This compares addresses, not text. An unknown phrase returns the caller's own pointer, so
    // the key must live as long as the result is used.
    EXPECT_EQ(SYS_LangGetPhrase(t, unknown), unknown) << "unknown phrases come back unchanged";
    EXPECT_EQ(SYS_LangGetPhrase(nullptr, "x"), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_LangGetPhrase(t, nullptr), nullptr);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(SYS_LangDestroy(t), 0);
}

TEST(Phrases, MissingFileAndLogLines)
{
    ScratchDir dir;
    PhraseFile file("hello = \"Hallo\"\n");
    ASSERT_EQ(RunInChild(dir.path,
                         [&] {
                             // The settings are ended and set up again with -v before the debug
                             // log starts, and the phrase calls come last so that their lines
                             // reach the log. The return codes tell which step failed.
                             SYS_CfgDone();
                             Args args({"-v"});
                             SYS_CfgInit(args.argc(), args.argv());
                             SYS_DbgInit();
                             SYS_List_t *none = SYS_LangSetFile("qvtest-no-such-phrases.lng");
                             if (none || errGetLastError() != ERRFILENOTFOUND)
                                 return 1;
                             SYS_List_t *t = SYS_LangSetFile(file.name.c_str());
                             if (!t)
                                 return 2;
                             // The result does not matter here; the call is made for the "unknown
                             // phrase" line that is looked for in the log.
                             SYS_LangGetPhrase(t, "goodbye");
                             SYS_LangDestroy(t);
                             return 0;
                         }),
              0);
    std::string log = ReadFile(dir / "debug.log");
    EXPECT_NE(log.find("[lang][lang.cpp:"), std::string::npos);
    EXPECT_NE(log.find("qvtest-no-such-phrases.lng...\n"), std::string::npos);
    EXPECT_NE(log.find(":SYS_LangSetFile()] ...not found.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":SYS_LangSetFile()] ...added 1 items.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":SYS_LangGetPhrase()] unknown phrase: 'goodbye'\n"), std::string::npos) << log;
}

// --- character sets ------------------------------------------------------------

TEST(Charsets, TablesMapToUnicode)
{
    // Each row gives the number of the ISO 8859 part, one byte and its code point. The byte 0xA1
    // recurs with different results, such as 0x0104 in part 2 and 0x201D in part 13, so the number
    // must really choose the table.
    struct {
        int from;
        unsigned char byte;
        uint32_t ucs;
    } cases[] = {
        {1, 0xE9, 0x00E9},  {1, 0x41, 0x0041},  {2, 0xA1, 0x0104},  {4, 0xA1, 0x0104},
        {5, 0xB0, 0x0410},  {9, 0xF0, 0x011F},  {10, 0xA1, 0x0104}, {13, 0xA1, 0x201D},
        {14, 0xA1, 0x1E02}, {15, 0xA4, 0x20AC}, {15, 0xBD, 0x0153}, {1, 0x80, 0x0080},
    };
    for (auto &c : cases) {
        SCOPED_TRACE("ISO 8859-" + std::to_string(c.from) + " byte " + std::to_string(c.byte));
        unsigned char out2[2], out4[4];
        // The size is passed both ways: the room in bytes on entry and the bytes written on
        // return.
        int size2 = 2, size4 = 4;
        ASSERT_EQ(SYS_IConvToUCS(c.from, ICONV_UCS2, &c.byte, 1, out2, &size2), 0);
        EXPECT_EQ(size2, 2);
        // The high byte comes first whatever the machine's own order is, so 0x20AC is stored as
        // 0x20, 0xAC.
        EXPECT_EQ(out2[0], (c.ucs >> 8) & 0xFF);
        EXPECT_EQ(out2[1], c.ucs & 0xFF);
        ASSERT_EQ(SYS_IConvToUCS(c.from, ICONV_UCS4, &c.byte, 1, out4, &size4), 0);
        EXPECT_EQ(size4, 4);
        // The bytes are widened before the shift. An unsigned char would be promoted to a signed
        // int, and a top byte of 0x80 or more would run into its sign bit.
        EXPECT_EQ(static_cast<uint32_t>(out4[0]) << 24 | static_cast<uint32_t>(out4[1]) << 16 |
                      static_cast<uint32_t>(out4[2]) << 8 | out4[3],
                  c.ucs);
    }
}

TEST(Charsets, TextAndErrors)
{
    const unsigned char text[] = {'P', 'r', 'e', 'i', 's', ' ', 0xA4};
    unsigned char out[32];
    // The fill value does not occur in the expected text, so the byte behind the 14 written ones
    // shows whether the conversion went too far.
    memset(out, 0xEE, sizeof(out));
    int size = sizeof(out);
    ASSERT_EQ(SYS_IConvToUCS(15, ICONV_UCS2, text, 7, out, &size), 0);
    EXPECT_EQ(size, 14);
    const unsigned char expected[] = {0, 'P', 0, 'r', 0, 'e', 0, 'i', 0, 's', 0, ' ', 0x20, 0xAC};
    EXPECT_EQ(memcmp(out, expected, 14), 0);
    EXPECT_EQ(out[14], 0xEE) << "nothing written past the text";

    // Parts 3, 0 and 16 are refused as sources and 32 as a target. The size is set again for each
    // pair because the call may change it.
    for (auto pair : {std::pair<int, int>{3, ICONV_UCS2}, {15, 32}, {0, ICONV_UCS4}, {16, ICONV_UCS2}}) {
        size = sizeof(out);
        EXPECT_EQ(SYS_IConvToUCS(pair.first, pair.second, text, 7, out, &size), -1);
        EXPECT_EQ(errGetLastError(), ERRNOHANDLER);
    }

    // Not enough room: nothing is written and the needed size comes back.
    memset(out, 0xEE, sizeof(out));
    // Seven characters of four bytes need 28, so 10 is too little. A caller can use the returned
    // size to get a larger buffer and try again.
    size = 10;
    EXPECT_EQ(SYS_IConvToUCS(1, ICONV_UCS4, text, 7, out, &size), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(size, 28);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(SYS_IConvToUCS(1, ICONV_UCS2, text, 7, out, nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    // No input needs no room, so a size of 0 is enough here and does not count as a buffer that is
    // too small.
    size = 0;
    EXPECT_EQ(SYS_IConvToUCS(1, ICONV_UCS2, text, 0, out, &size), 0) << "empty input";
    EXPECT_EQ(size, 0);
}

} // namespace
