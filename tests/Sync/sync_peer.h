// A peer that plays the GNU Rocket editor for the tests of the editor
// client: it listens on 127.0.0.1, on a port the system gives as free, takes
// one connection at a time and never waits (the test services it between
// the client's steps, on one thread, so every wait is a bounded loop).
#ifndef QV_SYNC_PEER_H
#define QV_SYNC_PEER_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace synctest {

using Bytes = std::vector<uint8_t>;

// A listening editor on 127.0.0.1 with at most one connection.
class Peer {
public:
    // PORT 0: the system picks a free one.
    explicit Peer(int port = 0)
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listen_, 4) == 0;
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer()
    {
        hangUp();
        close(listen_);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_; }
    bool connected() const { return conn_ >= 0; }
    // True once the client has closed the connection.
    bool closedByClient() const { return closed_; }
    Bytes &in() { return in_; }
    // The connection's socket (-1 when none), for a test that writes more
    // than one send takes.
    int connection() const { return conn_; }

    // Takes a waiting connection and what has arrived; never waits.
    void service()
    {
        if (conn_ < 0) {
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd >= 0) {
                // Every send goes out at once, also a single byte.
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                conn_ = fd;
                accepted_++;
                closed_ = false;
                in_.clear();
            }
        }
        if (conn_ < 0)
            return;
        uint8_t buf[4096];
        for (;;) {
            const ssize_t n = recv(conn_, buf, sizeof buf, 0);
            if (n > 0) {
                in_.insert(in_.end(), buf, buf + n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                closed_ = true;
                close(conn_);
                conn_ = -1;
            }
            return;
        }
    }
    void send(const Bytes &b)
    {
        ASSERT_GE(conn_, 0);
        ASSERT_EQ(static_cast<ssize_t>(b.size()), ::send(conn_, b.data(), b.size(), MSG_NOSIGNAL));
    }
    // The first N received bytes, taken out; empty when fewer are there.
    Bytes take(size_t n)
    {
        if (in_.size() < n)
            return {};
        Bytes out(in_.begin(), in_.begin() + static_cast<long>(n));
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
        return out;
    }
    // The editor quits.
    void hangUp()
    {
        if (conn_ >= 0)
            close(conn_);
        conn_ = -1;
    }
    void stopListening()
    {
        close(listen_);
        listen_ = -1;
    }

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    int accepted_ = 0;
    bool ok_ = false;
    bool closed_ = false;
    Bytes in_;
};

} // namespace synctest

#endif
