// Setup dialog and message box over the real widget sets of content/ui,
// under a private Xvfb display. Every scenario that runs the dialogs runs in
// a child process (death-test style): the dialogs end the program, keep
// process-wide state and read the command line once.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Dialogs.h"
#include "XvfbSession.h"
#include "GLTable.h"

namespace {

const std::string kUiDir = QV_SOURCE_DIR "/content/ui";
const std::string kFontDir = "/usr/share/fonts/truetype/dejavu";

// Starts the core library with ARGS as the command line (logging to LOG when
// given), maps the given directories and installs the dialog unit.
void StartShow(std::vector<std::string> args, const std::vector<std::string> &dirs, const std::string &log = "")
{
    args.insert(args.begin(), "dialogs_test");
    if (!log.empty()) {
        unlink(log.c_str());
        args.push_back("-v");
        args.push_back("-debug-log");
        args.push_back(log);
    }
    static std::vector<std::string> keep;
    keep = args;
    static std::vector<char *> argv;
    argv.clear();
    for (auto &a : keep)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    SYS_BaseInit(nullptr, static_cast<int>(keep.size()), argv.data(), nullptr);
    txInit(nullptr);
    for (auto &d : dirs)
        SYS_FilePackOpen(d.c_str());
    DLG_Register();
}

std::vector<std::string> AllDirs()
{
    return {kUiDir, DLG_UI_DIR, kFontDir};
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The first WINDOW of a set once its native window exists, else null.
wm_window_t *ShownWindow(wdgList set)
{
    if (!set)
        return nullptr;
    wdgi_t *w = wdgGetByType(set, WDG_WINDOW);
    return (w && w->window && w->window->handle) ? w->window : nullptr;
}

// Plays the part of the viewer from a second thread. What it needs to know of
// the set (its window, where its widgets are, the text of widget 100) is read
// on the main thread by an SDL event watch, when the set's window is shown;
// the viewer's thread only waits for that and pushes events into SDL's queue,
// which any thread may do. It never reads the set itself: the program owns it
// and may free it at any moment (the error path frees it on its way out).
// Made on the main thread after wmInit and never freed, since the program
// ends through exit while the thread may still wait.
class Viewer {
public:
    explicit Viewer(wdgList *set) : set_(set) { SDL_AddEventWatch(&Viewer::watch, this); }

    bool waitShown()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!shownCv_.wait_for(lock, std::chrono::seconds(10), [this] { return shown_; }))
            return false;
        lock.unlock();
        SDL_Delay(100);
        return true;
    }
    // The title of widget 100 when the window was shown.
    std::string label()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return label_;
    }
    // Left click at the centre of widget ID.
    void click(int id)
    {
        std::pair<int, int> at;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = centres_.find(id);
            if (it == centres_.end())
                return;
            at = it->second;
        }
        button(SDL_MOUSEBUTTONDOWN, at.first, at.second);
        button(SDL_MOUSEBUTTONUP, at.first, at.second);
    }
    void key(SDL_Scancode sc, bool release)
    {
        SDL_Event e{};
        e.type = release ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.windowID = id_;
        e.key.state = release ? SDL_RELEASED : SDL_PRESSED;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
        SDL_Delay(60);
    }

