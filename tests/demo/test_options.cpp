// The command line read into the options record: the mode, the frame size,
// the pictures and the range, names made absolute, refusals with their one
// line, and the grouped switch list.
#include "demo/show/show.h"

#include "Base.h"
#include "Dialogs.h"
#include "FR.h"
#include "TL.h"
#include "TM.h"
#include "WM.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

int parse(std::vector<std::string> args, HOST_OPTIONS *o, std::string *error)
{
    args.insert(args.begin(), "driftmarrow");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    return HOST_PARSE(SHOW_DESCRIPTION(), static_cast<int>(argv.size()), argv.data(), o, error);
}

std::string joined(const std::vector<std::string> &args)
{
    std::string j;
    for (const std::string &a : args)
        j += a + " ";
    return j;
}

std::string cwd(const std::string &name)
{
    return (std::filesystem::current_path() / name).string();
}

TEST(Options, ModesRangesRatesAndNames)
{
    struct Case {
        std::vector<std::string> args;
        HOST_MODE mode;
        std::string target; // DIR or VIDEO
        bool json, fpsGiven;
        int32_t fps, from, to;
    };
    const Case cases[] = {
        {{}, HOST_MODE_SHOW, "", false, false, 60, 0, 185000},
        {{"-default", "-window"}, HOST_MODE_SHOW, "", false, false, 60, 0, 185000},
        {{"-capture", "out dir"}, HOST_MODE_CAPTURE, cwd("out dir"), false, false, 60, 0, 185000},
        {{"/CAPTURE", "/tmp/d", "-fps", "25", "-from", "1000", "-to", "2000"},
         HOST_MODE_CAPTURE,
         "/tmp/d",
         false,
         true,
         25,
         1000,
         2000},
        {{"-video", "show.MP4", "-Fps", "30"}, HOST_MODE_VIDEO, cwd("show.MP4"), false, true, 30, 0, 185000},
        {{"-video", "-x.mkv"}, HOST_MODE_VIDEO, cwd("-x.mkv"), false, false, 60, 0, 185000},
        {{"-bench"}, HOST_MODE_BENCH, "", false, false, 60, 0, 185000},
        {{"-bench-json", "-to", "5000"}, HOST_MODE_BENCH, "", true, false, 60, 0, 5000},
        {{"-bench", "-bench-json"}, HOST_MODE_BENCH, "", true, false, 60, 0, 185000},
        {{"-fps", "1000", "-from", "184999"}, HOST_MODE_SHOW, "", false, true, 1000, 184999, 185000},
        // The values of other switches are not switches: "-capture" names the log.
        {{"-debug-log", "-capture", "-bench"}, HOST_MODE_BENCH, "", false, false, 60, 0, 185000},
        {{"-help", "-nonsense"}, HOST_MODE_HELP, "", false, false, 60, 0, 185000},
        {{"--version", "-bench", "-capture"}, HOST_MODE_VERSION, "", false, false, 60, 0, 185000},
        {{"-VERSION"}, HOST_MODE_VERSION, "", false, false, 60, 0, 185000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        std::string error;
        ASSERT_EQ(parse(c.args, &o, &error), -1) << error;
        EXPECT_EQ(o.MODE, c.mode);
        EXPECT_EQ(c.mode == HOST_MODE_VIDEO ? o.VIDEO : o.DIR, c.target);
        EXPECT_EQ(o.JSON, c.json);
        EXPECT_EQ(o.FPSGIVEN, c.fpsGiven);
        EXPECT_EQ(o.FPS, c.fps);
        EXPECT_EQ(o.FROM, c.from);
        EXPECT_EQ(o.TO, c.to);
    }
}

// The switches of a video made in pieces: a video without sound, a lossless
// one, and the sound of the range alone.
TEST(Options, VideoWithoutSoundLosslessAndTheMusicAlone)
{
    struct Case {
        std::vector<std::string> args;
        HOST_MODE mode;
        bool noaudio, lossless;
        std::string music;
    };
    const Case cases[] = {
        {{"-video", "a.mp4"}, HOST_MODE_VIDEO, false, false, ""},
        {{"-video", "a.mp4", "-NOAUDIO", "-from", "3000", "-to", "4000"}, HOST_MODE_VIDEO, true, false, ""},
        {{"--lossless", "-video", "a.MKV"}, HOST_MODE_VIDEO, false, true, ""},
        {{"-video", "a.mkv", "-lossless", "-noaudio"}, HOST_MODE_VIDEO, true, true, ""},
        {{"-music", "sound.wav", "-from", "60000", "-to", "64000"}, HOST_MODE_MUSIC, false, false, cwd("sound.wav")},
        {{"/Music", "/tmp/s.WAV"}, HOST_MODE_MUSIC, false, false, "/tmp/s.WAV"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        std::string error;
        ASSERT_EQ(parse(c.args, &o, &error), -1) << error;
        EXPECT_EQ(o.MODE, c.mode);
        EXPECT_EQ(o.NOAUDIO, c.noaudio);
        EXPECT_EQ(o.LOSSLESS, c.lossless);
        EXPECT_EQ(o.MUSIC, c.music);
        EXPECT_EQ(o.UNATTENDED(), c.mode == HOST_MODE_VIDEO) << "-music opens no window";
    }
}

// The encoder's settings: a named profile, with -crf and -preset over it.
TEST(Options, VideoProfileQualityAndSpeed)
{
    struct Case {
        std::vector<std::string> args;
        HOST_PROFILE profile;
        int32_t crf;
        const char *preset;
    };
    const Case cases[] = {
        {{"-video", "a.mp4"}, HOST_WEB, -1, ""},
        {{"-video", "a.mp4", "-profile", "upload"}, HOST_UPLOAD, -1, ""},
        {{"-video", "a.mkv", "-profile", "master", "-crf", "1"}, HOST_MASTER, 1, ""},
        {{"-video", "a.mkv", "-lossless", "-profile", "master"}, HOST_MASTER, -1, ""},
        {{"-video", "a.mp4", "-crf", "51", "-preset", "ultrafast", "-profile", "web"}, HOST_WEB, 51, "ultrafast"},
        {{"-video", "a.mp4", "-PRESET", "veryslow"}, HOST_WEB, -1, "veryslow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        std::string error;
        ASSERT_EQ(parse(c.args, &o, &error), -1) << error;
        EXPECT_EQ(o.PROFILE, c.profile);
        EXPECT_EQ(o.CRF, c.crf);
        EXPECT_EQ(o.PRESET, c.preset);
    }
    const Case wrong[] = {
        {{"-video", "a.mp4", "-crf", "0"},
         HOST_WEB,
         0,
         "-crf needs a whole number from 1 to 51, not \"0\" (see -help)"},
        {{"-video", "a.mp4", "-crf", "52"},
         HOST_WEB,
         0,
         "-crf needs a whole number from 1 to 51, not \"52\" (see -help)"},
        {{"-video", "a.mp4", "-preset", "quick"},
         HOST_WEB,
         0,
         "-preset: \"quick\" is none of libx264's presets (ultrafast, superfast, veryfast, faster, fast, medium, slow, "
         "slower, veryslow, placebo)."},
        {{"-video", "a.mp4", "-profile", "youtube"},
         HOST_WEB,
         0,
         "-profile: \"youtube\" is none of web, upload and master."},
        {{"-capture", "d", "-crf", "20"}, HOST_WEB, 0, "-crf is for -video (see -help)."},
        {{"-music", "s.wav", "-profile", "upload"}, HOST_WEB, 0, "-profile is for -video (see -help)."},
        {{"-preset", "slow"}, HOST_WEB, 0, "-preset is for -video (see -help)."},
        {{"-video", "a.mkv", "-lossless", "-crf", "4"},
         HOST_WEB,
         0,
         "-crf sets libx264; -lossless writes FFV1: give one of them."},
        {{"-video", "a.mkv", "-lossless", "-preset", "slow"},
         HOST_WEB,
         0,
         "-preset sets libx264; -lossless writes FFV1: give one of them."},
        {{"-video", "a.mkv", "-lossless", "-profile", "upload"},
         HOST_WEB,
         0,
         "-lossless is the master in FFV1: give it without -profile or with -profile master."},
    };
    for (const Case &c : wrong) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), 2);
        EXPECT_EQ(error, c.preset);
    }
}

