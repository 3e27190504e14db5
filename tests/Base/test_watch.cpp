// The file watcher, on both back ends: the ways editors save (a new file
// renamed over the old one, the old one renamed away first, a temporary file,
// a truncate and write in place), bursts of writes, folders deleted and made
// again, the fall-back to polling when inotify runs out of watches, and bad
// arguments.
//
// Every test waits only as long as the debounce needs: it polls until the
// reports it expects have come, then for a little longer than the delay to
// see that nothing else comes.
#include "test_file_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using filetest::readFile;
using filetest::TempDir;
using filetest::writeFile;
namespace fs = std::filesystem;

using Report = std::pair<int, std::string>; // kind, path
using Reports = std::vector<Report>;

const int DELAY = 60; // ms; the tests' debounce

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes data into path with write(2) in one go (no rename), as an editor
// that saves in place does.
void writeInPlace(const std::string &path, const std::string &data, int extra_flags = O_TRUNC)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | extra_flags, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(static_cast<ssize_t>(data.size()), write(fd, data.data(), data.size()));
    close(fd);
}

class Watch : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    void TearDown() override
    {
        if (watch_)
            SYS_WatchClose(watch_);
        SYS_WatchSetLimit(0);
    }
    bool polling() const { return GetParam(); }

    // Opens the watch on the test's folder (after the files it starts with).
    void start(int delay = DELAY)
    {
        watch_ = SYS_WatchOpen(dir_.path().c_str(), polling() ? WATCH_POLL : 0);
        ASSERT_NE(nullptr, watch_);
        ASSERT_EQ(0, SYS_WatchSetDelay(watch_, delay));
        ASSERT_EQ(polling() ? 1 : 0, SYS_WatchPolling(watch_));
        delay_ = delay;
    }

    // Polls until count reports have come (at most 5 s), then for three delays
    // more to catch any report too many. While polling, CHECK (if given) runs
    // at each report with it, so a test can look at the file then.
    Reports wait(size_t count, const std::function<void(const Report &)> &check = nullptr)
    {
        Reports got;
        const int64_t give_up = nowMs() + 5000;
        int64_t quiet_until = -1;
        for (;;) {
            SYS_WatchEvent_t ev;
            int rc = SYS_WatchPoll(watch_, &ev);
            EXPECT_GE(rc, 0);
            if (rc == 1) {
                got.emplace_back(ev.kind, ev.path);
                if (check)
                    check(got.back());
                continue;
            }
            const int64_t now = nowMs();
            if (got.size() >= count && quiet_until < 0)
                quiet_until = now + 3 * delay_ + 30;
            if ((quiet_until >= 0 && now >= quiet_until) || now >= give_up)
                return got;
            sleepMs(3);
        }
    }

    std::string path(const std::string &rel) const { return dir_ / rel; }

    TempDir dir_;
    SYS_Watch_t *watch_ = nullptr;
    int delay_ = DELAY;
};

TEST_P(Watch, NothingIsReportedWhileNothingChanges)
{
    writeFile(path("a.frag"), "void main() {}\n");
    writeFile(path("sub/b.png"), "png");
    start();
    EXPECT_EQ(Reports{}, wait(0));
}

// The ways a file is saved, each in a fresh folder holding the file "x.frag"
// (and "keep.txt", which nobody touches): what the watch reports.
struct Save {
    const char *what;
    void (*save)(const std::string &dir);
    Reports reports;
};

const Save saves[] = {
    {"a new file renamed over the old one",
     [](const std::string &d) {
         writeFile(d + "/x.frag.tmp", "new text\n");
         ASSERT_EQ(0, rename((d + "/x.frag.tmp").c_str(), (d + "/x.frag").c_str()));
     },
     {{WATCH_CHANGED, "x.frag"}}},
    {"vim: the old file renamed away, a test file, the new file written, the old one deleted",
     [](const std::string &d) {
         writeFile(d + "/4913", "");
         ASSERT_EQ(0, unlink((d + "/4913").c_str()));
         ASSERT_EQ(0, rename((d + "/x.frag").c_str(), (d + "/x.frag~").c_str()));
         writeInPlace(d + "/x.frag", "new text\n");
         ASSERT_EQ(0, unlink((d + "/x.frag~").c_str()));
     },
     {{WATCH_CHANGED, "x.frag"}}},
    {"a temporary file of a new name renamed to a name that was not there",
     [](const std::string &d) {
         writeFile(d + "/y.frag.tmp", "first text\n");
         ASSERT_EQ(0, rename((d + "/y.frag.tmp").c_str(), (d + "/y.frag").c_str()));
     },
     {{WATCH_CREATED, "y.frag"}}},
    {"truncated and written in place",
     [](const std::string &d) { writeInPlace(d + "/x.frag", "new text\n"); },
     {{WATCH_CHANGED, "x.frag"}}},
    {"deleted",
     [](const std::string &d) { ASSERT_EQ(0, unlink((d + "/x.frag").c_str())); },
     {{WATCH_DELETED, "x.frag"}}},
    {"deleted and written again before the delay",
     [](const std::string &d) {
         ASSERT_EQ(0, unlink((d + "/x.frag").c_str()));
         writeFile(d + "/x.frag", "new text\n");
     },
     {{WATCH_CHANGED, "x.frag"}}},
    {"a file made and deleted again",
     [](const std::string &d) {
         writeFile(d + "/scratch", "x");
         ASSERT_EQ(0, unlink((d + "/scratch").c_str()));
     },
     {}},
};