private:
    // Runs on the thread that adds the event: window events come only from
    // the main thread's own calls and its event pump.
    static int watch(void *self, SDL_Event *e)
    {
        if (e->type == SDL_WINDOWEVENT &&
            (e->window.event == SDL_WINDOWEVENT_SHOWN || e->window.event == SDL_WINDOWEVENT_EXPOSED))
            static_cast<Viewer *>(self)->shown(e->window.windowID);
        return 1;
    }
    void shown(Uint32 window)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_)
            return;
        wm_window_t *w = ShownWindow(*set_);
        if (!w || SDL_GetWindowID(static_cast<SDL_Window *>(w->handle)) != window)
            return;
        id_ = window;
        for (SYS_List_t *n = *set_; n; n = n->next) {
            const wdgi_t *item = static_cast<const wdgi_t *>(n->data);
            centres_[item->id] = {item->x + item->w / 2, item->y + item->h / 2};
        }
        if (wdgi_t *label = wdgGetByID(*set_, 100))
            label_ = label->title ? label->title : "";
        shown_ = true;
        shownCv_.notify_all();
    }
    void button(Uint32 type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id_;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
        SDL_Delay(60);
    }
    wdgList *set_;
    std::mutex mutex_;
    std::condition_variable shownCv_;
    bool shown_ = false;
    Uint32 id_ = 0;
    std::map<int, std::pair<int, int>> centres_;
    std::string label_;
};

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        QVTEST_REQUIRE_DISPLAY();
    }
};

// True when the display lists W x H at 32 bits.
bool Listed(int w, int h)
{
    bool found = false;
    SYS_List_t *modes = wmGetVideoModes();
    for (SYS_List_t *n = modes; n; n = n->next) {
        auto *m = static_cast<wm_videomode_t *>(n->data);
        found |= m->w == w && m->h == h && m->depth == 32;
    }
    wmFreeVideoModes(modes);
    return found;
}

// ---- the setup dialog ------------------------------------------------------

void PickFullHdWindowedThenEnter(const std::string &log)
{
    StartShow({"-fullscreen"}, AllDirs(), log);
    if (wmInit() != 0)
        _exit(10);
    Viewer &v = *new Viewer(&_DLG);
    std::thread viewer([&v] {
        if (!v.waitShown())
            _exit(11);
        v.click(109);
        v.click(122); // the box starts unticked with -fullscreen: this ticks it
        v.key(SDL_SCANCODE_RETURN, false);
        v.key(SDL_SCANCODE_RETURN, true);
    });
    int32_t W = 0, H = 0, FS = 0;
    CREATEWINDOW("driftmarrow", W, H, FS);
    viewer.join();
    SYS_DbgDone();
    std::string text = ReadFile(log);
    bool logged = text.find("[cfg] width: 1024") != std::string::npos &&
                  text.find("[cfg] height: 576") != std::string::npos &&
                  text.find("[cfg] windowed: true") != std::string::npos &&
                  (!Listed(1920, 1080) || text.find("[cfg] - 1920x1080 32bits") != std::string::npos) &&
                  text.find("[cfg] texture quality high") != std::string::npos;
    fprintf(stderr, "RESULT %dx%d fs=%d window=%dx%d cfgw=%d logged=%d\n", W, H, FS, WINDOW ? WINDOW->w : -1,
            WINDOW ? WINDOW->h : -1, CFG_W, logged ? 1 : 0);
    exit(0);
}

TEST_F(DialogsTest, ResolutionAndWindowedBoxThenEnterGiveTheWindow)
{
    std::string log = std::string(QV_BINARY_DIR) + "/dialogs-enter.log";
    // 1920 x 1080 was picked (CFG_W 1920 before the windowed rule), yet the
    // ticked windowed box makes the show window 1024 x 576.
    EXPECT_EXIT(PickFullHdWindowedThenEnter(log), ::testing::ExitedWithCode(0),
                "RESULT 1024x576 fs=0 window=1024x576 cfgw=1024 logged=1");
}

void PressEscapeThenRelease()
{
    StartShow({}, AllDirs());
    if (wmInit() != 0)
        _exit(10);
    Viewer &v = *new Viewer(&_DLG);
    std::thread viewer([&v] {
        if (!v.waitShown())
            _exit(11);
        v.key(SDL_SCANCODE_ESCAPE, false);
        SDL_Delay(300);
        // Had the press ended the dialog, the process would be gone (cancel)
        // or past SHOWCFG (start, _exit(13)) by now.
        fprintf(stderr, "after press: still in the dialog\n");
        v.key(SDL_SCANCODE_ESCAPE, true);
        SDL_Delay(20000);
        _exit(12); // the dialog should have ended the process by now
    });
    SHOWCFG();
    _exit(13);
}

