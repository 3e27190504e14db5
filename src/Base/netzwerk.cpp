// Sockets over BSD sockets, TCP/IPv4.
//
// The platform needs no start-up, so SYS_SocketInit and SYS_SocketDone do
// nothing. Sends use MSG_NOSIGNAL: a peer that has gone away gives an error
// code, never SIGPIPE. The server's wait uses poll() over the sockets of the
// set, so socket numbers are not limited by FD_SETSIZE; the set itself holds
// at most SYS_SOCKET_SETSIZE sockets.
#include "Base.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdio.h>

#include <type_traits>

// The record's address and length are handed to the socket calls as the
// system's own types.
static_assert(sizeof(SYS_SockAddrIn_t) == sizeof(struct sockaddr_in), "SYS_SockAddrIn_t is a sockaddr_in");
static_assert(offsetof(SYS_SockAddrIn_t, sin_family) == offsetof(struct sockaddr_in, sin_family) &&
                  offsetof(SYS_SockAddrIn_t, sin_port) == offsetof(struct sockaddr_in, sin_port) &&
                  offsetof(SYS_SockAddrIn_t, sin_addr) == offsetof(struct sockaddr_in, sin_addr),
              "SYS_SockAddrIn_t has the fields of a sockaddr_in where it has them");
static_assert(sizeof(sockaddr_in::sin_family) == sizeof(uint16_t) &&
                  sizeof(sockaddr_in::sin_port) == sizeof(uint16_t) &&
                  sizeof(sockaddr_in::sin_addr) == sizeof(SYS_InAddr_t),
              "the fields of a sockaddr_in are as wide as SYS_SockAddrIn_t's");
static_assert(std::is_same<socklen_t, SYS_SockLen_t>::value, "SYS_SockLen_t is socklen_t");

namespace {

#define NET_LOG(fmt, ...) SYS_DBG(2, "[netzwerk]", fmt __VA_OPT__(, ) __VA_ARGS__)

bool setHas(const SYS_SocketSet_t &set, int fd)
{
    for (int i = 0; i < set.count; i++)
        if (set.fd[i] == fd)
            return true;
    return false;
}

void setRemove(SYS_SocketSet_t &set, int fd)
{
    for (int i = 0; i < set.count; i++) {
        if (set.fd[i] == fd) {
            memmove(&set.fd[i], &set.fd[i + 1], static_cast<size_t>(set.count - i - 1) * sizeof(int));
            set.count--;
            return;
        }
    }
}

// Adds fd unless it is there already or the set is full.
void setAdd(SYS_SocketSet_t &set, int fd)
{
    if (!setHas(set, fd) && set.count < SYS_SOCKET_SETSIZE)
        set.fd[set.count++] = fd;
}

// The socket creation step shared by connect and listen: logs, calls the
// error callback and sets ERRSOCKETCREATION on failure.
int createSocket(SYS_Socket_t *sock)
{
    sock->id = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock->id >= 0)
        return 0;
    int err = errno;
    NET_LOG("!!! socket creation error ( %d -> %s ).\n", err, strerror(err));
    if (sock->SYS_SocketError) {
        char text[256];
        snprintf(text, sizeof text, "socket: %s", strerror(err));
        NET_LOG("%s\n", text);
        sock->SYS_SocketError(sock, text);
    }
    errSetLastError(ERRSOCKETCREATION);
    return -1;
}

// Fills addr, port and host of a record from the peer of its socket.
void takePeer(SYS_Socket_t *rec)
{
    rec->length = sizeof rec->addr;
    if (getpeername(rec->id, reinterpret_cast<struct sockaddr *>(&rec->addr), &rec->length) != 0)
        memset(&rec->addr, 0, sizeof rec->addr);
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &rec->addr.sin_addr, dotted, sizeof dotted);
    rec->port = ntohs(rec->addr.sin_port);
    rec->host = SYS_StrDup(dotted);
}

