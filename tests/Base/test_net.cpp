// Socket layer: resolution, a client and the select server talking over
// 127.0.0.1 on ports the system picks, line and block reads, complete sends.
//
// Every wait the layer makes has no time limit, so the tests arrange the
// traffic before each SYS_SocketAccept and first check with a bounded poll
// that the server has something to do: a fault fails the test, never hangs it.
#include "Base.h"
#include "test_core_support.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Looks only at the first count entries, since what lies in fd beyond count is not part of the
// set.
bool setHas(const SYS_SocketSet_t &set, int fd)
{
    for (int i = 0; i < set.count; i++)
        if (set.fd[i] == fd)
            return true;
    return false;
}

// True when a socket of the server's set becomes readable within ms.
bool serverHasWork(const SYS_Socket_t &server, int ms = 3000)
{
    // The list is built afresh on each call because accepting and closing change the server's set.
    std::vector<pollfd> p;
    for (int i = 0; i < server.fd_active.count; i++)
        p.push_back({server.fd_active.fd[i], POLLIN, 0});
    // A timeout gives 0 and a failed poll gives -1, so both count as no work. A new connection on
    // the listener, data from a peer and a peer's end of stream all make the result positive.
    return poll(p.data(), p.size(), ms) > 0;
}

// Bounds every blocking receive on a socket so that a fault cannot hang.
void limitReceive(int fd, int ms = 3000)
{
    // Splits milliseconds into seconds and microseconds: 3000 gives 3 s and 0 us, 1500 would give
    // 1 s and 500000 us.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Frees the host string before the record that holds its pointer. Nothing is closed here, so a
// record can be freed while another record goes on using the same descriptor.
void freeRecord(SYS_Socket_t *&rec)
{
    // The host is already null in a record that went through SYS_SocketClose, while a record that
    // was not closed still owns its string.
    if (rec && rec->host)
        _SYS_MemFree(reinterpret_cast<void **>(&rec->host), __FILE__, __LINE__);
    _SYS_MemFree(reinterpret_cast<void **>(&rec), __FILE__, __LINE__);
}

// The callbacks are plain functions, so they report through these shared counters. A test must
// reset the ones it checks before the calls it counts.
int g_connects, g_connecting, g_errors, g_disconnects;
std::string g_errorText;

void onConnect(SYS_Socket_t *)
{
    g_connects++;
}
void onConnecting(SYS_Socket_t *)
{
    g_connecting++;
}
void onError(SYS_Socket_t *, const char *text)
{
    g_errors++;
    // Copies the text, so the test can compare it after the callback has returned.
    g_errorText = text;
}
void onDisconnect(SYS_Socket_t *, int)
{
    g_disconnects++;
}
// Does nothing because the tests only compare its address with the one stored in the record.
void onRead(SYS_Socket_t *, int) {}

// A listening server on 127.0.0.1 and one client connected to it, with the
// server's record of that client accepted.
class NetPair : public ::testing::Test {
protected:
    SYS_Socket_t server{};
    SYS_Socket_t client{};
    SYS_Socket_t *peer = nullptr;

    void SetUp() override
    {
        g_connects = g_connecting = g_errors = g_disconnects = 0;
        g_errorText.clear();
        // With port 0 the system picks a free port. SYS_SocketListen stores the chosen number in
        // server.port, so the client can only be set up after it.
        ASSERT_EQ(0, SYS_SocketNew(&server, "127.0.0.1", 0));
        ASSERT_EQ(0, SYS_SocketListen(&server));
        ASSERT_GT(server.port, 0);
        ASSERT_EQ(0, SYS_SocketNew(&client, "127.0.0.1", server.port));
        ASSERT_EQ(0, SYS_SocketSetConnectCB(&client, onConnect));
        ASSERT_EQ(0, SYS_SocketSetConnectingCB(&client, onConnecting));
        // The kernel completes the connection from the listen queue before anyone accepts it, so
        // one thread can connect first and accept afterwards.
        ASSERT_EQ(0, SYS_SocketConnect(&client));
        limitReceive(client.id);
        // The poll covers only the server's set, so this also shows that SYS_SocketListen has put
        // the listener into it.
        ASSERT_TRUE(serverHasWork(server));
        ASSERT_EQ(0, SYS_SocketAccept(&server, &peer));
        ASSERT_NE(nullptr, peer);
        limitReceive(peer->id);
    }

    void TearDown() override
    {
        // The peer goes before the server because closing it takes its descriptor out of the
        // server's set. A test that closed the peer itself leaves connected at 0, and then only
        // the record is freed here.
        if (peer && peer->connected)
            SYS_SocketClose(peer);
        freeRecord(peer);
        if (client.connected)
            SYS_SocketClose(&client);
        SYS_SocketClose(&server);
    }

    // The next server step must hand back the accepted peer with data.
    SYS_Socket_t *nextReadable()
    {
        EXPECT_TRUE(serverHasWork(server));
        // Data on a known socket comes back as a further record with the same descriptor as peer.
        // The caller frees it with freeRecord and leaves the closing to peer.
        SYS_Socket_t *rec = nullptr;
        EXPECT_EQ(0, SYS_SocketAccept(&server, &rec));
        return rec;
    }
};

} // namespace

