// File watcher: changes to the files of a directory tree. Included through
// Base.h.
//
// A watch follows every file under a root directory, in folders made later
// too, and reports each file that was changed, created or deleted, by its
// path relative to the root ("/" separated). It watches folders rather than
// files, so a save that writes a new file and renames it over the old one is
// a change of that file, and the temporary files of such saves (and of
// editors that rename the old file away first) are never reported when they
// are gone again before the report is due.
//
// Reports are debounced: a file is reported once it has been left alone for
// the watch's delay (100 ms unless set), so a burst of writes gives one
// report and a file being written is not reported half-written while the
// writes keep coming.
//
// Two back ends: inotify on every folder of the tree, or, where inotify is
// missing, refuses the root, or runs out of watches (the system's limit, or
// the one set with SYS_WatchSetLimit), a rescan of the tree at every
// interval of the delay. A watch that loses inotify on the way (its root
// deleted, the limit met by new folders) goes on by polling without losing a
// change.
//
// SYS_WatchPoll never blocks: a frame loop calls it every frame. A watch is
// used by one thread at a time.
#ifndef QV_BASE_WATCH_H
#define QV_BASE_WATCH_H

// Kinds of change.
#define WATCH_CHANGED 1
#define WATCH_CREATED 2
#define WATCH_DELETED 3

// Flags of SYS_WatchOpen.
#define WATCH_POLL 1 // poll, do not use inotify

// Debounce delay of a new watch, in milliseconds.
#define WATCH_DEFAULTDELAY 100

typedef struct SYS_Watch_s SYS_Watch_t;

// One report: the kind of change and the file's path relative to the root.
// path stays valid until the next SYS_WatchPoll or SYS_WatchClose.
typedef struct SYS_WatchEvent_s {
    int kind;
    const char *path;
} SYS_WatchEvent_t;

// Starts watching the directory tree root (flags 0 or WATCH_POLL; a relative
// root is taken from the current directory now). The files there now are the
// starting state: they are not reported. Null with
// ERRWRONGPARAMETER (null root, unknown flags), ERRFILENOTFOUND (root is not
// a directory) or ERRNOTENOUGHMEMORY.
SYS_Watch_t *SYS_WatchOpen(const char *root, int flags);
// Sets the debounce delay, 1..60000 ms; with the polling back end it is also
// the interval between rescans. -1 with ERRWRONGPARAMETER (null watch) or
// ERROUTOFRANGE (the delay stays).
int SYS_WatchSetDelay(SYS_Watch_t *watch, int ms);
// The next change that is due: 1 with *event filled, 0 when none is due yet,
// -1 with ERRWRONGPARAMETER for null arguments. Changes that are due together
// come in the order of their paths.
int SYS_WatchPoll(SYS_Watch_t *watch, SYS_WatchEvent_t *event);
// 1 when the watch polls, 0 when it uses inotify, -1 with ERRWRONGPARAMETER.
int SYS_WatchPolling(SYS_Watch_t *watch);
// The most folders one watch follows with inotify (0: only the system's
// limit); a tree with more is polled. Applies to watches opened later and to
// folders made later in open ones. Returns the previous value; -1 with
// ERROUTOFRANGE for a negative count.
int SYS_WatchSetLimit(int folders);
// Stops the watch and frees it. 0, or -1 with ERRWRONGPARAMETER for null.
int SYS_WatchClose(SYS_Watch_t *watch);

#endif