// One receive, retried when a signal interrupts it.
ssize_t receive(int fd, void *buffer, size_t size)
{
    ssize_t r;
    do {
        r = recv(fd, buffer, size, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

// First IPv4 address of name, or the getaddrinfo error.
int lookup(const char *name, struct in_addr *out)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0)
        return rc;
    if (!res)
        return EAI_NONAME;
    *out = (reinterpret_cast<struct sockaddr_in *>(res->ai_addr))->sin_addr;
    freeaddrinfo(res);
    return 0;
}

} // namespace

int SYS_SocketError = 0;

int SYS_SocketInit(void)
{
    return 0;
}

int SYS_SocketDone(void)
{
    return 0;
}

int SYS_SocketGetError(void)
{
    return SYS_SocketError;
}

#define SET_CALLBACK(field)                                                                                            \
    errClear();                                                                                                        \
    if (!sock || !cb) {                                                                                                \
        errSetLastError(ERRWRONGPARAMETER);                                                                            \
        return -1;                                                                                                     \
    }                                                                                                                  \
    sock->field = cb;                                                                                                  \
    return 0

int SYS_SocketSetConnectCB(SYS_Socket_t *sock, SYS_SocketConnect_t cb)
{
    SET_CALLBACK(SYS_SocketConnect);
}
int SYS_SocketSetConnectingCB(SYS_Socket_t *sock, SYS_SocketConnecting_t cb)
{
    SET_CALLBACK(SYS_SocketConnecting);
}
int SYS_SocketErrorCB(SYS_Socket_t *sock, SYS_SocketError_t cb)
{
    SET_CALLBACK(SYS_SocketError);
}
int SYS_SocketDisconnectCB(SYS_Socket_t *sock, SYS_SocketDisconnect_t cb)
{
    SET_CALLBACK(SYS_SocketDisconnect);
}
int SYS_SocketSetReadCB(SYS_Socket_t *sock, SYS_SocketRead_t cb)
{
    SET_CALLBACK(SYS_SocketRead);
}

#undef SET_CALLBACK

char *SYS_SocketResolve(const char *name)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    struct in_addr a;
    char dotted[INET_ADDRSTRLEN];
    if (lookup(name, &a) != 0 || !inet_ntop(AF_INET, &a, dotted, sizeof dotted)) {
        errSetLastError(ERRSOCKETRESOLVE);
        return nullptr;
    }
    NET_LOG("resolve '%s' to '%s'\n", name, dotted);
    char *s = SYS_StrDup(dotted);
    if (!s)
        errSetLastError(ERRNOTENOUGHMEMORY);
    return s;
}