TEST_F(DialogsTest, EscapePressedDoesNothingReleasedCancelsWithCodeZero)
{
    EXPECT_EXIT(PressEscapeThenRelease(), ::testing::ExitedWithCode(0), "after press: still in the dialog");
}

void ClickCancel()
{
    StartShow({}, AllDirs());
    if (wmInit() != 0)
        _exit(10);
    Viewer &v = *new Viewer(&_DLG);
    std::thread viewer([&v] {
        if (!v.waitShown())
            _exit(11);
        v.click(23);
        SDL_Delay(20000);
        _exit(12);
    });
    SHOWCFG();
    _exit(13);
}

TEST_F(DialogsTest, CancelButtonEndsWithCodeZero)
{
    EXPECT_EXIT(ClickCancel(), ::testing::ExitedWithCode(0), "");
}

// Resolution buttons follow the display's mode list (under our Xvfb only the
// desktop mode 1920 x 1080 exists): listed 32-bit sizes are enabled and bright,
// the others disabled and grey.
void ReportButtonStates()
{
    StartShow({"-default"}, AllDirs());
    if (wmInit() != 0)
        _exit(10);
    SHOWCFG();
    int enabled = 0, wrong = 0;
    for (int id = 101; id <= 110; ++id) {
        wdgi_t *w = wdgGetByID(_DLG, id);
        int32_t rw, rh;
        DLG_Resolution(id, &rw, &rh);
        bool on = !w->disabled, bright = w->style.tc.r > 0.8f;
        enabled += on;
        if (on != Listed(rw, rh) || bright != on)
            ++wrong;
    }
    fprintf(stderr, "STATES wrong=%d enabled=%d fullhd=%d\n", wrong, enabled, Listed(1920, 1080) ? 1 : 0);
    exit(0);
}

TEST_F(DialogsTest, ResolutionButtonsEnabledFromTheModeList)
{
    // Our Xvfb lists exactly its 1920 x 1080 desktop; another display its own.
    const char *expect = qvtest::SharedXvfb().startedServer() ? "STATES wrong=0 enabled=1 fullhd=1" : "STATES wrong=0 ";
    EXPECT_EXIT(ReportButtonStates(), ::testing::ExitedWithCode(0), expect);
}

// "-default" takes the set's start values; the other switches set what the
// dialog would set.
void DefaultsWith(std::vector<std::string> args)
{
    args.insert(args.begin(), "-default");
    StartShow(args, AllDirs());
    SHOWCFG();
    fprintf(stderr, "CFG %dx%d fs=%d vsync=%d nosound=%d tq=%d\n", CFG_W, CFG_H, CFG_FS ? 1 : 0, CFG_VSYNC ? 1 : 0,
            CFG_NOSOUND ? 1 : 0, CFG_TQ);
    exit(0);
}

TEST_F(DialogsTest, DefaultSwitchTakesTheStartValuesOfTheSet)
{
    EXPECT_EXIT(DefaultsWith({}), ::testing::ExitedWithCode(0), "CFG 1024x576 fs=0 vsync=1 nosound=0 tq=0");
}

