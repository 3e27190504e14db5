// The track saves' files over POSIX: a fresh file made exclusively beside
// the track's file, renamed over it when whole.
#include "sync_local.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace sync_fs {

int writeReplacing(const std::string &path, const std::vector<uint8_t> &bytes, int *err)
{
    // mkstemp opens with O_CREAT | O_EXCL under a name no one could have
    // guessed, so a link placed at a predictable name is never followed.
    std::string temp = path + ".part-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    // The mode a plain file of the user's gets (mkstemp makes it private).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    if (!ok)
        *err = errno ? errno : EIO;
    if (close(fd) != 0 && ok) {
        ok = false;
        *err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        *err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return -2;
    }
    return 0;
}

} // namespace sync_fs