TEST(Options, PicturesInOrderWithTheirNamesMadeAbsolute)
{
    HOST_OPTIONS o;
    std::string error;
    ASSERT_EQ(parse({"-default", "-shot", "1000", "a.png", "/SHOT", "0", "/tmp/b c.png", "-batch", "-shot", "185000",
                     "sub/../c.png"},
                    &o, &error),
              -1)
        << error;
    EXPECT_EQ(o.MODE, HOST_MODE_SHOTS);
    EXPECT_TRUE(o.UNATTENDED());
    ASSERT_EQ(o.SHOTS.size(), 3u);
    EXPECT_EQ(o.SHOTS[0].MS, 1000);
    EXPECT_EQ(o.SHOTS[0].FILE, cwd("a.png"));
    EXPECT_EQ(o.SHOTS[1].MS, 0);
    EXPECT_EQ(o.SHOTS[1].FILE, "/tmp/b c.png");
    EXPECT_EQ(o.SHOTS[2].MS, 185000);
    EXPECT_EQ(o.SHOTS[2].FILE, cwd("sub/../c.png"));
}

TEST(Options, ShowSettingsOfTheRecord)
{
    HOST_OPTIONS o;
    std::string error;
    ASSERT_EQ(parse({"-debug", "-speed", "50", "-nosound", "-tq", "2", "-tq", "1"}, &o, &error), -1) << error;
    EXPECT_EQ(o.MODE, HOST_MODE_SHOW);
    EXPECT_FALSE(o.UNATTENDED());
    EXPECT_TRUE(o.DEBUG);
    EXPECT_EQ(o.SPEED, 50);
    EXPECT_TRUE(o.NOSOUND);
    EXPECT_EQ(o.TQ, 2); // the first, as the dialog takes it
    ASSERT_EQ(parse({"-data", ".", "-live", "-loop", "1000", "9000"}, &o, &error), -1) << error;
    EXPECT_EQ(o.DATA, std::filesystem::current_path().string() + "/.");
    EXPECT_TRUE(o.LIVE);
    EXPECT_EQ(o.LOOPFROM, 1000);
    EXPECT_EQ(o.LOOPTO, 9000);
    ASSERT_EQ(parse({}, &o, &error), -1);
    EXPECT_FALSE(o.DEBUG);
    EXPECT_EQ(o.DATA, "");
    EXPECT_FALSE(o.LIVE);
    EXPECT_EQ(o.LOOPTO, -1);
    EXPECT_EQ(o.SPEED, 1);
    EXPECT_EQ(o.TQ, 0);
}

