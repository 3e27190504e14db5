// Non-blocking TCP/IPv4 sockets over POSIX for the editor client. The
// framework's socket layer connects and reads with waits of no limit, which
// a frame cannot afford; every call here returns at once.
#include "sync_local.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sync_net {

int resolve(const char *host, uint32_t *address)
{
    in_addr a;
    if (inet_pton(AF_INET, host, &a) == 1) {
        *address = a.s_addr;
        return 0;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return -1;
    *address = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return 0;
}

int connectStart(uint32_t address, int port, int *err)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    // Small messages go out at once: a key set in the editor, the row.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        *err = errno;
        close(fd);
        return -1;
    }
    return fd;
}

int connectPoll(int fd, int *err)
{
    pollfd p{fd, POLLOUT, 0};
    const int n = poll(&p, 1, 0);
    if (n < 0) {
        *err = errno;
        return FAILED;
    }
    if (n == 0)
        return PENDING;
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
        e = errno;
    if (e != 0) {
        *err = e;
        return FAILED;
    }
    return DONE;
}

long sendSome(int fd, const void *data, size_t size, int *err)
{
    if (size == 0)
        return 0;
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
        return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    *err = errno;
    return -1;
}

long receiveSome(int fd, void *data, size_t size, int *err)
{
    const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0)
        return static_cast<long>(n);
    if (n == 0)
        return -2;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    *err = errno;
    return -1;
}

void closeSocket(int fd)
{
    if (fd >= 0)
        close(fd);
}

const char *errorText(int err)
{
    return strerror(err);
}

} // namespace sync_net