TEST_F(DialogsTest, SwitchesSetTheDialogValues)
{
    struct Case {
        std::vector<std::string> args;
        const char *expect;
    } cases[] = {
        {{"-fullscreen"}, "CFG 800x600 fs=1 vsync=1 nosound=0 tq=0"},
        {{"-fullscreen", "-width", "1280", "-height", "720"}, "CFG 1280x720 fs=1 vsync=1 nosound=0 tq=0"},
        {{"-window", "-width", "1280", "-height", "720"}, "CFG 1024x576 fs=0 vsync=1 nosound=0 tq=0"},
        {{"-nosound", "-novsync", "-tq", "2"}, "CFG 1024x576 fs=0 vsync=0 nosound=1 tq=2"},
        {{"-tq", "1"}, "CFG 1024x576 fs=0 vsync=1 nosound=0 tq=1"},
        {{"-tq", "7"}, "CFG 1024x576 fs=0 vsync=1 nosound=0 tq=0"},
    };
    for (auto &c : cases) {
        std::string joined;
        for (auto &a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EXIT(DefaultsWith(c.args), ::testing::ExitedWithCode(0), c.expect);
    }
}

// ---- message box and the error path ----------------------------------------

// A directory that holds only the message set, for the life of one test.
// The name is per test, not per process: the death-test child runs the test
// body again and must find the parent's directory.
struct MessageSetOnly {
    std::string dir;
    explicit MessageSetOnly(const std::string &name) : dir(std::string(QV_BINARY_DIR) + "/dlg-msgonly-" + name)
    {
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(kUiDir + "/msgbox.xml", dir + "/msgbox.xml",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~MessageSetOnly() { std::filesystem::remove_all(dir); }
};

// The setup set missing: the message box says so and the program ends with
// exit code 1. In batch mode nothing is shown, so no viewer is started.
void MissingSetupSet(std::vector<std::string> args, const std::string &dir)
{
    const bool batch = !args.empty() && args[0] == "-batch";
    StartShow(args, {DLG_UI_DIR, kFontDir, dir}); // content/ui (with cfg.xml) is not mapped
    if (wmInit() != 0)
        _exit(10);
    if (!batch) {
        Viewer &v = *new Viewer(&_MSG);
        std::thread viewer([&v] {
            if (!v.waitShown())
                return;
            fprintf(stderr, "BOX '%s'\n", v.label().c_str());
            v.key(SDL_SCANCODE_A, true); // other keys do not dismiss it
            SDL_Delay(200);
            v.key(SDL_SCANCODE_RETURN, true);
        });
        viewer.detach();
    }
    SHOWCFG();
    _exit(13);
}

TEST_F(DialogsTest, MissingSetupSetShowsFileNotFoundAndEndsWithCodeOne)
{
    MessageSetOnly msg("box");
    EXPECT_EXIT(MissingSetupSet({}, msg.dir), ::testing::ExitedWithCode(1), "BOX 'File not found: cfg\\.xml\\.'");
}

TEST_F(DialogsTest, MissingSetupSetInBatchModeWritesTheMessage)
{
    MessageSetOnly msg("batch");
    EXPECT_EXIT(MissingSetupSet({"-batch"}, msg.dir), ::testing::ExitedWithCode(1), "File not found: cfg\\.xml\\.");
}

// Told to end while the message box is up: no click needed. The viewer only
// waits for the box and then sends the signal; the box's text is on standard
// error before it, and the program ends with exit code 1.
void SignalWhileTheBoxIsUp(int sig, const std::string &dir)
{
    StartShow({}, {DLG_UI_DIR, kFontDir, dir});
    if (wmInit() != 0)
        _exit(10);
    Viewer &v = *new Viewer(&_MSG);
    std::thread viewer([&v, sig] {
        if (!v.waitShown())
            _exit(11);
        fprintf(stderr, "BOX UP\n");
        fflush(stderr);
        kill(getpid(), sig);
    });
    viewer.detach();
    SHOWCFG();
    _exit(13);
}

TEST_F(DialogsTest, EndSignalsEndTheProgramWhileTheMessageBoxIsUp)
{
    MessageSetOnly msg("signal");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(SignalWhileTheBoxIsUp(sig, msg.dir), ::testing::ExitedWithCode(1),
                    "File not found: cfg\\.xml\\.\n(.|\n)*BOX UP");
    }
}

// The setup set there but cut short inside a tag: like a missing one it ends
// the program, with a message that names the file, the line and the fault.
TEST_F(DialogsTest, BrokenSetupSetNamesTheFileAndEndsWithCodeOne)
{
    MessageSetOnly msg("broken");
    std::ifstream in(kUiDir + "/cfg.xml", std::ios::binary);
    std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t cut = cfg.find("<button");
    ASSERT_NE(std::string::npos, cut);
    std::ofstream(msg.dir + "/cfg.xml", std::ios::binary) << cfg.substr(0, cut + 4);
    EXPECT_EXIT(MissingSetupSet({"-batch"}, msg.dir), ::testing::ExitedWithCode(1),
                "Error in cfg\\.xml, line [0-9]+: a tag that never closes \\(\"<but\"\\)\\.");
}

// The message set itself missing: the error path must not load it again
// (which would fail again and come back without end).
void MissingMessageSet()
{
    StartShow({"-batch"}, {kFontDir});
    SHOWCFG();
    _exit(13);
}

TEST_F(DialogsTest, MissingMessageSetReportsOnceThroughTheMessageBox)
{
    EXPECT_EXIT(MissingMessageSet(), ::testing::ExitedWithCode(1), "File not found: msgbox\\.xml\\.");
}

// ---- callbacks, without windows ---------------------------------------------

struct CallbackCase {
    int type, state, key, left, id, value;
    int32_t quit; // expected CFG_QUIT
};

wm_event_t MakeEvent(const CallbackCase &c)
{
    wm_event_t e{};
    e.type = c.type;
    if (c.type == WMKEYEVENT) {
        e.key.state = c.state;
        e.key.keycode = c.key;
    } else if (c.type == WMCONFEVENT) {
        e.conf.state = c.state;
    }
    e.mouse.left_button = c.left;
    return e;
}

TEST(DialogsCallbacks, SetupQuitStates)
{
    const CallbackCase cases[] = {
        {WMCONFEVENT, WMCLOSE, 0, 0, 0, 0, 2},
        {WMCONFEVENT, WMRESIZE, 0, 0, 0, 0, 0},
        {WMKEYEVENT, WMKEYRELEASED, WM_ESC, 0, 0, 0, 2},
        {WMKEYEVENT, WMKEYPRESSED, WM_ESC, 0, 0, 0, 0},
        {WMKEYEVENT, WMKEYRELEASED, WM_ENTER, 0, 0, 0, 1},
        {WMKEYEVENT, WMKEYRELEASED, WM_PAD_ENTER, 0, 0, 0, 1},
        {WMKEYEVENT, WMKEYPRESSED, WM_ENTER, 0, 0, 0, 0},
        {WMKEYEVENT, WMKEYRELEASED, WM_SPACE, 0, 0, 0, 0},
        {WMMOUSEEVENT, 0, 0, 1, 1000, 0, 1},
        {WMMOUSEEVENT, 0, 0, 0, 1000, 0, 0},
        {WMMOUSEEVENT, 0, 0, 1, 23, 0, 2},
        {WMMOUSEEVENT, 0, 0, 1, 101, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << " state " << c.state << " key " << c.key << " id " << c.id);
        wdgi_t item{};
        item.id = c.id;
        wm_event_t e = MakeEvent(c);
        CFG_QUIT = 0;
        DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &e);
        EXPECT_EQ(c.quit, CFG_QUIT);
    }
}

TEST(DialogsCallbacks, SetupValuesFromClickedItems)
{
    wm_event_t click{};
    click.type = WMMOUSEEVENT;
    click.mouse.left_button = 1;
    wdgi_t item{};
    for (int id = 101; id <= 110; ++id) {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(DLG_Resolution(id, &w, &h));
        item.id = id;
        DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
        EXPECT_EQ(w, CFG_W);
        EXPECT_EQ(h, CFG_H);
    }
    EXPECT_FALSE(DLG_Resolution(111, nullptr, nullptr));
    item.id = 109;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_EQ(1920, CFG_W);
    EXPECT_EQ(1080, CFG_H);

    item.id = 122;
    item.value_int = 1;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_FALSE(CFG_FS);
    item.value_int = 0;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_TRUE(CFG_FS);

    item.id = 120;
    item.value_int = 1;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_TRUE(CFG_NOSOUND);
    item.id = 121;
    item.value_int = 0;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_FALSE(CFG_VSYNC);

    // A radio button counts only when it is the one now set.
    item.id = 117;
    item.value_int = 1;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_EQ(2, CFG_TQ);
    item.id = 116;
    item.value_int = 0;
    DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &click);
    EXPECT_EQ(2, CFG_TQ);
}