// -sync-editor takes the word after it as the editor's address when that
// word is no switch; alone it is the default address.
TEST(Options, SyncEditorWithAndWithoutItsAddress)
{
    const struct {
        std::vector<std::string> args;
        std::string address;
        bool debug;
    } cases[] = {
        {{"-sync-editor"}, "", false},
        {{"-sync-editor", "-debug"}, "", true},
        {{"--SYNC-EDITOR", "10.0.0.2:1400", "-debug"}, "10.0.0.2:1400", true},
        {{"-debug", "-sync-editor", ":1339"}, ":1339", true},
        {{"-sync-editor", "localhost"}, "localhost", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        std::string error;
        ASSERT_EQ(parse(c.args, &o, &error), -1) << error;
        EXPECT_EQ(o.MODE, HOST_MODE_SHOW);
        EXPECT_TRUE(o.SYNCEDITOR);
        EXPECT_EQ(o.SYNCADDRESS, c.address);
        EXPECT_EQ(o.DEBUG, c.debug);
    }
    HOST_OPTIONS o;
    std::string error;
    ASSERT_EQ(parse({"-debug"}, &o, &error), -1) << error;
    EXPECT_FALSE(o.SYNCEDITOR);
}

TEST(Options, FrameSizeOrTheDefaultOneSideGivesTheOtherFor16By9)
{
    struct Case {
        std::vector<std::string> args;
        int32_t w, h;
    };
    const Case cases[] = {
        {{}, 1024, 576},
        {{"-bench"}, 1024, 576},
        {{"-width", "1920", "-height", "1080"}, 1920, 1080},
        {{"-width", "1920"}, 1920, 1080},
        {{"-height", "2160"}, 3840, 2160},
        {{"-width", "100"}, 100, 56}, // 56.25
        {{"-width", "65"}, 65, 37},   // 36.56
        {{"-height", "37"}, 66, 37},  // 65.78
        {{"/WIDTH", "640", "--Height", "480"}, 640, 480},
        {{"-debug-log", "-width", "-height", "720"}, 1280, 720}, // "-width" names the log here
        {{"-width", "800", "-width", "1000"}, 800, 450},         // the first, as the dialog takes it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        std::string error;
        ASSERT_EQ(parse(c.args, &o, &error), -1) << error;
        EXPECT_EQ(o.WIDTH, c.w);
        EXPECT_EQ(o.HEIGHT, c.h);
    }
}

TEST(Options, WrongLinesAreRefusedWithTheReason)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    const Case cases[] = {
        {{"-windowed"}, "unknown switch -windowed (see -help)"},
        {{"part1.png"}, "unexpected argument \"part1.png\" (see -help)"},
        {{"-capture"}, "-capture needs DIR (see -help)"},
        {{"-capture", ""}, "-capture needs a directory."},
        {{"-video", ""}, "-video needs a file name."},
        {{"-video", "show.avi"}, "-video: the file name must end in .mp4 or .mkv."},
        {{"-video", ".mp4"}, "-video: the file name must end in .mp4 or .mkv."},
        {{"-capture", "d", "-fps", "0"}, "-fps needs a whole number from 1 to 1000, not \"0\" (see -help)"},
        {{"-capture", "d", "-fps", "60x"}, "-fps needs a whole number from 1 to 1000, not \"60x\" (see -help)"},
        {{"-capture", "d", "-fps"}, "-fps needs N (see -help)"},
        {{"-capture", "d", "-from", "-5"}, "-from needs a whole number from 0 to 185000, not \"-5\" (see -help)"},
        {{"-capture", "d", "-to", "185001"}, "-to needs a whole number from 0 to 185000, not \"185001\" (see -help)"},
        {{"-capture", "d", "-from", "2000", "-to", "2000"}, "-to must be later than -from."},
        {{"-capture", "d", "-from", "185000"}, "-from must be earlier than the end of the show."},
        {{"-capture", "d", "-bench"}, "Give only one of -capture, -video and -bench."},
        {{"-capture", "d", "-capture", "e"}, "Give only one of -capture, -video and -bench."},
        {{"-shot", "1000", "x.png", "-bench"},
         "Give -shot or one of -capture, -video and -bench, not both (see -help)."},
        {{"-shot"}, "-shot needs MS FILE (see -help)"},
        {{"-shot", "100"}, "-shot needs MS FILE (see -help)"},
        {{"-shot", "ten", "a.png"}, "-shot needs a whole number from 0 to 185000, not \"ten\" (see -help)"},
        {{"-shot", "99999999999", "a.png"},
         "-shot needs a whole number from 0 to 185000, not \"99999999999\" (see -help)"},
        {{"-shot", "100", ""}, "-shot needs a file name after the time (see -help)"},
        {{"-speed", "0"}, "-speed needs a whole number from 1 to 100000, not \"0\" (see -help)"},
        {{"-noaudio"}, "-noaudio is for -video (see -help)."},
        {{"-capture", "d", "-noaudio"}, "-noaudio is for -video (see -help)."},
        {{"-bench", "-lossless"}, "-lossless is for -video (see -help)."},
        {{"-video", "a.mp4", "-lossless"}, "-lossless writes Matroska: the -video file name must end in .mkv."},
        {{"-noaudio", "-lossless", "x"}, "unexpected argument \"x\" (see -help)"},
        {{"-music"}, "-music needs FILE (see -help)"},
        {{"-music", ""}, "-music needs a file name."},
        {{"-music", "sound.mp3"}, "-music: the file name must end in .wav."},
        {{"-music", "s.wav", "-video", "a.mp4"},
         "-music writes the sound alone: give it without -shot, -capture, -video and -bench (see -help)."},
        {{"-shot", "10", "a.png", "-music", "s.wav"},
         "-music writes the sound alone: give it without -shot, -capture, -video and -bench (see -help)."},
        {{"-music", "s.wav", "-noaudio"}, "-noaudio is for -video (see -help)."},
        {{"-music", "s.wav", "-from", "5000", "-to", "4000"}, "-to must be later than -from."},
        {{"-sync-editor", "127.0.0.1:0"},
         "-sync-editor needs HOST:PORT, HOST or :PORT with a port from 1 to 65535, not \"127.0.0.1:0\" (see -help)."},
        {{"-sync-editor", "host:1338:1"},
         "-sync-editor needs HOST:PORT, HOST or :PORT with a port from 1 to 65535, not \"host:1338:1\" (see -help)."},
        {{"-sync-editor", "a", "b"}, "unexpected argument \"b\" (see -help)"},
        {{"-sync-editor", "-shot", "1000", "x.png"},
         "-sync-editor plays with the real-time show, not with -shot, -capture, -video, -bench or -music."},
        {{"-bench", "-sync-editor"},
         "-sync-editor plays with the real-time show, not with -shot, -capture, -video, -bench or -music."},
        {{"-music", "s.wav", "-sync-editor"},
         "-sync-editor plays with the real-time show, not with -shot, -capture, -video, -bench or -music."},
        {{"-live"}, "-live needs -data DIR: the directory to watch."},
        {{"-data", ""}, "-data needs a directory."},
        {{"-data", "/nonexistent-driftmarrow-data"}, "-data: /nonexistent-driftmarrow-data is not a directory."},
        {{"-data", "/", "-live", "-bench"},
         "-live plays the show on screen; give it without -shot, -capture, -video, -bench and -music."},
        {{"-loop", "5000"}, "-loop needs A B (see -help)"},
        {{"-loop", "5000", "5000"}, "-loop: the end must be later than the start."},
        {{"-loop", "5000", "185001"}, "-loop needs two times in ms, 0 to 185000 (see -help)"},
        {{"-loop", "5000", "6s"}, "-loop needs two times in ms, 0 to 185000 (see -help)"},
        {{"-data", "/", "-live", "-music", "s.wav"},
         "-live plays the show on screen; give it without -shot, -capture, -video, -bench and -music."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(joined(c.args));
        HOST_OPTIONS o;
        o.FPS = 12345; // untouched on failure
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), 2);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(o.FPS, 12345);
    }
}

