// Internals of the file watcher shared by its sources (watch.cpp, the
// inotify back end watch_inotify.cpp and the polling back end watch_poll.cpp).
// Not part of the public interface.
//
// The watch keeps the state of every file it has reported (its stamp: the
// facts of a file that a write, a rename or a delete changes). A back end
// only says where to look again: inotify names the files and folders its
// events touch, polling asks for the whole tree at every interval. The
// watch compares what it then finds with what it knows, holds each change
// until the file has been left alone for the delay, and reports it.
#ifndef QV_WATCH_LOCAL_H
#define QV_WATCH_LOCAL_H

#include "Base.h"

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// A file as the watch saw it; a file that is not there has exists false and
// nothing else set.
struct watch_Stamp {
    bool exists = false;
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtime = 0; // nanoseconds
    int64_t ctime = 0; // nanoseconds (a rename changes it)
    bool operator==(const watch_Stamp &) const = default;
};

// A change not reported yet: the file's stamp when it was last seen to
// change, and when that was (ms of the monotonic clock).
struct watch_Pending {
    watch_Stamp stamp;
    int64_t since;
};

struct SYS_Watch_s {
    std::string root;
    int delay = WATCH_DEFAULTDELAY;
    bool polling = false;
    std::map<std::string, watch_Stamp> files;     // as last reported (or found at the start)
    std::map<std::string, watch_Pending> pending; // changes waiting for their delay
    // Where the back end says to look again since the last poll.
    std::set<std::string> dirtyFiles;
    std::set<std::string> dirtyFolders;
    bool rescan = false; // the whole tree
    // inotify: its descriptor and the folder of every watch descriptor
    // ("" for the root).
    int fd = -1;
    std::map<int, std::string> folders;
    // polling: when the tree was last scanned.
    int64_t lastScan = 0;
    std::string reported; // the path of the last report
};

// Milliseconds of the monotonic clock.
int64_t watch_Now(void);
// The path of rel (relative to the root, "" for the root) on disk.
std::string watch_Disk(const SYS_Watch_t *w, const std::string &rel);
// rel/name, or name for the root.
std::string watch_Join(const std::string &rel, const std::string &name);
// rel and every folder below it, relative to the root, parents first.
void watch_Folders(const SYS_Watch_t *w, const std::string &rel, std::vector<std::string> &out);

// The most folders one watch follows with inotify; 0: no limit of our own.
extern int watch_limit;

// inotify: start on the whole tree (false: not available here, or more
// folders than watches; nothing is left open), read what happened since the
// last call into the hints (false: inotify can no longer follow the tree, the
// watch must poll), stop.
bool watch_InotifyStart(SYS_Watch_t *w);
bool watch_InotifyRead(SYS_Watch_t *w);
void watch_InotifyStop(SYS_Watch_t *w);

// Polling: asks for the whole tree once every interval.
void watch_PollHints(SYS_Watch_t *w, int64_t now);

#endif