TEST(DialogsCallbacks, MessageBoxDismissedOnlyByCloseEscEnterAndOK)
{
    const CallbackCase cases[] = {
        {WMCONFEVENT, WMCLOSE, 0, 0, 0, 0, 1},
        {WMKEYEVENT, WMKEYRELEASED, WM_ESC, 0, 0, 0, 1},
        {WMKEYEVENT, WMKEYRELEASED, WM_ENTER, 0, 0, 0, 1},
        {WMKEYEVENT, WMKEYRELEASED, WM_PAD_ENTER, 0, 0, 0, 1},
        {WMKEYEVENT, WMKEYPRESSED, WM_ENTER, 0, 0, 0, 0},
        {WMKEYEVENT, WMKEYRELEASED, WM_A, 0, 0, 0, 0},
        {WMMOUSEEVENT, 0, 0, 1, 23, 0, 1},
        {WMMOUSEEVENT, 0, 0, 0, 23, 0, 0},
        {WMMOUSEEVENT, 0, 0, 1, 100, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " key " << c.key << " id " << c.id);
        wdgi_t item{};
        item.id = c.id;
        wm_event_t e = MakeEvent(c);
        CFG_QUIT = 0;
        MSG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(&item), &e);
        EXPECT_EQ(c.quit, CFG_QUIT);
    }
}