int SYS_SocketNew(SYS_Socket_t *sock, const char *name, int port)
{
    errClear();
    if (!sock || !name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    memset(sock, 0, sizeof *sock);
    sock->id = -1;
    sock->host = SYS_StrDup(name);
    struct in_addr a;
    int rc = lookup(name, &a);
    if (rc != 0) {
        // The resolver's "no such name" answers are "host not found"; a
        // failure to ask (no server, temporary error) is a resolve error.
        errSetLastError(rc == EAI_NONAME || rc == EAI_NODATA ? ERRSOCKETHOSTNOTFOUND : ERRSOCKETGETHOST);
        return -1;
    }
    sock->port = port;
    sock->connected = 0;
    sock->length = sizeof sock->addr;
    sock->addr.sin_family = AF_INET;
    sock->addr.sin_port = htons(static_cast<uint16_t>(port));
    sock->addr.sin_addr.s_addr = a.s_addr;
    NET_LOG("new socket: %s:%d\n", sock->host, port);
    return 0;
}

int SYS_SocketConnect(SYS_Socket_t *sock)
{
    errClear();
    if (!sock) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    SYS_SocketError = 0;
    NET_LOG("connect: %s:%d\n", sock->host ? sock->host : "", sock->port);
    if (sock->SYS_SocketConnecting)
        sock->SYS_SocketConnecting(sock);
    if (createSocket(sock) != 0)
        return -1;
    int rc;
    do {
        rc = connect(sock->id, reinterpret_cast<struct sockaddr *>(&sock->addr), sizeof sock->addr);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        sock->connected = 1;
        if (sock->SYS_SocketConnect)
            sock->SYS_SocketConnect(sock);
        return 0;
    }
    int err = errno;
    SYS_SocketError = err;
    char text[256];
    snprintf(text, sizeof text, "connect error: %s", strerror(err));
    NET_LOG("%s (%d)\n", text, err);
    if (sock->SYS_SocketError)
        sock->SYS_SocketError(sock, text);
    // The record keeps no half-made socket: a later close or retry must not
    // act on a descriptor that has been reused elsewhere.
    close(sock->id);
    sock->id = -1;
    errSetLastError(ERRSOCKETCONNECT);
    return -1;
}

int SYS_SocketListen(SYS_Socket_t *sock)
{
    errClear();
    if (!sock) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (sock->SYS_SocketConnecting)
        sock->SYS_SocketConnecting(sock);
    if (createSocket(sock) != 0)
        return -1;
    // A restarted server must be able to take its port again at once.
    int on = 1;
    setsockopt(sock->id, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(sock->id, reinterpret_cast<struct sockaddr *>(&sock->addr), sizeof sock->addr) != 0) {
        NET_LOG("unable to bind to socket (%s)...\n", strerror(errno));
        close(sock->id);
        sock->id = -1;
        errSetLastError(ERRSOCKETBIND);
        return -1;
    }
    if (listen(sock->id, 8) != 0) {
        NET_LOG("unable listen (%s)...\n", strerror(errno));
        close(sock->id);
        sock->id = -1;
        errSetLastError(ERRSOCKETLISTEN);
        return -1;
    }
    // Port 0 asks the system for a free port: report the one it chose.
    sock->length = sizeof sock->addr;
    getsockname(sock->id, reinterpret_cast<struct sockaddr *>(&sock->addr), &sock->length);
    sock->port = ntohs(sock->addr.sin_port);
    sock->fd_active.count = 0;
    setAdd(sock->fd_active, sock->id);
    return 0;
}

int SYS_SocketAccept(SYS_Socket_t *server, SYS_Socket_t **client)
{
    errClear();
    if (!server || !client) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    SYS_Socket_t *rec = static_cast<SYS_Socket_t *>(SYS_MemGet(sizeof(SYS_Socket_t), " in: SYS_SocketAccept"));
    *client = rec;
    if (!rec) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    *rec = *server;
    // The copy must not share the server's host string: the caller frees
    // the peer's own copy when it closes it.
    rec->host = nullptr;

    server->fd_read = server->fd_active;
    struct pollfd pfd[SYS_SOCKET_SETSIZE];
    int n = server->fd_read.count;
    for (int i = 0; i < n; i++) {
        pfd[i].fd = server->fd_read.fd[i];
        pfd[i].events = POLLIN;
        pfd[i].revents = 0;
    }
    int rc;
    do {
        rc = poll(pfd, static_cast<nfds_t>(n), -1);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || n == 0) {
        NET_LOG("select() error: %s\n", strerror(n == 0 ? EINVAL : errno));
        errSetLastError(ERRSOCKETWAIT);
        return -1;
    }
    // Readable means data, an end of stream or an error to report: all of
    // them are for the caller's read to see. Sockets that are no longer open
    // are dropped from the set so that the wait cannot spin on them.
    server->fd_read.count = 0;
    for (int i = 0; i < n; i++) {
        if (pfd[i].revents & POLLNVAL)
            setRemove(server->fd_active, pfd[i].fd);
        else if (pfd[i].revents & (POLLIN | POLLHUP | POLLERR))
            setAdd(server->fd_read, pfd[i].fd);
    }

    if (setHas(server->fd_read, server->id)) {
        int fd;
        do {
            rec->length = sizeof rec->addr;
            fd = accept(server->id, reinterpret_cast<struct sockaddr *>(&rec->addr), &rec->length);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            NET_LOG("unable to accept new connection (%s)...\n", strerror(errno));
            errSetLastError(ERRSOCKETWAIT);
            return -1;
        }
        rec->id = fd;
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &rec->addr.sin_addr, dotted, sizeof dotted);
        rec->port = ntohs(rec->addr.sin_port);
        rec->host = SYS_StrDup(dotted);
        NET_LOG("incoming connection from %s:%d (%d)\n", dotted, rec->port, fd);
        setAdd(server->fd_active, fd);
        setRemove(server->fd_read, server->id);
        rec->new_conn = 1;
        rec->parent = server;
        rec->connected = 1;
        return 0;
    }

    // The readable peer with the lowest socket number.
    int best = -1;
    for (int i = 0; i < server->fd_read.count; i++)
        if (best < 0 || server->fd_read.fd[i] < best)
            best = server->fd_read.fd[i];
    if (best >= 0) {
        rec->id = best;
        takePeer(rec);
        rec->parent = server;
        rec->connected = 1;
    } else {
        rec->host = SYS_StrDup(server->host);
    }
    return 0;
}

