// The qvpack tool, run as a separate process: create/verify/extract round
// trips, determinism, the file layer reading what it writes, and one-line
// errors with exit code 1 for every kind of bad input.
#include "../Base/test_file_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <map>

namespace {

using filetest::readFile;
using filetest::TempDir;
using filetest::writeFile;
namespace fs = std::filesystem;

const std::string TOOL = std::string(QV_BINARY_DIR) + "/qvpack";

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun run(const TempDir &dir, const std::vector<std::string> &args)
{
    std::string cmd = quote(TOOL);
    for (const std::string &a : args)
        cmd += " " + quote(a);
    std::string out = dir / ".stdout", err = dir / ".stderr";
    cmd += " >" + quote(out) + " 2>" + quote(err);
    int status = system(cmd.c_str());
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

int lines(const std::string &s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// A small tree with the kinds of files a show's data has.
std::map<std::string, std::string> sampleTree()
{
    return {
        {"music.ogg", filetest::noise(20000)},
        {"shaders/glow.frag", filetest::sampleText(3000, 2)},
        {"shaders/glow.vert", "void main() {}\n"},
        {"ui/cfg.xml", "<dialog>\n</dialog>\n"},
        {"ui/deep/er/empty.txt", ""},
        {"z-last.bin", std::string(5000, '\x01')},
    };
}

void writeTree(const std::string &root, const std::map<std::string, std::string> &tree)
{
    for (const auto &[name, data] : tree)
        writeFile(root + "/" + name, data);
}

std::map<std::string, std::string> readTree(const std::string &root)
{
    std::map<std::string, std::string> tree;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            tree[e.path().lexically_relative(root).generic_string()] = readFile(e.path().string());
    return tree;
}

TEST(QvpackRoundTrip, CreateVerifyExtractReproducesTheTree)
{
    TempDir dir;
    auto tree = sampleTree();
    writeTree(dir / "in", tree);
    std::string pack = dir / "data.dat";

    ToolRun c = run(dir, {"create", pack, dir / "in"});
    ASSERT_EQ(0, c.code) << c.err;
    // One line says what was made.
    EXPECT_EQ("created " + pack + ": 6 entries, " + std::to_string(fs::file_size(pack)) + " bytes\n", c.out);
    ToolRun v = run(dir, {"verify", pack});
    EXPECT_EQ(0, v.code) << v.err;
    EXPECT_NE(std::string::npos, v.out.find("6 entries ok"));

    ToolRun x = run(dir, {"extract", pack, dir / "out"});
    ASSERT_EQ(0, x.code) << x.err;
    EXPECT_EQ(tree, readTree(dir / "out"));
    size_t bytes = 0;
    for (const auto &[name, data] : tree)
        bytes += data.size();
    EXPECT_EQ("extracted 6 entries (" + std::to_string(bytes) + " bytes) from " + pack + " into " + (dir / "out") +
                  "\n",
              x.out);
    EXPECT_EQ("", x.err);
}

TEST(QvpackRoundTrip, OutputIsDeterministicAndSorted)
{
    TempDir dir;
    writeTree(dir / "in", sampleTree());
    ASSERT_EQ(0, run(dir, {"create", dir / "a.dat", dir / "in"}).code);
    // Same content written in another order, later: same bytes.
    writeTree(dir / "in2", sampleTree());
    ASSERT_EQ(0, run(dir, {"create", dir / "b.dat", dir / "in2"}).code);
    EXPECT_EQ(readFile(dir / "a.dat"), readFile(dir / "b.dat"));

    ToolRun l = run(dir, {"list", dir / "a.dat"});
    ASSERT_EQ(0, l.code) << l.err;
    std::vector<std::string> names;
    std::istringstream in(l.out);
    std::string line;
    std::getline(in, line); // heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string stored, original, method, name;
        f >> stored >> original >> method >> name;
        names.push_back(name);
        if (name == "music.ogg") {
            EXPECT_EQ("stored", method) << "noise must not be compressed";
        }
        if (name == "z-last.bin") {
            EXPECT_EQ("compressed", method);
            EXPECT_EQ("5000", original);
            EXPECT_LT(std::stoi(stored), 5000);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"music.ogg", "shaders/glow.frag", "shaders/glow.vert", "ui/cfg.xml",
                                        "ui/deep/er/empty.txt", "z-last.bin"}),
              names);
}

// What the tool writes, the file layer serves by name.
TEST(QvpackRoundTrip, FileLayerReadsTheArchive)
{
    TempDir dir;
    std::string tag = fs::path(dir.path()).filename().string();
    std::string text = filetest::sampleText(4000);
    writeFile(dir / ("in/" + tag + "/a.txt"), text);
    writeFile(dir / "single.bin", "one file");
    ASSERT_EQ(0, run(dir, {"create", dir / "p.dat", dir / "in", dir / "single.bin"}).code);
    ASSERT_EQ(0, SYS_FilePackOpen((dir / "p.dat").c_str()));
    EXPECT_EQ(4000, SYS_FileSize((tag + "/a.txt").c_str()));
    SYS_File_t *f = SYS_FileOpen((tag + "/a.txt").c_str(), FILE_R);
    ASSERT_NE(nullptr, f);
    std::string got(4000, '\0');
    EXPECT_EQ(4000, SYS_FileRead(f, got.data(), 4001));
    EXPECT_EQ(text, got);
    SYS_FileClose(f);
    // A file argument is stored under its file name.
    SYS_PackList_t *pack = SYS_FindPack((tag + "/a.txt").c_str());
    ASSERT_NE(nullptr, pack);
    ASSERT_EQ(2u, pack->nr);
    EXPECT_STREQ("single.bin", pack->entries[1].name);
}

TEST(QvpackExtract, NamedEntriesOnly)
{
    TempDir dir;
    writeTree(dir / "in", sampleTree());
    ASSERT_EQ(0, run(dir, {"create", dir / "p.dat", dir / "in"}).code);
    ToolRun x = run(dir, {"extract", dir / "p.dat", dir / "out", "ui/cfg.xml", "music.ogg"});
    ASSERT_EQ(0, x.code) << x.err;
    auto tree = sampleTree();
    EXPECT_EQ("extracted 2 entries (" + std::to_string(tree["ui/cfg.xml"].size() + tree["music.ogg"].size()) +
                  " bytes) from " + (dir / "p.dat") + " into " + (dir / "out") + "\n",
              x.out);
    ToolRun one = run(dir, {"extract", dir / "p.dat", dir / "one", "z-last.bin"});
    ASSERT_EQ(0, one.code) << one.err;
    EXPECT_EQ("extracted 1 entry (5000 bytes) from " + (dir / "p.dat") + " into " + (dir / "one") + "\n", one.out);
    EXPECT_EQ(
        (std::map<std::string, std::string>{{"ui/cfg.xml", tree["ui/cfg.xml"]}, {"music.ogg", tree["music.ogg"]}}),
        readTree(dir / "out"));

    ToolRun miss = run(dir, {"extract", dir / "p.dat", dir / "out2", "no/such/entry"});
    EXPECT_EQ(1, miss.code);
    EXPECT_EQ(1, lines(miss.err)) << miss.err;
    EXPECT_NE(std::string::npos, miss.err.find("no/such/entry"));
}

TEST(QvpackExtract, NamesThatLeaveTheDirectoryOrDoNotFitATreeAreRefused)
{
    TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "out/inside");
    fs::create_directory_symlink(dir / "outside", dir / "out/away");
    fs::create_directory_symlink("inside", dir / "out/near");
    fs::create_symlink(dir / "outside/file", dir / "out/link-file");
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char *message;
    } cases[] = {
        {"parent", {{"../escape.txt", "x"}}, "unsafe entry name ../escape.txt (a \"..\" that leaves the directory)"},
        {"absolute", {{"/tmp/absolute.txt", "x"}}, "unsafe entry name /tmp/absolute.txt (an absolute path)"},
        {"parent inside", {{"a/../../b.txt", "x"}}, "unsafe entry name a/../../b.txt"},
        {"empty part", {{"a//b.txt", "x"}}, "(an empty folder or file name)"},
        {"folder name only", {{"a/", "x"}}, "(an empty folder or file name)"},
        {"dot", {{"./b.txt", "x"}}, "(a \".\" in the path)"},
        {"through a link out of the directory",
         {{"fine.txt", "x"}, {"away/planted.txt", "x"}},
         "unsafe entry name away/planted.txt"},
        {"onto a link", {{"link-file", "x"}}, "unsafe entry name link-file"},
        {"twice", {{"same.txt", "1"}, {"same.txt", "2"}}, "two entries are named same.txt"},
        {"file and folder", {{"x", "1"}, {"x/y", "2"}}, "the entry x is also the folder of x/y"},
    };
    for (const Case &c : cases) {
        writeFile(dir / "evil.dat", filetest::makePack(c.entries).bytes());
        ToolRun x = run(dir, {"extract", dir / "evil.dat", dir / "out"});
        EXPECT_EQ(1, x.code) << c.what;
        EXPECT_EQ(1, lines(x.err)) << c.what << ": " << x.err;
        EXPECT_NE(std::string::npos, x.err.find(c.message)) << c.what << ": " << x.err;
    }
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << "nothing was written through the link";
    EXPECT_FALSE(fs::exists(dir / "out/fine.txt")) << "a refused archive writes nothing";

    // A link that stays inside the directory is followed.
    writeFile(dir / "near.dat", filetest::makePack({{"near/kept.txt", "kept"}}).bytes());
    ToolRun ok = run(dir, {"extract", dir / "near.dat", dir / "out"});
    EXPECT_EQ(0, ok.code) << ok.err;
    EXPECT_EQ("kept", readFile(dir / "out/inside/kept.txt"));
}