// ---- screenshot ----------------------------------------------------------------

// Draws the setup dialog as the viewer first sees it and writes it to
// setup-dialog.png in the build tree; checks a few pixels of the layout.
void Screenshot(const std::string &path)
{
    StartShow({"-default"}, AllDirs());
    if (wmInit() != 0)
        _exit(10);
    SHOWCFG();
    wdgShow(_DLG);
    for (int i = 0; i < 3; ++i)
        wdgDraw(_DLG);
    wdgi_t *win = wdgGetByType(_DLG, WDG_WINDOW);
    wmActiveGLPlane(win->window);
    wdgi_t *start = wdgGetByID(_DLG, 1000);
    // Draw once more into the back buffer and read it before presenting.
    for (SYS_List_t *n = _DLG; n; n = n->next) {
        wm_event_t e{};
        e.type = WMEXPOSEEVENT;
        wdgi_t *w = static_cast<wdgi_t *>(n->data);
        w->widget->event(w, &e);
    }
    const int W = win->w, H = win->h;
    txBitmap *shot = txCreateDummy(TXBGR, W, H);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<unsigned char> rows(static_cast<size_t>(W) * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < H; ++y) // GL rows run bottom-up
        memcpy(shot->image[0] + static_cast<size_t>(y) * W * 3, rows.data() + static_cast<size_t>(H - 1 - y) * W * 3,
               static_cast<size_t>(W) * 3);
    int rc = txSave(TXPNG, path.c_str(), shot);
    // The start button's fill (style 6, 2667a8) just inside its left edge.
    const unsigned char *p = shot->image[0] + (static_cast<size_t>(start->y + 4) * W + start->x + 4) * 3;
    fprintf(stderr, "SHOT rc=%d start=%s\n", rc, (p[2] > p[0] + 60 && p[2] > 140) ? "blue" : "other");
    exit(0);
}

TEST_F(DialogsTest, SetupDialogScreenshot)
{
    std::string path = std::string(QV_BINARY_DIR) + "/setup-dialog.png";
    EXPECT_EXIT(Screenshot(path), ::testing::ExitedWithCode(0), "SHOT rc=0 start=blue");
}

} // namespace