TEST(Options, HelpGroupsEveryDeclaredSwitch)
{
    const std::string help = HOST_HELPTEXT(SHOW_DESCRIPTION());
    const char *const heads[] = {"\nThe show:\n",
                                 "\nLive editing",
                                 "\nPictures, video and benchmark",
                                 "\nDebugging:\n",
                                 "\nThe framework's log switches:\n",
                                 "\nExit codes: "};
    size_t at[6];
    for (int i = 0; i < 6; ++i) {
        at[i] = help.find(heads[i]);
        ASSERT_NE(at[i], std::string::npos) << heads[i];
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << heads[i];
        }
    }
    // Each switch once, in its group.
    auto group = [&](const char *name) {
        const size_t p = help.find(std::string("\n  -") + name + " ");
        EXPECT_NE(p, std::string::npos) << name;
        EXPECT_EQ(help.find(std::string("\n  -") + name + " ", p + 1), std::string::npos) << name;
        int g = -1;
        for (int i = 0; i < 5; ++i)
            g = p > at[i] ? i : g;
        return g;
    };
    for (const char *s : {"help", "version", "default", "window", "fullscreen", "width", "height", "nosound", "novsync",
                          "tq", "batch", "speed", "sync-editor"})
        EXPECT_EQ(group(s), 0) << s;
    for (const char *s : {"data", "live", "loop"})
        EXPECT_EQ(group(s), 1) << s;
    for (const char *s : {"shot", "capture", "video", "noaudio", "lossless", "profile", "crf", "preset", "music",
                          "bench", "bench-json", "fps", "from", "to"})
        EXPECT_EQ(group(s), 2) << s;
    for (const char *s : {"debug", "debug-memalloc", "debug-memleak", "mf", "debug-dfree", "disable-dxt1",
                          "disable-sse2", "disable-3dnowext"})
        EXPECT_EQ(group(s), 3) << s;
    for (const char *s : {"v", "c", "debug-log", "debug-append", "debug-ts", "debug-all", "debug-file", "debug-xml",
                          "debug-dlerrors", "debug-tl", "debug-fr", "debug-tm"})
        EXPECT_EQ(group(s), 4) << s;
    // Every row of every declared table, and nothing else.
    size_t rows = 0;
    for (const SYS_SWITCH_t *table : {HOST_SHOWSWITCHES, DLG_SWITCHES, WM_SWITCHES, HOST_EXPORTSWITCHES,
                                      HOST_LIVESWITCHES, BASE_SWITCHES, TL_SWITCHES, FR_SWITCHES, TM_SWITCHES})
        for (const SYS_SWITCH_t *row = table; row->name; ++row) {
            ++rows;
            EXPECT_NE(help.find(std::string("\n  -") + row->name + " "), std::string::npos) << row->name;
        }
    size_t lines = 0;
    for (size_t p = help.find("\n  -"); p != std::string::npos; p = help.find("\n  -", p + 1))
        ++lines;
    EXPECT_EQ(lines, rows);
}

} // namespace