TEST(NetResolve, NamesAndFailures)
{
    struct Case {
        const char *name;
        const char *dotted; // null: must not resolve
    } cases[] = {
        {"localhost", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"no-such-host.invalid", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Plants a nonzero error first, so the later check for 0 proves that a successful lookup
        // clears it.
        errSetLastError(ERRFILENOTFOUND);
        char *s = SYS_SocketResolve(c.name);
        int err = errGetLastError();
        if (c.dotted) {
            ASSERT_NE(nullptr, s);
            EXPECT_STREQ(c.dotted, s);
            EXPECT_EQ(0, err);
            // The dotted string belongs to the caller.
            _SYS_MemFree(reinterpret_cast<void **>(&s), __FILE__, __LINE__);
        } else {
            EXPECT_EQ(nullptr, s);
            EXPECT_EQ(ERRSOCKETRESOLVE, err);
        }
    }
    EXPECT_EQ(nullptr, SYS_SocketResolve(nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(NetNew, AddressesTheRecord)
{
    SYS_Socket_t s;
    // Fills the record with junk, so each zero or null found below was written by SYS_SocketNew
    // and was not there by chance.
    memset(&s, 0x5a, sizeof s);
    ASSERT_EQ(0, SYS_SocketNew(&s, "localhost", 4711));
    EXPECT_STREQ("localhost", s.host);
    EXPECT_EQ(4711, s.port);
    EXPECT_EQ(0, s.connected);
    EXPECT_EQ(0, s.new_conn);
    EXPECT_EQ(0, s.incoming_data);
    EXPECT_EQ(AF_INET, s.addr.sin_family);
    // Port and address are stored in network byte order, while s.port keeps the plain number.
    EXPECT_EQ(htons(4711), s.addr.sin_port);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), s.addr.sin_addr.s_addr);
    EXPECT_EQ(nullptr, s.SYS_SocketConnect);
    EXPECT_EQ(nullptr, s.SYS_SocketError);
    EXPECT_EQ(nullptr, s.parent);
    _SYS_MemFree(reinterpret_cast<void **>(&s.host), __FILE__, __LINE__);
}

TEST(NetNew, UnresolvableNameKeepsOnlyTheHost)
{
    SYS_Socket_t s;
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(-1, SYS_SocketNew(&s, "no-such-host.invalid", 80));
    int err = errGetLastError();
    // Either error is accepted, since the way a failed lookup is reported depends on the system's
    // resolver.
    EXPECT_TRUE(err == ERRSOCKETHOSTNOTFOUND || err == ERRSOCKETGETHOST) << err;
    // The host is copied even when the lookup fails, so the caller has a string to free after -1
    // as well.
    ASSERT_NE(nullptr, s.host);
    EXPECT_STREQ("no-such-host.invalid", s.host);
    // The port passed in was 80: it is not stored when the name cannot be resolved.
    EXPECT_EQ(0, s.port);
    EXPECT_EQ(0, s.connected);
    EXPECT_EQ(0u, s.addr.sin_addr.s_addr);
    EXPECT_EQ(0, s.fd_active.count);
    EXPECT_EQ(nullptr, s.SYS_SocketConnect);
    // No socket exists yet, so the record names none (never descriptor 0).
    EXPECT_LT(s.id, 0);
    _SYS_MemFree(reinterpret_cast<void **>(&s.host), __FILE__, __LINE__);

    EXPECT_EQ(-1, SYS_SocketNew(nullptr, "localhost", 1));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(NetCallbacks, NullRecordOrCallbackIsRefusedAndKeepsTheOld)
{
    SYS_Socket_t s{};
    ASSERT_EQ(0, SYS_SocketErrorCB(&s, onError));
    EXPECT_EQ(-1, SYS_SocketErrorCB(&s, nullptr));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    // The refused null leaves onError in place, so a callback cannot be removed by passing null.
    EXPECT_EQ(&onError, s.SYS_SocketError);

    EXPECT_EQ(-1, SYS_SocketSetConnectCB(nullptr, onConnect));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_SocketSetConnectingCB(nullptr, onConnecting));
    EXPECT_EQ(-1, SYS_SocketDisconnectCB(nullptr, onDisconnect));
    EXPECT_EQ(-1, SYS_SocketSetReadCB(nullptr, onRead));
    EXPECT_EQ(0, SYS_SocketSetReadCB(&s, onRead));
    EXPECT_EQ(&onRead, s.SYS_SocketRead);
    EXPECT_EQ(0, SYS_SocketDisconnectCB(&s, onDisconnect));
    EXPECT_EQ(&onDisconnect, s.SYS_SocketDisconnect);
}

TEST(NetConnect, RefusedConnectReportsNumberTextAndCallback)
{
    // A port that was just free: bind, learn it, close, then connect to it.
    SYS_Socket_t probe;
    ASSERT_EQ(0, SYS_SocketNew(&probe, "127.0.0.1", 0));
    ASSERT_EQ(0, SYS_SocketListen(&probe));
    int port = probe.port;
    // The result is not checked: closing a listening record gives -1 although the socket is
    // closed, as the NetClose test shows.
    SYS_SocketClose(&probe);

    g_errors = g_connects = g_connecting = 0;
    SYS_Socket_t c;
    ASSERT_EQ(0, SYS_SocketNew(&c, "127.0.0.1", port));
    SYS_SocketErrorCB(&c, onError);
    SYS_SocketSetConnectCB(&c, onConnect);
    SYS_SocketSetConnectingCB(&c, onConnecting);
    EXPECT_EQ(-1, SYS_SocketConnect(&c));
    EXPECT_EQ(ERRSOCKETCONNECT, errGetLastError());
    EXPECT_EQ(ECONNREFUSED, SYS_SocketGetError());
    // The connecting callback runs before the outcome is known, so it counts 1 even here. The
    // connect callback runs on success only.
    EXPECT_EQ(1, g_connecting);
    EXPECT_EQ(0, g_connects);
    EXPECT_EQ(1, g_errors);
    EXPECT_EQ(std::string("connect error: ") + strerror(ECONNREFUSED), g_errorText);
    EXPECT_EQ(0, c.connected);
    _SYS_MemFree(reinterpret_cast<void **>(&c.host), __FILE__, __LINE__);
}

TEST(NetListen, PortInUseGivesBindError)
{
    SYS_Socket_t a, b;
    ASSERT_EQ(0, SYS_SocketNew(&a, "127.0.0.1", 0));
    ASSERT_EQ(0, SYS_SocketListen(&a));
    ASSERT_EQ(0, SYS_SocketNew(&b, "127.0.0.1", a.port));
    EXPECT_EQ(-1, SYS_SocketListen(&b));
    EXPECT_EQ(ERRSOCKETBIND, errGetLastError());
    _SYS_MemFree(reinterpret_cast<void **>(&b.host), __FILE__, __LINE__);
    SYS_SocketClose(&a);
}

TEST_F(NetPair, AcceptFillsThePeerRecordAndTheSet)
{
    EXPECT_EQ(1, g_connecting);
    EXPECT_EQ(1, g_connects);
    EXPECT_EQ(1, client.connected);
    // new_conn is 1 when the record announces a new connection and 0 when a known peer has data,
    // which is how a server loop tells the two apart.
    EXPECT_EQ(1, peer->new_conn);
    EXPECT_EQ(1, peer->connected);
    EXPECT_EQ(&server, peer->parent);
    EXPECT_STREQ("127.0.0.1", peer->host);
    EXPECT_NE(server.id, peer->id);
    EXPECT_GT(peer->port, 0);
    // The listening socket and the new peer are waited on from now on.
    EXPECT_EQ(2, server.fd_active.count);
    EXPECT_TRUE(setHas(server.fd_active, server.id));
    EXPECT_TRUE(setHas(server.fd_active, peer->id));
    // The host string is the peer's own, not the server's.
    EXPECT_NE(server.host, peer->host);
}

TEST_F(NetPair, LinesBothWays)
{
    // Both lines travel in one send, so the first read must stop at its newline and leave the
    // second line for the next call.
    const char msg[] = "hello\nworld\n";
    ASSERT_EQ(0, SYS_SocketSend(&client, msg, static_cast<int>(strlen(msg))));

    SYS_Socket_t *rec = nextReadable();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(peer->id, rec->id);
    EXPECT_EQ(1, rec->connected);
    EXPECT_EQ(0, rec->new_conn);
    EXPECT_EQ(&server, rec->parent);
    EXPECT_STREQ("127.0.0.1", rec->host);

    char line[64];
    EXPECT_EQ(0, SYS_SocketFGets(rec, line, sizeof line));
    EXPECT_STREQ("hello\n", line);
    EXPECT_EQ(0, SYS_SocketFGets(rec, line, sizeof line));
    EXPECT_STREQ("world\n", line);
    // Only the record goes: its descriptor is also peer's, which sends the answer below.
    freeRecord(rec);

    ASSERT_EQ(0, SYS_SocketSend(peer, "pong\n", 5));
    EXPECT_EQ(0, SYS_SocketFGets(&client, line, sizeof line));
    EXPECT_STREQ("pong\n", line);
}

TEST_F(NetPair, ShortBufferCutsTheLineAndKeepsTheRest)
{
    ASSERT_EQ(0, SYS_SocketSend(&client, "abcdef\n", 7));
    // Room for three characters and the terminator, so "abcdef\n" arrives as "abc", "def" and
    // "\n". The first two reads give -1 because no newline was reached, the third gives 0.
    char line[4];
    memset(line, 'x', sizeof line);
    EXPECT_EQ(-1, SYS_SocketFGets(peer, line, sizeof line));
    EXPECT_EQ(ERRSOCKETLINETOOLONG, errGetLastError());
    EXPECT_STREQ("abc", line);
    // Nothing is lost: the rest of the line follows in the next reads.
    EXPECT_EQ(-1, SYS_SocketFGets(peer, line, sizeof line));
    EXPECT_EQ(ERRSOCKETLINETOOLONG, errGetLastError());
    EXPECT_STREQ("def", line);
    EXPECT_EQ(0, SYS_SocketFGets(peer, line, sizeof line));
    EXPECT_STREQ("\n", line);
}

TEST_F(NetPair, PeerClosingEndsLineReads)
{
    // A partial line, then the client goes away.
    ASSERT_EQ(0, SYS_SocketSend(&client, "ab", 2));
    g_disconnects = 0;
    SYS_SocketDisconnectCB(&client, onDisconnect);
    EXPECT_EQ(0, SYS_SocketClose(&client));
    EXPECT_EQ(1, g_disconnects);
    EXPECT_EQ(0, client.connected);
    EXPECT_EQ(nullptr, client.host);

    // The end of the stream also makes a socket readable, so the server step returns the peer for
    // the leftover bytes and for the close.
    SYS_Socket_t *rec = nextReadable();
    ASSERT_NE(nullptr, rec);
    ASSERT_EQ(peer->id, rec->id);
    char line[16];
    // The partial line is handed over together with the error, so a caller that drops the buffer
    // on -1 loses "ab".
    EXPECT_EQ(-1, SYS_SocketFGets(rec, line, sizeof line));
    EXPECT_EQ(ERRSOCKETPEERCLOSED, errGetLastError());
    EXPECT_STREQ("ab", line);
    memset(line, 'x', sizeof line);
    EXPECT_EQ(-1, SYS_SocketFGets(rec, line, sizeof line));
    EXPECT_EQ(ERRSOCKETPEERCLOSED, errGetLastError());
    EXPECT_STREQ("", line);
    // A block read reports the end of the stream as 0, unlike the line read, which gives -1.
    EXPECT_EQ(0, SYS_SocketRead(rec, line, sizeof line));

    // The server drops the peer: it is no longer waited on.
    EXPECT_EQ(0, SYS_SocketClear(rec));
    // The entry is found by descriptor, so clearing rec also stops the waiting on peer, which has
    // the same number.
    EXPECT_FALSE(setHas(server.fd_active, peer->id));
    EXPECT_TRUE(setHas(server.fd_active, server.id));
    freeRecord(rec);
}

TEST_F(NetPair, CloseRemovesThePeerFromItsServer)
{
    // Saved before the close, since the set must be searched for the old number afterwards.
    int fd = peer->id;
    ASSERT_TRUE(setHas(server.fd_active, fd));
    EXPECT_EQ(0, SYS_SocketClose(peer));
    EXPECT_FALSE(setHas(server.fd_active, fd));
    EXPECT_EQ(0, peer->connected);
    EXPECT_EQ(nullptr, peer->host);
    // The client sees the end of the stream.
    char b[8];
    EXPECT_EQ(0, SYS_SocketRead(&client, b, sizeof b));
}

TEST_F(NetPair, SendArgumentsAndStates)
{
    struct Case {
        SYS_Socket_t *sock;
        const void *data;
        int length;
        int err;
    } cases[] = {
        {&client, "x", 0, ERRWRONGPARAMETER},
        {&client, nullptr, 1, ERRWRONGPARAMETER},
        {nullptr, "x", 1, ERRWRONGPARAMETER},
        {&server, "x", 1, ERRSOCKETSEND}, // a listening record is not connected
    };
    for (const Case &c : cases) {
        EXPECT_EQ(-1, SYS_SocketSend(c.sock, c.data, c.length));
        EXPECT_EQ(c.err, errGetLastError());
    }
    char b[4];
    EXPECT_EQ(-1, SYS_SocketRead(&client, b, 0));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, SYS_SocketFGets(&client, nullptr, 4));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(NetLog, SendOfLengthZeroIsLogged)
{
    // The log's file name is process-wide state: set it in a child.
    coretest::ScratchDir dir;
    const std::string log = dir / "net.log";
    int rc = coretest::RunInChild(dir.path, [&] {
        SYS_DbgLogFile(log.c_str());
        SYS_DbgSetFlag(1);
        // Marked as connected so that only the zero length can be the reason for the refusal.
        SYS_Socket_t s{};
        s.connected = 1;
        int r = SYS_SocketSend(&s, "x", 0);
        return r == -1 && errGetLastError() == ERRWRONGPARAMETER ? 0 : 1;
    });
    EXPECT_EQ(0, rc);
    std::string text = coretest::ReadFile(log);
    // Position 0 means the log begins with this prefix. The source line number that follows the
    // colon is left out of the comparison.
    EXPECT_EQ(0u, text.find("[netzwerk][netzwerk.cpp:")) << text;
    EXPECT_NE(std::string::npos, text.find(":SYS_SocketSend()] SYS_SocketSend : wrong parameter.\n")) << text;
}

TEST_F(NetPair, LargeSendArrivesComplete)
{
    // Larger than the socket buffers: the sender must repeat partial sends.
    std::vector<unsigned char> data(8 << 20);
    // The product alone repeats every 256 bytes, so the shift adds one for each 8192-byte block:
    // byte 0 is 0 and byte 8192 is 1. Lost or swapped blocks therefore show up in most cases.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 13));
    std::vector<unsigned char> got;
    got.reserve(data.size());
    std::atomic<bool> failed{false};
    // The reader has to run beside the send, which blocks once the buffers are full. If the send
    // fails midway, the receive limit set in SetUp ends this thread.
    std::thread reader([&] {
        unsigned char buf[65536];
        while (got.size() < data.size()) {
            int n = SYS_SocketRead(peer, buf, sizeof buf);
            if (n <= 0) {
                failed = true;
                return;
            }
            got.insert(got.end(), buf, buf + n);
        }
    });
    int rc = SYS_SocketSend(&client, data.data(), static_cast<int>(data.size()));
    // Only the reader touches got until it is joined, so the vector needs no lock, but it must not
    // be looked at before this line.
    reader.join();
    EXPECT_EQ(0, rc);
    EXPECT_FALSE(failed);
    // Compared as a bool so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(got == data);
}

TEST_F(NetPair, SendToAGonePeerFailsWithoutSignal)
{
    ASSERT_EQ(0, SYS_SocketClose(peer));
    // The first sends may still be buffered; the connection reset shows up
    // within a few. The process must survive (no SIGPIPE).
    std::vector<char> chunk(65536, 'z');
    int rc = 0;
    // Stops at the first failure, after at most 50 chunks of 65536 bytes, with a short pause
    // between them for the reset to arrive.
    for (int i = 0; i < 50 && rc == 0; i++) {
        rc = SYS_SocketSend(&client, chunk.data(), static_cast<int>(chunk.size()));
        if (rc == 0)
            usleep(2000);
    }
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(ERRSOCKETSEND, errGetLastError());
}

TEST(NetClose, RecordNotConnectedIsClosedWithWrongParameter)
{
    SYS_Socket_t s;
    ASSERT_EQ(0, SYS_SocketNew(&s, "127.0.0.1", 0));
    ASSERT_EQ(0, SYS_SocketListen(&s));
    int fd = s.id;
    g_disconnects = 0;
    SYS_SocketDisconnectCB(&s, onDisconnect);
    // A listening record was never connected, hence the -1, yet the close is carried out in full:
    // the callback runs, the host is freed and the descriptor is released.
    EXPECT_EQ(-1, SYS_SocketClose(&s));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(1, g_disconnects);
    EXPECT_EQ(nullptr, s.host);
    // The descriptor is really closed.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));
    EXPECT_EQ(EBADF, errno);

    SYS_Socket_t loose{};
    EXPECT_EQ(-1, SYS_SocketClear(&loose));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST(NetServer, SetHoldsAtMost64Sockets)
{
    SYS_Socket_t server;
    ASSERT_EQ(0, SYS_SocketNew(&server, "127.0.0.1", 0));
    ASSERT_EQ(0, SYS_SocketListen(&server));
    // The listener takes one of the 64 places, so 63 peers fit and the 64th does not.
    const int kClients = SYS_SOCKET_SETSIZE; // one more than fits beside the listener
    std::vector<SYS_Socket_t> clients(kClients);
    std::vector<SYS_Socket_t *> peers;
    for (int i = 0; i < kClients; i++) {
        ASSERT_EQ(0, SYS_SocketNew(&clients[i], "127.0.0.1", server.port));
        ASSERT_EQ(0, SYS_SocketConnect(&clients[i]));
        ASSERT_TRUE(serverHasWork(server));
        SYS_Socket_t *p = nullptr;
        ASSERT_EQ(0, SYS_SocketAccept(&server, &p));
        ASSERT_EQ(1, p->new_conn);
        peers.push_back(p);
    }
    EXPECT_EQ(SYS_SOCKET_SETSIZE, server.fd_active.count);
    for (int i = 0; i < kClients - 1; i++)
        EXPECT_TRUE(setHas(server.fd_active, peers[i]->id)) << i;
    // The last one is accepted and connected but not waited on.
    EXPECT_EQ(1, peers.back()->connected);
    EXPECT_FALSE(setHas(server.fd_active, peers.back()->id));

    for (int i = 0; i < kClients; i++) {
        SYS_SocketClose(peers[i]);
        freeRecord(peers[i]);
        SYS_SocketClose(&clients[i]);
    }
    // Closing the last peer, which was not in the set, must not remove another entry: 64 less the
    // 63 listed peers leaves the listener.
    EXPECT_EQ(1, server.fd_active.count);
    SYS_SocketClose(&server);
}

TEST(NetInit, StartAndStopAreHarmless)
{
    // The tests above open sockets without calling this first, so here only the return values are
    // checked.
    EXPECT_EQ(0, SYS_SocketInit());
    EXPECT_EQ(0, SYS_SocketDone());
}
