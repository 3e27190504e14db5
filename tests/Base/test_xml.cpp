// XML reader: the callback sequence for the dialect's constructs, attribute
// rules, malformed input, and input from a file or a pack.
#include "test_file_support.h"

namespace {

// Every callback appends one line describing itself.
struct Recorder {
    std::vector<std::string> events;

    static Recorder *of(SYS_XML_t *xml) { return static_cast<Recorder *>(xml->param); }
    static std::string attrs(int num, char **names, char **values)
    {
        std::string s;
        for (int i = 0; i < num; i++)
            s += std::string(i ? "," : "") + names[i] + "=" + values[i];
        return s;
    }
    static int open(SYS_XML_t *xml, const char *name, int num, char **a, char **v)
    {
        of(xml)->events.push_back("open " + std::string(name) + " [" + attrs(num, a, v) + "]");
        return 0;
    }
    static int value(SYS_XML_t *xml, const char *name, int num, char **a, char **v, const char *text)
    {
        of(xml)->events.push_back("value " + std::string(name) + " [" + attrs(num, a, v) + "] |" + text + "|");
        return 0;
    }
    static int close(SYS_XML_t *xml, const char *name)
    {
        of(xml)->events.push_back("close " + std::string(name));
        return 0;
    }
};

std::vector<std::string> parse(const std::string &input)
{
    Recorder rec;
    SYS_XML_t *xml = SYS_XMLOpen(0, input.c_str());
    EXPECT_NE(nullptr, xml);
    if (!xml)
        return {};
    EXPECT_EQ(0, SYS_XMLSetCB(xml, Recorder::open, Recorder::value, Recorder::close, &rec));
    EXPECT_EQ(0, SYS_XMLParse(xml));
    EXPECT_EQ(0, SYS_XMLClose(xml));
    return rec.events;
}

struct XmlCase {
    const char *what;
    std::string input;
    std::vector<std::string> events;
};

const XmlCase cases[] = {
    {"empty element with two attributes", "<button x=\"10\" y=\"20\"/>", {"open button [x=10,y=20]", "close button"}},
    {"child after a line feed and indentation",
     "<dialog>\n  <item/>\n</dialog>",
     {"open dialog []", "value dialog [] |\n  |", "open item []", "close item", "close dialog"}},
    {"declaration skipped, comment reported",
     "<?xml version=\"1.0\"?><!-- note --><a>t</a>",
     {"open !-- []", "value !-- [] ||", "open a []", "value a [] |t|", "close a"}},
    {"entities stay as they are",
     "<t v=\"a &amp; b &lt;\">x &gt; y</t>",
     {"open t [v=a &amp; b &lt;]", "value t [v=a &amp; b &lt;] |x &gt; y|", "close t"}},
    {"deep indentation before a closing tag",
     "<a>\n\t\t\t\t        </a>",
     {"open a []", "value a [] |\n\t\t\t\t        |", "close a"}},
    {"shorter text after a longer one",
     "<a>long text here</a><b>hi</b>",
     {"open a []", "value a [] |long text here|", "close a", "open b []", "value b [] |hi|", "close b"}},
    {"no tag at all", "just some text, no markup", {}},
    {"empty input", "", {}},
    {"tag never closed", "<a>text<b attr=\"1\"", {"open a []", "value a [] |text|"}},
    {"opening tag at the very end", "<a>", {"open a []"}},
    {"attribute names trimmed, line ends and tabs as blanks",
     "<w\n\tname\t=\"v1\"\r\n  other =\"v 2\" >",
     {"open w [name=v1,other=v 2]"}},
    {"a bare word becomes part of the next name", "<w a=\"1\" flag b=\"2\"/>", {"open w [a=1,flag b=2]", "close w"}},
    {"unclosed quote ends the list", "<w a=\"1\" b=\"open/>", {"open w [a=1]", "close w"}},
    {"name without equals ends the list", "<w a=\"1\" lonely/>", {"open w [a=1]", "close w"}},
    {"single quotes are not quotes", "<w a='1' b=\"2\"/>", {"open w [a=2]", "close w"}},
    {"empty value", "<w a=\"\"/>", {"open w [a=]", "close w"}},
    {"closing tag with blanks", "<a></a   >", {"open a []", "value a [] ||", "close a"}},
    {"slash inside a name is left out", "<a/b>", {"open ab []"}},
    {"empty tag", "<>x", {"open  []"}},
};

TEST(XmlParse, CallbackSequences)
{
    for (const XmlCase &c : cases)
        EXPECT_EQ(c.events, parse(c.input)) << c.what;
}

TEST(XmlParse, MissingCallbacksAreSkippedAndParseRepeats)
{
    Recorder rec;
    SYS_XML_t *xml = SYS_XMLOpen(0, "<a k=\"v\">t</a><b/>");
    ASSERT_NE(nullptr, xml);
    ASSERT_EQ(0, SYS_XMLSetCB(xml, nullptr, nullptr, Recorder::close, &rec));
    EXPECT_EQ(0, SYS_XMLParse(xml));
    EXPECT_EQ((std::vector<std::string>{"close a", "close b"}), rec.events);
    rec.events.clear();
    ASSERT_EQ(0, SYS_XMLSetCB(xml, Recorder::open, nullptr, nullptr, &rec));
    EXPECT_EQ(0, SYS_XMLParse(xml)) << "a second parse starts from the beginning";
    EXPECT_EQ((std::vector<std::string>{"open a [k=v]", "open b []"}), rec.events);
    EXPECT_EQ(&rec, xml->param);
    EXPECT_EQ(0, xml->type);
    SYS_XMLClose(xml);
}

TEST(XmlParsingTag, SplitsNameAndAttributesInPlace)
{
    SYS_XML_t *xml = SYS_XMLOpen(0, "");
    ASSERT_NE(nullptr, xml);
    char tag[] = "<label text=\"Hello\" x=\"1\">";
    ASSERT_EQ(0, SYS_XMLParsingTag(xml, tag));
    EXPECT_STREQ("label", tag);
    ASSERT_EQ(2, xml->num);
    EXPECT_STREQ("text", xml->attrs[0]);
    EXPECT_STREQ("Hello", xml->values[0]);
    EXPECT_STREQ("x", xml->attrs[1]);
    EXPECT_STREQ("1", xml->values[1]);
    char tag2[] = "</label>";
    ASSERT_EQ(0, SYS_XMLParsingTag(xml, tag2));
    EXPECT_STREQ("label", tag2);
    EXPECT_EQ(0, xml->num) << "the previous tag's attributes are released";
    SYS_XMLClose(xml);
}

TEST(XmlErrors, NullReaderAndBadArguments)
{
    EXPECT_EQ(nullptr, SYS_XMLOpen(2, "<a/>"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(nullptr, SYS_XMLOpen(0, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_XMLSetCB(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_XMLParse(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_XMLClose(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    char tag[] = "<a>";
    EXPECT_EQ(-1, SYS_XMLParsingTag(nullptr, tag));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(XmlFile, ReadsFromDiskAndFromAPack)
{
    filetest::TempDir dir;
    std::string doc = "<dialog title=\"Setup\">\n<check name=\"vsync\"/>\n</dialog>\n";
    std::vector<std::string> expect = {"open dialog [title=Setup]", "value dialog [title=Setup] |\n|",
                                       "open check [name=vsync]", "close check", "close dialog"};

    std::string disk = dir / "cfg.xml";
    filetest::writeFile(disk, doc);
    std::string packed = filetest::fs::path(dir.path()).filename().string() + "/cfg.xml";
    filetest::writeFile(dir / "x.dat", filetest::makePack({{packed, doc + std::string(2000, ' ')}}).bytes());
    ASSERT_EQ(0, SYS_FilePackOpen((dir / "x.dat").c_str()));

    for (const std::string &name : {disk, packed}) {
        Recorder rec;
        SYS_XML_t *xml = SYS_XMLOpen(1, name.c_str());
        ASSERT_NE(nullptr, xml) << name;
        EXPECT_EQ(1, xml->type);
        EXPECT_STREQ(name.c_str(), xml->name);
        SYS_XMLSetCB(xml, Recorder::open, Recorder::value, Recorder::close, &rec);
        EXPECT_EQ(0, SYS_XMLParse(xml));
        EXPECT_EQ(expect, rec.events) << name;
        SYS_XMLClose(xml);
    }

    // A file whose size the file system does not give is read in pieces.
    SYS_XML_t *proc = SYS_XMLOpen(1, "/proc/self/status");
    ASSERT_NE(nullptr, proc);
    EXPECT_EQ(0u, std::string(proc->buffer).find("Name:"));
    EXPECT_NE(std::string::npos, std::string(proc->buffer).find("\nPid:"));
    SYS_XMLClose(proc);

    filetest::ErrorLog log;
    std::string missing = dir / "missing.xml";
    EXPECT_EQ(nullptr, SYS_XMLOpen(1, missing.c_str()));
    EXPECT_EQ(ERRNOHANDLER, errGetLastError()) << "the file layer's code";
    ASSERT_EQ(1u, filetest::ErrorLog::calls().size());
    EXPECT_EQ(missing, filetest::ErrorLog::calls()[0].second);
}

} // namespace