TEST_P(Watch, EachWayOfSavingIsOneReportOfTheFileSaved)
{
    for (const Save &s : saves) {
        SCOPED_TRACE(s.what);
        TempDir dir;
        writeFile(dir / "x.frag", "old text\n");
        writeFile(dir / "keep.txt", "kept");
        SYS_Watch_t *w = SYS_WatchOpen(dir.path().c_str(), polling() ? WATCH_POLL : 0);
        ASSERT_NE(nullptr, w);
        ASSERT_EQ(0, SYS_WatchSetDelay(w, DELAY));
        ASSERT_EQ(polling() ? 1 : 0, SYS_WatchPolling(w));
        std::swap(w, watch_);
        s.save(dir.path());
        EXPECT_EQ(s.reports, wait(s.reports.size()));
        std::swap(w, watch_);
        SYS_WatchClose(w);
    }
}

// A file written in pieces, with pauses shorter than the delay, is reported
// once, after the last piece: whoever reads it then reads it whole.
TEST_P(Watch, ABurstOfWritesIsOneReportOfTheWholeFile)
{
    writeFile(path("big.png"), "old");
    start(250);
    const std::string whole = filetest::noise(40 * 1000, 3);
    int fd = open(path("big.png").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(1000, write(fd, whole.data() + i * 1000, 1000));
        // The watch is polled during the writes, as a frame loop would.
        SYS_WatchEvent_t ev;
        EXPECT_EQ(0, SYS_WatchPoll(watch_, &ev)) << "reported half-written after piece " << i;
        sleepMs(2);
    }
    close(fd);
    Reports got = wait(1, [&](const Report &) { EXPECT_EQ(whole, readFile(path("big.png"))); });
    EXPECT_EQ((Reports{{WATCH_CHANGED, "big.png"}}), got);
}

// Changes due together come in the order of their paths; files in folders
// made after the start are followed, however deep.
TEST_P(Watch, NewFoldersAreFollowedAndReportsComeInPathOrder)
{
    writeFile(path("b.txt"), "b");
    start();
    writeFile(path("new/deeper/still/file.ife"), "1\n0\n");
    writeFile(path("b.txt"), "bb");
    writeFile(path("a.txt"), "a");
    EXPECT_EQ(
        (Reports{{WATCH_CREATED, "a.txt"}, {WATCH_CHANGED, "b.txt"}, {WATCH_CREATED, "new/deeper/still/file.ife"}}),
        wait(3));
    // The new folders are watched: a change in them is seen.
    writeFile(path("new/deeper/still/file.ife"), "2\n0\n");
    EXPECT_EQ((Reports{{WATCH_CHANGED, "new/deeper/still/file.ife"}}), wait(1));
}

TEST_P(Watch, AFolderDeletedAndMadeAgainIsFollowedAgain)
{
    writeFile(path("shaders/a.vert"), "a");
    writeFile(path("shaders/a.frag"), "b");
    writeFile(path("other.txt"), "c");
    start();
    fs::remove_all(path("shaders"));
    EXPECT_EQ((Reports{{WATCH_DELETED, "shaders/a.frag"}, {WATCH_DELETED, "shaders/a.vert"}}), wait(2));

    writeFile(path("shaders/a.frag"), "new b");
    EXPECT_EQ((Reports{{WATCH_CREATED, "shaders/a.frag"}}), wait(1));
    writeFile(path("shaders/a.frag"), "newer b");
    EXPECT_EQ((Reports{{WATCH_CHANGED, "shaders/a.frag"}}), wait(1));

    // Deleted and made again within the delay: the files there changed.
    fs::remove_all(path("shaders"));
    writeFile(path("shaders/a.frag"), "newest b");
    EXPECT_EQ((Reports{{WATCH_CHANGED, "shaders/a.frag"}}), wait(1));

    // A folder renamed: its files are gone from one place and new in another.
    ASSERT_EQ(0, rename(path("shaders").c_str(), path("moved").c_str()));
    EXPECT_EQ((Reports{{WATCH_CREATED, "moved/a.frag"}, {WATCH_DELETED, "shaders/a.frag"}}), wait(2));
    writeFile(path("moved/a.frag"), "in the moved folder");
    EXPECT_EQ((Reports{{WATCH_CHANGED, "moved/a.frag"}}), wait(1));
}

