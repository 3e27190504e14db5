// Damaged copies of the show's own files, one of every kind the pack holds
// and the framework loads (shaders, layer animations, images, widget sets):
// each loader's message names the damaged file and says what is wrong with
// it. The copies lie in a mapped directory beside the pack, as a show maker's
// data directory would; what they name (images, fonts) comes from the pack.
//
// The messages are read through the loaders' reporting calls (PROBLEM,
// IFE_TRYLOAD, TXMAN_TRYLOAD, wdgGetLoadError), which give the very text that
// their fatal paths show (checked in the modules' own suites).
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLTable.h"
#include "IFE.h"
#include "ModernOpenGL.h"
#include "Widgets.h"
#include "XvfbSession.h"
#include "content_fixture.h"
#include "txman.h"

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);

namespace fs = std::filesystem;

// An entry of the pack, whole.
std::string FromPack(const std::string &name)
{
    SYS_File_t *f = SYS_FileOpen(name.c_str(), FILE_R);
    EXPECT_NE(nullptr, f) << name;
    std::string s;
    char buf[65536];
    int n;
    while (f && (n = SYS_FileRead(f, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    if (f)
        SYS_FileClose(f);
    return s;
}

// s with every from replaced by to.
std::string Replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The lines of a text, line ends kept.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line + "\n");
    return lines;
}

// Where the values of a layer animation lie: the line index of every value
// (comment lines skipped), in file order.
std::vector<size_t> ValueLines(const std::vector<std::string> &lines)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i][0] != '#')
            at.push_back(i);
    return at;
}

// The line indexes of an animation's first layer: its texture name, its
// number of keys, and the first line after its keys.
struct FirstLayer {
    size_t name, keys, end;
};
FirstLayer FirstLayerOf(const std::vector<std::string> &lines)
{
    const std::vector<size_t> v = ValueLines(lines);
    FirstLayer l{};
    l.name = v.at(2);
    l.keys = v.at(5);
    const size_t count = static_cast<size_t>(std::stoi(lines[l.keys]));
    l.end = v.at(7 + count);
    return l;
}

std::string Join(const std::vector<std::string> &lines, size_t from, size_t to)
{
    std::string s;
    for (size_t i = from; i < to && i < lines.size(); i++)
        s += lines[i];
    return s;
}

class Damaged : public contenttest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        if (!OpenWindow())
            return;
        TXMAN_INIT();
        // The widget sets' fonts and images, as the dialogs start them.
        ftInit();
        tmInit();
    }
    static void TearDownTestSuite()
    {
        TXMAN_RELEASE_ALL();
        CloseWindow();
    }

protected:
    void SetUp() override
    {
        WindowSuite::SetUp();
        if (!Ready())
            return;
        char tmpl[] = "/tmp/qvdamagedXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }

    void Write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }

    std::string dir_;
};

// One damaged file: its name in the data directory, its bytes (made from
// the pack's own file), what loading it says, and what that must contain
// besides the file's name.
struct Case {
    const char *what;
    std::string file;
    std::string bytes;
    std::function<std::string(const std::string &file)> load;
    std::string says;
    bool absent = false; // the file is not written at all
};

std::string ShaderProblem(const std::string &vert, const std::string &frag)
{
    ShaderProgramObject p{};
    p.CREATE(vert, "", frag);
    std::string problem = p.PROBLEM();
    p.DESTROY();
    return problem;
}

std::string UniformProblem(const std::string &vert, const std::string &frag, const char *uniform)
{
    ShaderProgramObject p{};
    p.CREATE(vert, "", frag);
    std::string problem = p.PROBLEM() + p.UNIFORMPROBLEM(uniform);
    p.DESTROY();
    return problem;
}

std::string AnimationProblem(const std::string &file)
{
    IFE_INTERFACE scene{};
    std::string problem;
    if (IFE_TRYLOAD(scene, file, "", &problem))
        IFE_FREE(scene);
    return problem;
}

std::string ImageProblem(const std::string &file)
{
    std::string problem;
    int32_t id = TXMAN_TRYLOAD(file, MIPMAP_LINEAR, &problem);
    if (id != 0)
        TXMAN_UNLOAD(id);
    return problem;
}

std::string WidgetSetProblem(const std::string &file)
{
    wdgList set = wdgLoad(1, file.c_str());
    if (set)
        wdgUnload(set);
    return wdgGetLoadError();
}