// Every entry of the archive, read through the pack reader.
std::map<std::string, std::string> packEntries(const std::string &path)
{
    std::map<std::string, std::string> out;
    EXPECT_EQ(0, SYS_PackOpen(path.c_str())) << path;
    SYS_PackList_t *pack = SYS_PackGetList();
    for (uint32_t i = 0; pack && i < pack->nr; i++) {
        void *data = nullptr;
        unsigned int len = 0;
        EXPECT_EQ(0, SYS_PackRead(pack, i, &data, &len)) << pack->entries[i].name;
        out[pack->entries[i].name] = std::string(static_cast<const char *>(data), len);
        _SYS_MemFree(&data, "test", 0);
    }
    return out;
}

// Reads a name through the file layer; the handler that served it is noted.
std::string readByName(const std::string &name, std::string *handler)
{
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_R);
    EXPECT_NE(nullptr, f) << name;
    if (!f)
        return "";
    *handler = f->handler->name;
    std::string s;
    char buf[65536];
    int n;
    while ((n = SYS_FileRead(f, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    SYS_FileClose(f);
    return s;
}

// extract then create gives back the very bytes of an archive that create
// wrote, and the extracted tree, mapped as a directory, serves every entry
// by its plain name with the bytes the archive holds.
void checkRoundTrip(const TempDir &dir, const std::string &pack)
{
    const std::string tree = dir / "tree", again = dir / "again.dat";
    ToolRun x = run(dir, {"extract", pack, tree});
    ASSERT_EQ(0, x.code) << x.err;
    EXPECT_EQ("", x.err) << "an archive create wrote needs no note";
    ToolRun c = run(dir, {"create", again, tree});
    ASSERT_EQ(0, c.code) << c.err;
    EXPECT_TRUE(readFile(pack) == readFile(again)) << "create of the extracted tree differs from " << pack;

    const std::map<std::string, std::string> entries = packEntries(pack);
    ASSERT_FALSE(entries.empty());
    ASSERT_EQ(0, SYS_FilePackOpen(tree.c_str()));
    for (const auto &[name, bytes] : entries) {
        std::string handler;
        EXPECT_TRUE(bytes == readByName(name, &handler)) << name;
        EXPECT_EQ("Dir pack handler", handler) << name;
        EXPECT_EQ(static_cast<int>(bytes.size()), SYS_FileSize(name.c_str())) << name;
    }
}

// The kinds of entry an archive can hold: nested folders, an empty file, a
// name with a blank, stored (noise) and compressed (text) data, a file and a
// folder whose names share a beginning.
TEST(QvpackRoundTrip, ExtractThenCreateGivesTheSameBytesAndTheTreeServesTheSameEntries)
{
    TempDir dir;
    // The names are mapped for the rest of the process: keep them this test's own.
    const std::string t = fs::path(dir.path()).filename().string();
    const std::map<std::string, std::string> files = {
        {t + "/a.txt", "a file beside the folder a\n"},
        {t + "/a/b/c/deep.frag", filetest::sampleText(5000, 4)},
        {t + "/a/b/empty", ""},
        {t + "/noise.bin", filetest::noise(7000, 5)},
        {t + "/with blank.ife", "1\n0\n"},
        {t + "/Z-upper", std::string(3000, 'z')},
    };
    writeTree(dir / "in", files);
    ASSERT_EQ(0, run(dir, {"create", dir / "edge.dat", dir / "in"}).code);
    ToolRun l = run(dir, {"list", dir / "edge.dat"});
    EXPECT_NE(std::string::npos, l.out.find("stored     " + t + "/noise.bin")) << l.out;
    EXPECT_NE(std::string::npos, l.out.find("compressed " + t + "/a/b/c/deep.frag")) << l.out;
    EXPECT_NE(std::string::npos, l.out.find("         0          0 stored     " + t + "/a/b/empty")) << l.out;
    checkRoundTrip(dir, dir / "edge.dat");
    EXPECT_EQ(files, readTree(dir / "tree"));
}

// The show's own pack, as the build makes it.
TEST(QvpackRoundTrip, TheShowsPackComesBackByteForByte)
{
    ASSERT_TRUE(fs::exists(QV_DATAPACK)) << QV_DATAPACK;
    TempDir dir;
    checkRoundTrip(dir, QV_DATAPACK);
}

// An archive another writer laid out (entries not sorted, a compressed entry
// that grew) extracts whole; a note says that packing the tree again gives
// other bytes, which still hold the same entries.
TEST(QvpackRoundTrip, ArchiveOfAnotherWriterExtractsWithANote)
{
    TempDir dir;
    writeFile(dir / "other.dat",
              filetest::makePack({{"z.txt", filetest::sampleText(3000)}, {"a.txt", "first by name"}}).bytes());
    ToolRun x = run(dir, {"extract", dir / "other.dat", dir / "tree"});
    EXPECT_EQ(0, x.code) << x.err;
    EXPECT_EQ(1, lines(x.err)) << x.err;
    EXPECT_NE(std::string::npos, x.err.find("note: " + (dir / "other.dat") +
                                            " was not written by qvpack create (its "
                                            "entries are not sorted by name)"))
        << x.err;
    ASSERT_EQ(0, run(dir, {"create", dir / "again.dat", dir / "tree"}).code);
    EXPECT_NE(readFile(dir / "other.dat"), readFile(dir / "again.dat"));
    EXPECT_EQ(packEntries(dir / "other.dat"), packEntries(dir / "again.dat"));
}

// Every damaged archive: one line on stderr naming the file, exit code 1.
TEST(QvpackErrors, DamagedArchivesGiveOneLineAndExitOne)
{
    TempDir dir;
    writeTree(dir / "in", sampleTree());
    std::string good_path = dir / "good.dat";
    ASSERT_EQ(0, run(dir, {"create", good_path, dir / "in"}).code);
    std::string good = readFile(good_path);
    ASSERT_GT(good.size(), 200u);

    // Inside the compressed entry z-last.bin (the last data before the
    // catalog), flip a byte of the zlib stream: the catalog stays valid, so
    // only verify (which decodes every entry) can find it.
    filetest::RawPack raw = filetest::makePack({{"only.txt", filetest::sampleText(3000)}});
    std::string corrupt_entry = raw.bytes();
    corrupt_entry[12 + 12 + 40] ^= 0x55;

    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> commands;
    } cases[] = {
        {"bad magic", "QVPX" + good.substr(4), {"list", "verify", "extract"}},
        {"truncated", good.substr(0, good.size() - 7), {"list", "verify", "extract"}},
        {"only a header", good.substr(0, 12), {"list", "verify", "extract"}},
        {"empty file", "", {"list", "verify", "extract"}},
        {"catalog offset past end",
         good.substr(0, 8) + filetest::le32(0x7FFFFFF0u) + good.substr(12),
         {"list", "verify"}},
        {"entry data corrupted", corrupt_entry, {"verify", "extract"}},
    };
    for (const Case &c : cases) {
        std::string path = dir / "bad.dat";
        writeFile(path, c.bytes);
        for (const std::string &cmd : c.commands) {
            std::vector<std::string> args = {cmd, path};
            if (cmd == "extract")
                args.push_back(dir / "x");
            ToolRun r = run(dir, args);
            EXPECT_EQ(1, r.code) << c.what << " / " << cmd;
            EXPECT_EQ(1, lines(r.err)) << c.what << " / " << cmd << ": " << r.err;
            EXPECT_EQ(0u, r.err.find("qvpack: " + path)) << r.err;
        }
    }
}

TEST(QvpackErrors, MissingInputUnwritableOutputAndUsage)
{
    TempDir dir;
    writeFile(dir / "in/a.txt", "a");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int code;
        const char *message;
    } cases[] = {
        {"missing input", {"create", dir / "o.dat", dir / "nope"}, 1, "no such file or directory"},
        {"empty input directory", {"create", dir / "o.dat", dir / "in/sub-empty"}, 1, "no such file"},
        {"unwritable output", {"create", dir / "no/dir/o.dat", dir / "in"}, 1, "cannot write"},
        {"missing archive", {"list", dir / "none.dat"}, 1, "no such file"},
        {"not an archive", {"verify", dir / "in/a.txt"}, 1, "not a QVPK archive"},
        {"no command", {}, 2, "no command"},
        {"unknown command", {"pack"}, 2, "unknown command"},
        {"create without inputs", {"create", dir / "o.dat"}, 2, "create needs"},
        {"list with two archives", {"list", "a", "b"}, 2, "exactly one"},
    };
    for (const Case &c : cases) {
        ToolRun r = run(dir, c.args);
        EXPECT_EQ(c.code, r.code) << c.what;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "o.dat"));
    EXPECT_FALSE(fs::exists(dir / "no/dir/o.dat.tmp"));

    fs::create_directories(dir / "empty");
    ToolRun e = run(dir, {"create", dir / "o.dat", dir / "empty"});
    EXPECT_EQ(1, e.code);
    EXPECT_NE(std::string::npos, e.err.find("no files to pack"));
}