int SYS_SocketClear(SYS_Socket_t *sock)
{
    errClear();
    if (!sock || !sock->connected) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (sock->parent)
        setRemove(sock->parent->fd_active, sock->id);
    return 0;
}

int SYS_SocketClose(SYS_Socket_t *sock)
{
    errClear();
    if (!sock) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (sock->SYS_SocketDisconnect)
        sock->SYS_SocketDisconnect(sock, 0);
    int result = 0;
    if (sock->connected) {
        if (sock->parent)
            setRemove(sock->parent->fd_active, sock->id);
    } else {
        // Not connected (a listening server, a failed client): closed all
        // the same, and the caller learns the record was not a connection.
        errSetLastError(ERRWRONGPARAMETER);
        result = -1;
    }
    NET_LOG("close: %s:%d\n", sock->host ? sock->host : "", sock->port);
    if (sock->id >= 0) {
        shutdown(sock->id, SHUT_RDWR);
        close(sock->id);
    }
    sock->id = -1;
    SYS_MemFree(sock->host);
    sock->connected = 0;
    return result;
}

int SYS_SocketSend(SYS_Socket_t *sock, const void *data, int length)
{
    errClear();
    if (!sock || !data || length <= 0) {
        NET_LOG("%s : wrong parameter.\n", __func__);
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (!sock->connected) {
        errSetLastError(ERRSOCKETSEND);
        return -1;
    }
    const char *p = static_cast<const char *>(data);
    int left = length;
    while (left > 0) {
        ssize_t r = send(sock->id, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            NET_LOG("%s : sending error : %s\n", __func__, strerror(r < 0 ? errno : EPIPE));
            errSetLastError(ERRSOCKETSEND);
            return -1;
        }
        p += r;
        left -= static_cast<int>(r);
    }
    return 0;
}

int SYS_SocketRead(SYS_Socket_t *sock, void *buffer, int size)
{
    errClear();
    if (!sock || !buffer || size <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    ssize_t r = receive(sock->id, buffer, static_cast<size_t>(size));
    if (r < 0) {
        NET_LOG("%s : receive error : %s\n", __func__, strerror(errno));
        errSetLastError(ERRSOCKETRECEIVE);
        return -1;
    }
    return static_cast<int>(r);
}

int SYS_SocketFGets(SYS_Socket_t *sock, char *buffer, int size)
{
    errClear();
    if (!sock || !buffer || size <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    int n = 0;
    buffer[0] = 0;
    while (n < size - 1) {
        char c;
        ssize_t r = receive(sock->id, &c, 1);
        if (r < 0) {
            buffer[n] = 0;
            NET_LOG("%s : error in receving : %s\n", __func__, strerror(errno));
            errSetLastError(ERRSOCKETRECEIVE);
            return -1;
        }
        if (r == 0) {
            buffer[n] = 0;
            errSetLastError(ERRSOCKETPEERCLOSED);
            return -1;
        }
        buffer[n++] = c;
        if (c == '\n') {
            buffer[n] = 0;
            return 0;
        }
    }
    buffer[n] = 0;
    errSetLastError(ERRSOCKETLINETOOLONG);
    return -1;
}
