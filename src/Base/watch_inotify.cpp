// File watcher, inotify back end: one watch per folder of the tree, and the
// events read without blocking turned into the files and folders to look at
// again. New folders get their watches as they appear; a folder moved away
// loses them. The watch must poll instead when inotify is missing, when
// the system (or SYS_WatchSetLimit) allows no more watches, when the event
// queue overflowed beyond a rescan, or when the root itself is deleted or
// moved (inotify cannot see it come back).
#include "watch_local.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Watches rel and every folder below it. False when a watch cannot be had
// for want of watches; a folder that is gone already is skipped.
bool addFolders(SYS_Watch_t *w, const std::string &rel)
{
    std::vector<std::string> folders;
    watch_Folders(w, rel, folders);
    for (const std::string &folder : folders) {
        if (watch_limit > 0 && w->folders.size() >= static_cast<size_t>(watch_limit))
            return false;
        int wd = inotify_add_watch(w->fd, watch_Disk(w, folder).c_str(), WATCH_MASK);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return false;
        }
        // A folder watched already (moved within the tree) keeps its
        // descriptor under its new name.
        w->folders[wd] = folder;
    }
    return true;
}

// Drops the watches of rel and the folders below it (moved out of sight).
void removeFolders(SYS_Watch_t *w, const std::string &rel)
{
    const std::string below = rel + "/";
    for (auto it = w->folders.begin(); it != w->folders.end();) {
        if (it->second == rel || it->second.compare(0, below.size(), below) == 0) {
            inotify_rm_watch(w->fd, it->first);
            it = w->folders.erase(it);
        } else {
            ++it;
        }
    }
}

// One event; false when the watch must poll from now on.
bool take(SYS_Watch_t *w, const struct inotify_event *ev)
{
    if (ev->mask & IN_Q_OVERFLOW) {
        w->rescan = true;
        return true;
    }
    auto it = w->folders.find(ev->wd);
    if (it == w->folders.end())
        return true;
    const std::string folder = it->second;
    if (ev->mask & IN_IGNORED) {
        w->folders.erase(it);
        return !folder.empty();
    }
    if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (folder.empty())
            return false;
        w->dirtyFolders.insert(folder);
        return true;
    }
    if (ev->len == 0 || ev->name[0] == 0)
        return true;
    const std::string path = watch_Join(folder, ev->name);
    if (!(ev->mask & IN_ISDIR)) {
        w->dirtyFiles.insert(path);
        return true;
    }
    w->dirtyFolders.insert(path);
    if (ev->mask & IN_MOVED_FROM)
        removeFolders(w, path);
    if (ev->mask & (IN_CREATE | IN_MOVED_TO))
        return addFolders(w, path);
    return true;
}

} // namespace

bool watch_InotifyStart(SYS_Watch_t *w)
{
    w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w->fd < 0)
        return false;
    if (!addFolders(w, "")) {
        watch_InotifyStop(w);
        return false;
    }
    return true;
}

bool watch_InotifyRead(SYS_Watch_t *w)
{
    if (w->fd < 0)
        return false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(w->fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (n == 0)
            return true;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const struct inotify_event *ev = reinterpret_cast<const struct inotify_event *>(buffer + at);
            if (!take(w, ev))
                return false;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
}

void watch_InotifyStop(SYS_Watch_t *w)
{
    if (w->fd >= 0)
        close(w->fd);
    w->fd = -1;
    w->folders.clear();
}