// The root itself deleted and made again: inotify cannot see it come back,
// so the watch polls on and still reports both.
TEST_P(Watch, TheRootDeletedAndMadeAgain)
{
    writeFile(path("tree/a.txt"), "a");
    watch_ = SYS_WatchOpen(path("tree").c_str(), polling() ? WATCH_POLL : 0);
    ASSERT_NE(nullptr, watch_);
    ASSERT_EQ(0, SYS_WatchSetDelay(watch_, DELAY));
    fs::remove_all(path("tree"));
    EXPECT_EQ((Reports{{WATCH_DELETED, "a.txt"}}), wait(1));
    writeFile(path("tree/a.txt"), "back");
    EXPECT_EQ((Reports{{WATCH_CREATED, "a.txt"}}), wait(1));
    EXPECT_EQ(1, SYS_WatchPolling(watch_));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Watch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Polling" : "Inotify"; });

// More folders than inotify may watch: the watch polls from the start, or
// from the moment new folders pass the limit, and loses no change.
TEST(WatchFallBack, MoreFoldersThanWatchesArePolled)
{
    TempDir dir;
    writeFile(dir / "a/1.txt", "1");
    writeFile(dir / "b/2.txt", "2");
    ASSERT_EQ(0, SYS_WatchSetLimit(2));
    SYS_Watch_t *w = SYS_WatchOpen(dir.path().c_str(), 0);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(1, SYS_WatchPolling(w)) << "root, a and b: three folders";
    SYS_WatchClose(w);

    ASSERT_EQ(2, SYS_WatchSetLimit(4));
    w = SYS_WatchOpen(dir.path().c_str(), 0);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(0, SYS_WatchSetDelay(w, DELAY));
    EXPECT_EQ(0, SYS_WatchPolling(w));
    writeFile(dir / "c/d/3.txt", "3"); // two more folders: one too many
    writeFile(dir / "a/1.txt", "one");
    Reports got;
    const int64_t give_up = nowMs() + 5000;
    while (got.size() < 2 && nowMs() < give_up) {
        SYS_WatchEvent_t ev;
        if (SYS_WatchPoll(w, &ev) == 1)
            got.emplace_back(ev.kind, ev.path);
        else
            sleepMs(3);
    }
    EXPECT_EQ((Reports{{WATCH_CHANGED, "a/1.txt"}, {WATCH_CREATED, "c/d/3.txt"}}), got);
    EXPECT_EQ(1, SYS_WatchPolling(w));
    SYS_WatchClose(w);
    EXPECT_EQ(4, SYS_WatchSetLimit(0));
}

// A relative root is the folder it named when the watch was opened, wherever
// the program goes afterwards.
TEST(WatchArguments, ARelativeRootStaysWhereItWas)
{
    TempDir dir;
    writeFile(dir / "data/a.txt", "a");
    char before[4096];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    SYS_Watch_t *w = SYS_WatchOpen("data", 0);
    ASSERT_EQ(0, chdir(before));
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(0, SYS_WatchSetDelay(w, DELAY));
    writeFile(dir / "data/a.txt", "changed");
    SYS_WatchEvent_t ev{};
    const int64_t give_up = nowMs() + 5000;
    int rc;
    while ((rc = SYS_WatchPoll(w, &ev)) == 0 && nowMs() < give_up)
        sleepMs(3);
    ASSERT_EQ(1, rc);
    EXPECT_EQ(WATCH_CHANGED, ev.kind);
    EXPECT_STREQ("a.txt", ev.path);
    SYS_WatchClose(w);
}

TEST(WatchArguments, BadRootsDelaysAndNullsAreRefused)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    struct Case {
        const char *what;
        std::string root;
        int flags;
        int code;
    } cases[] = {
        {"missing root", dir / "missing", 0, ERRFILENOTFOUND},
        {"a file as root", dir / "file", 0, ERRFILENOTFOUND},
        {"empty root", "", 0, ERRWRONGPARAMETER},
        {"unknown flags", dir.path(), 6, ERRWRONGPARAMETER},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nullptr, SYS_WatchOpen(c.root.c_str(), c.flags)) << c.what;
        EXPECT_EQ(c.code, errGetLastError()) << c.what;
    }
    EXPECT_EQ(nullptr, SYS_WatchOpen(nullptr, 0));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());

    SYS_Watch_t *w = SYS_WatchOpen((dir.path() + "/").c_str(), 0);
    ASSERT_NE(nullptr, w);
    for (int bad : {0, -5, 60001}) {
        EXPECT_EQ(-1, SYS_WatchSetDelay(w, bad)) << bad;
        EXPECT_EQ(ERROUTOFRANGE, errGetLastError()) << bad;
    }
    SYS_WatchEvent_t ev;
    EXPECT_EQ(-1, SYS_WatchPoll(w, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_WatchPoll(nullptr, &ev));
    EXPECT_EQ(-1, SYS_WatchPolling(nullptr));
    EXPECT_EQ(-1, SYS_WatchSetDelay(nullptr, 100));
    EXPECT_EQ(-1, SYS_WatchSetLimit(-1));
    EXPECT_EQ(ERROUTOFRANGE, errGetLastError());
    EXPECT_EQ(-1, SYS_WatchClose(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(0, SYS_WatchClose(w));
}

} // namespace