TEST(QvpackErrors, DuplicateNamesAndTheOutputInsideTheInput)
{
    TempDir dir;
    writeFile(dir / "a/x.txt", "1");
    writeFile(dir / "b/x.txt", "2");
    ToolRun dup = run(dir, {"create", dir / "o.dat", dir / "a", dir / "b"});
    EXPECT_EQ(1, dup.code);
    EXPECT_NE(std::string::npos, dup.err.find("x.txt"));

    // Packing a directory into itself twice does not swallow the old archive.
    ASSERT_EQ(0, run(dir, {"create", dir / "a/self.dat", dir / "a"}).code);
    ASSERT_EQ(0, run(dir, {"create", dir / "a/self.dat", dir / "a"}).code);
    ToolRun l = run(dir, {"list", dir / "a/self.dat"});
    EXPECT_EQ(std::string::npos, l.out.find("self.dat")) << l.out;
}

TEST(QvpackHelp, HelpPrintsEveryCommand)
{
    TempDir dir;
    ToolRun h = run(dir, {"--help"});
    EXPECT_EQ(0, h.code);
    for (const char *cmd : {"qvpack create", "qvpack list", "qvpack extract", "qvpack verify"})
        EXPECT_NE(std::string::npos, h.out.find(cmd)) << cmd;
}

} // namespace
