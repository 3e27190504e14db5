// File watcher, polling back end: the whole tree is compared with what the
// watch knows once every interval, which is the watch's delay (at least
// WATCH_MININTERVAL ms). Works wherever folders can be listed.
#include "watch_local.h"

namespace {

const int WATCH_MININTERVAL = 10;

} // namespace

void watch_PollHints(SYS_Watch_t *w, int64_t now)
{
    const int interval = w->delay > WATCH_MININTERVAL ? w->delay : WATCH_MININTERVAL;
    if (now - w->lastScan >= interval) {
        w->rescan = true;
        w->lastScan = now;
    }
}
