// File watcher: the state of the watched tree, the debounce and the public
// functions. The back ends (watch_inotify.cpp, watch_poll.cpp) only tell it
// where to look again; see watch_local.h.
//
// Folders are listed in name order and symbolic links are followed, as the
// mapped-directory handler does, to a depth of WATCH_MAXDEPTH folders so that
// a link loop cannot recurse for ever. Detail log lines (tag "watch") with
// the switch "debug-file".
#include "watch_local.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

int watch_limit = 0;

namespace {

const int WATCH_MAXDEPTH = 32;
const int WATCH_MAXDELAY = 60000;

watch_Stamp stampOf(const struct stat &st)
{
    watch_Stamp s;
    s.exists = true;
    s.size = static_cast<uint64_t>(st.st_size);
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> listFolder(const std::string &disk)
{
    std::vector<std::string> names;
    DIR *d = opendir(disk.c_str());
    if (!d)
        return names;
    while (struct dirent *de = readdir(d))
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0)
            names.emplace_back(de->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under the folder rel, with its stamp.
void scanFolder(const SYS_Watch_t *w, const std::string &rel, int depth, std::map<std::string, watch_Stamp> &out)
{
    if (depth > WATCH_MAXDEPTH)
        return;
    for (const std::string &name : listFolder(watch_Disk(w, rel))) {
        const std::string path = watch_Join(rel, name);
        struct stat st;
        if (stat(watch_Disk(w, path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            scanFolder(w, path, depth + 1, out);
        else if (S_ISREG(st.st_mode))
            out[path] = stampOf(st);
    }
}

watch_Stamp stampFile(const SYS_Watch_t *w, const std::string &path)
{
    struct stat st;
    if (stat(watch_Disk(w, path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return watch_Stamp();
    return stampOf(st);
}

// What the watch last knew of path: its pending change, else its reported
// state.
const watch_Stamp &known(const SYS_Watch_t *w, const std::string &path)
{
    static const watch_Stamp absent;
    auto p = w->pending.find(path);
    if (p != w->pending.end())
        return p->second.stamp;
    auto f = w->files.find(path);
    return f != w->files.end() ? f->second : absent;
}

// Notes what was found of path now. A stamp that differs from what the watch
// knew starts (or restarts) the path's delay; so does any sign of activity
// when the back end reports one for that very file.
void note(SYS_Watch_t *w, const std::string &path, const watch_Stamp &stamp, int64_t now, bool activity)
{
    if (activity || !(stamp == known(w, path)))
        w->pending[path] = watch_Pending{stamp, now};
}

// Compares the folder rel's subtree on disk ("" the whole tree) with what
// the watch knows of it.
void lookAtFolder(SYS_Watch_t *w, const std::string &rel, int64_t now)
{
    std::map<std::string, watch_Stamp> found;
    if (rel.empty()) {
        scanFolder(w, rel, 0, found);
    } else {
        struct stat st;
        if (stat(watch_Disk(w, rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            scanFolder(w, rel, 0, found);
    }
    const std::string prefix = rel.empty() ? std::string() : rel + "/";
    std::set<std::string> paths;
    for (const auto &[path, stamp] : found)
        paths.insert(path);
    for (auto it = w->files.lower_bound(prefix);
         it != w->files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        paths.insert(it->first);
    for (auto it = w->pending.lower_bound(prefix);
         it != w->pending.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        paths.insert(it->first);
    static const watch_Stamp absent;
    for (const std::string &path : paths) {
        auto f = found.find(path);
        note(w, path, f != found.end() ? f->second : absent, now, false);
    }
}

// Takes the back end's hints since the last poll.
void lookAgain(SYS_Watch_t *w, int64_t now)
{
    if (!w->polling && !watch_InotifyRead(w)) {
        // inotify cannot follow the tree any longer: poll from now on. The
        // whole tree is compared at once, so nothing that happened is lost.
        watch_InotifyStop(w);
        w->polling = true;
        w->rescan = true;
        SYS_DBG(SYS_DBGLEVEL(dbg_file), "[watch]", "%s: polling from now on\n", w->root.c_str());
    }
    if (w->polling)
        watch_PollHints(w, now);
    if (w->rescan) {
        w->rescan = false;
        w->dirtyFolders.clear();
        w->dirtyFiles.clear();
        lookAtFolder(w, "", now);
        return;
    }
    for (const std::string &folder : w->dirtyFolders)
        lookAtFolder(w, folder, now);
    for (const std::string &path : w->dirtyFiles) {
        // A name that is a folder now: its files are looked at as a folder's.
        struct stat st;
        if (stat(watch_Disk(w, path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            note(w, path, watch_Stamp(), now, false);
            lookAtFolder(w, path, now);
        } else {
            note(w, path, stampFile(w, path), now, true);
        }
    }
    w->dirtyFolders.clear();
    w->dirtyFiles.clear();
}

} // namespace

int64_t watch_Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string watch_Disk(const SYS_Watch_t *w, const std::string &rel)
{
    return rel.empty() ? w->root : w->root + "/" + rel;
}

std::string watch_Join(const std::string &rel, const std::string &name)
{
    return rel.empty() ? name : rel + "/" + name;
}

void watch_Folders(const SYS_Watch_t *w, const std::string &rel, std::vector<std::string> &out)
{
    struct Walk {
        static void down(const SYS_Watch_t *w, const std::string &rel, int depth, std::vector<std::string> &out)
        {
            out.push_back(rel);
            if (depth >= WATCH_MAXDEPTH)
                return;
            for (const std::string &name : listFolder(watch_Disk(w, rel))) {
                const std::string path = watch_Join(rel, name);
                struct stat st;
                if (stat(watch_Disk(w, path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    down(w, path, depth + 1, out);
            }
        }
    };
    Walk::down(w, rel, 0, out);
}

SYS_Watch_t *SYS_WatchOpen(const char *root, int flags)
{
    errClear();
    if (!root || !*root || (flags & ~WATCH_POLL)) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    struct stat st;
    if (stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) {
        errSetLastError(ERRFILENOTFOUND);
        return nullptr;
    }
    void *mem = _SYS_MemGet(sizeof(SYS_Watch_t), SYS_FILE_BASE, __LINE__, "watch");
    if (!mem) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    SYS_Watch_t *w = new (mem) SYS_Watch_t();
    // A relative root is taken from the current directory now, so that a
    // later change of directory does not move the watch.
    w->root = root;
    if (root[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            w->root = std::string(cwd) + "/" + root;
    }
    while (w->root.size() > 1 && w->root.back() == '/')
        w->root.pop_back();
    // The watches come before the first look, so that nothing done during
    // the look is missed.
    w->polling = (flags & WATCH_POLL) || !watch_InotifyStart(w);
    scanFolder(w, "", 0, w->files);
    w->lastScan = watch_Now();
    SYS_DBG(SYS_DBGLEVEL(dbg_file), "[watch]", "%s: %zu files, %s\n", w->root.c_str(), w->files.size(),
            w->polling ? "polling" : "inotify");
    return w;
}

int SYS_WatchSetDelay(SYS_Watch_t *watch, int ms)
{
    errClear();
    if (!watch) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (ms < 1 || ms > WATCH_MAXDELAY) {
        errSetLastError(ERROUTOFRANGE);
        return -1;
    }
    watch->delay = ms;
    return 0;
}

int SYS_WatchPoll(SYS_Watch_t *watch, SYS_WatchEvent_t *event)
{
    errClear();
    if (!watch || !event) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    const int64_t now = watch_Now();
    lookAgain(watch, now);
    for (auto it = watch->pending.begin(); it != watch->pending.end();) {
        if (now - it->second.since < watch->delay) {
            ++it;
            continue;
        }
        // One more look: a file still moving waits on.
        const std::string path = it->first;
        const watch_Stamp stamp = stampFile(watch, path);
        if (!(stamp == it->second.stamp)) {
            it->second = watch_Pending{stamp, now};
            ++it;
            continue;
        }
        it = watch->pending.erase(it);
        auto f = watch->files.find(path);
        const bool was = f != watch->files.end();
        if (!was && !stamp.exists)
            continue; // came and went: a temporary file
        if (was && f->second == stamp)
            continue; // back as it was
        int kind = !was ? WATCH_CREATED : (stamp.exists ? WATCH_CHANGED : WATCH_DELETED);
        if (stamp.exists)
            watch->files[path] = stamp;
        else
            watch->files.erase(f);
        watch->reported = path;
        event->kind = kind;
        event->path = watch->reported.c_str();
        return 1;
    }
    return 0;
}

int SYS_WatchPolling(SYS_Watch_t *watch)
{
    errClear();
    if (!watch) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!watch->polling && !watch_InotifyRead(watch)) {
        watch_InotifyStop(watch);
        watch->polling = true;
        watch->rescan = true;
    }
    return watch->polling ? 1 : 0;
}

int SYS_WatchSetLimit(int folders)
{
    errClear();
    if (folders < 0) {
        errSetLastError(ERROUTOFRANGE);
        return -1;
    }
    int old = watch_limit;
    watch_limit = folders;
    return old;
}

int SYS_WatchClose(SYS_Watch_t *watch)
{
    errClear();
    if (!watch) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!watch->polling)
        watch_InotifyStop(watch);
    watch->~SYS_Watch_s();
    void *mem = watch;
    _SYS_MemFree(&mem, SYS_FILE_BASE, __LINE__);
    return 0;
}