TEST_F(Damaged, EveryMessageNamesItsFileAndWhatIsWrong)
{
    const std::string frag = FromPack("exposure.frag");
    const std::string anim = FromPack("part2.ife");
    const std::vector<std::string> lines = Lines(anim);
    const FirstLayer layer = FirstLayerOf(lines);
    ASSERT_GE(std::stoi(lines[ValueLines(lines)[0]]), 2) << "part2.ife has a second layer";
    const std::string image = lines[layer.name].substr(0, lines[layer.name].find_last_not_of(" \r\n") + 1);
    ASSERT_FALSE(contenttest::SpecialTexture(image)) << image;
    const std::string png = FromPack(image);
    const std::string cfg = FromPack("cfg.xml");
    const size_t tag = cfg.find("<button");
    ASSERT_NE(std::string::npos, tag);

    auto shader = [](const std::string &f) { return ShaderProblem("exposure.vert", f); };
    const Case cases[] = {
        {"empty shader", "damaged-empty.frag", "", shader, "is empty"},
        {"missing shader", "damaged-missing.frag", "", shader, "Unable to open ", true},
        {"shader with a syntax error", "damaged-syntax.frag",
         Replace(frag, "void main()", "this is not glsl\nvoid main()"), shader, ", line "},
        {"shader without a uniform the host sets", "damaged-uniform.frag",
         Replace(Replace(frag, "uniform float uExposure;\n", ""), "uExposure", "2.0"),
         [](const std::string &f) { return UniformProblem("exposure.vert", f, "uExposure"); },
         "uExposure location not found in the program of exposure.vert and "},
        {"animation cut after its first layer", "damaged-truncated.ife", Join(lines, 0, layer.end), AnimationProblem,
         ", the file ends before the texture name of layer 2."},
        {"animation with a number of keys that is no number", "damaged-number.ife",
         Join(lines, 0, layer.keys) + "1x\n" + Join(lines, layer.keys + 1, lines.size()), AnimationProblem,
         ": the number of keys is not an integer (\"1x\")."},
        {"animation with a number of layers it cannot hold", "damaged-count.ife",
         Join(lines, 0, ValueLines(lines)[0]) + "100000\n" + Join(lines, ValueLines(lines)[0] + 1, lines.size()),
         AnimationProblem, "the number of layers (100000) is more than the rest of the file can describe"},
        {"image cut short", "damaged-cut.png", png.substr(0, png.size() / 2), ImageProblem,
         "it is shorter than its header says"},
        {"image with a foreign magic", "damaged-magic.png", "GIF8" + png.substr(4), ImageProblem,
         "Not an image of a format the loader knows (it starts with 47 49 46 38)."},
        {"empty image", "damaged-empty.png", "", ImageProblem, "The file is empty."},
        {"widget set cut inside a tag", "damaged-cut.xml", cfg.substr(0, tag + 5), WidgetSetProblem,
         ": a tag that never closes (\"<butt\")."},
        {"widget set without its window", "damaged-nowindow.xml", Replace(cfg, "<window", "<windoe"), WidgetSetProblem,
         ": the widget set has no WINDOW widget."},
    };
    // The directory is listed when it is mapped: every file is there first.
    for (const Case &c : cases)
        if (!c.absent)
            Write(c.file, c.bytes);
    ASSERT_EQ(0, SYS_FilePackOpen(dir_.c_str()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = c.load(c.file);
        EXPECT_THAT(message, ::testing::HasSubstr(c.file));
        EXPECT_THAT(message, ::testing::HasSubstr(c.says));
    }
}

// An animation whose layer image is damaged: the message names the image,
// what is wrong with it, and the animation and line that asked for it.
TEST_F(Damaged, ABrokenLayerImageNamesTheImageAndTheAnimation)
{
    const std::string anim = FromPack("part2.ife");
    const std::vector<std::string> lines = Lines(anim);
    const FirstLayer layer = FirstLayerOf(lines);
    Write("damaged-layer.png", "not a picture at all");
    Write("damaged-layer.ife",
          Join(lines, 0, layer.name) + "damaged-layer.png\n" + Join(lines, layer.name + 1, lines.size()));
    ASSERT_EQ(0, SYS_FilePackOpen(dir_.c_str()));
    IFE_INTERFACE scene{};
    scene.NUMOFLAYERS = 0;
    std::string problem;
    EXPECT_FALSE(IFE_TRYLOAD(scene, "damaged-layer.ife", "", &problem));
    EXPECT_EQ("Error occoured ! Texture Loader Error. ( damaged-layer.png ) Not an image of a format the loader "
              "knows (it starts with 6E 6F 74 20). (damaged-layer.ife, line " +
                  std::to_string(layer.name + 1) + ": image of layer 1)",
              problem);
    EXPECT_EQ(0, scene.NUMOFLAYERS) << "the record keeps what it held";
    for (int i = 0; i <= MAXTEXTURES; i++)
        EXPECT_NE("damaged-layer.png", TEXTURES[i].EMPTY ? std::string() : TEXTURES[i].NAME) << "nothing stays";
}

} // namespace
