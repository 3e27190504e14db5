// Internals of the Sync module: the log line, the protocol session (the
// editor client without its socket) and the platform socket layer under it.
#ifndef QV_SYNC_LOCAL_H
#define QV_SYNC_LOCAL_H

#include "Base.h"
#include "Sync.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// One log line of the module.
#define SYNC_LOG(fmt, ...) SYS_DBG(2, "[sync]", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace sync_protocol {

// The greetings: the client's first, then the editor's answer; no
// terminator on the wire.
constexpr char CLIENT_GREET[] = "hello, synctracker!"; // 19 bytes
constexpr char SERVER_GREET[] = "hello, demo!";        // 12 bytes

// Command bytes.
enum : uint8_t {
    SET_KEY = 0,     // editor: u32 track, u32 row, f32 value, u8 interpolation
    DELETE_KEY = 1,  // editor: u32 track, u32 row
    GET_TRACK = 2,   // client: u32 name length, the name's bytes
    SET_ROW = 3,     // both ways: u32 row
    PAUSE = 4,       // editor: u8 flag, non-zero for paused
    SAVE_TRACKS = 5, // editor: nothing more
};

// One message from the editor.
struct Message {
    uint8_t command = 0;
    uint32_t track = 0; // SET_KEY, DELETE_KEY
    SyncKey key{};      // SET_KEY (row also for DELETE_KEY)
    int32_t row = 0;    // SET_ROW
    bool pause = false; // PAUSE
};

// Decodes the editor's message at the front of DATA (SIZE bytes), for a
// client that has asked for TRACKS tracks. The message's length when it is
// whole and sound; 0 when more bytes are needed; -1 when it is malformed
// (*WHY says how: an unknown command, a track index out of range, a row past
// 2^31 - 1, a value that is not finite, an unknown interpolation).
long decode(const uint8_t *data, size_t size, uint32_t tracks, Message *message, const char **why);

// Appends the client's messages to OUT.
void putGetTrack(std::vector<uint8_t> &out, const std::string &name);
void putSetRow(std::vector<uint8_t> &out, uint32_t row);

// The client's side of one connection, without the socket: bytes in,
// bytes out. begin() queues the greeting; receive() takes what came,
// applies whole messages to the tracks and queues the answers.
class Session {
public:
    Session(SyncTracks &tracks, const SyncEditorCallbacks &callbacks, const std::string &saveDir);
    // A new connection: the greeting goes out first; the editor's pause,
    // its row and a save asked for are forgotten.
    void begin();
    // Takes SIZE received bytes. False when the connection must end: a wrong
    // greeting or a malformed message (why() says which). The keys set and
    // deleted in one call are applied together at its end
    // (SyncTracks::changeKeys: for each row the last of them wins); the
    // editor's other messages touch no key, so their order among them does
    // not matter.
    bool receive(const uint8_t *data, size_t size);
    // With DEFER, receive() leaves the keys it took pending until
    // applyKeys(), and the editor's row and pause until deliver(), so that
    // a caller taking a flood in many pieces applies them in one go.
    void setDeferKeys(bool defer) { defer_ = defer; }
    size_t pendingKeys() const { return batch_.size(); }
    void applyKeys() { flushKeys(); }
    // Runs the callbacks for what the editor named since the last call:
    // once the pause (its last state) and once the row (its last), however
    // many messages named them, so that a flood of them moves the show's
    // clock and music once (receive() does so itself unless deferring).
    void deliver();
    // Asks for tracks made since the last call and queues SET_ROW ROW when
    // it differs from the last row either side named, while the editor
    // plays (after the greeting; a negative row is not sent).
    void tick(int32_t row);
    // A SET_ROW past ROW is taken as ROW (negative: no limit).
    void setLastRow(int32_t row) { lastRow_ = row; }
    // The connection is over: what the editor named is delivered, then a
    // pause it held is released through the pause callback.
    void release();
    // The bytes waiting to be sent; the caller removes what it sent.
    std::vector<uint8_t> &output() { return out_; }
    bool greeted() const { return greeted_; }
    bool paused() const { return paused_; }
    // The editor has named its row or pause since the greeting.
    bool heard() const { return heard_; }
    // SAVE_TRACKS came and the save is not written yet: the caller writes
    // it (coalescing many into one) and calls saved().
    bool saveWanted() const { return saveWanted_; }
    void saved() { saveWanted_ = false; }
    const std::string &saveDirectory() const { return saveDir_; }
    const std::string &why() const { return why_; }

private:
    void handle(const Message &m);
    void requestTracks();
    void flushKeys();

    SyncTracks &tracks_;
    const SyncEditorCallbacks &callbacks_;
    const std::string &saveDir_;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    // Keys received and not applied yet, with their track, in order.
    struct Pending {
        uint32_t track;
        uint32_t order;
        SyncChange change;
    };
    std::vector<Pending> batch_;
    std::vector<SyncChange> run_;
    uint32_t requested_ = 0;
    bool greeted_ = false;
    bool paused_ = false;
    bool heard_ = false;
    bool saveWanted_ = false;
    bool defer_ = false;
    bool rowNamed_ = false;   // a SET_ROW came since the last deliver()
    bool pauseNamed_ = false; // a PAUSE came since the last deliver()
    int32_t namedRow_ = 0;
    bool rowKnown_ = false;
    int32_t row_ = 0;
    int32_t lastRow_ = -1;
    std::string why_;
};

} // namespace sync_protocol

// The platform's non-blocking TCP sockets (sync_posix.cpp).
namespace sync_net {

// Resolves HOST to an IPv4 address (network byte order). 0, or -1.
int resolve(const char *host, uint32_t *address);
// A new non-blocking socket with a connection to ADDRESS:PORT under way.
// The socket (>= 0), or -1 with *ERR the platform's error number.
int connectStart(uint32_t address, int port, int *err);
enum { PENDING = 0, DONE = 1, FAILED = -1 };
// Whether the connection is made yet (never waits); *ERR on FAILED.
int connectPoll(int fd, int *err);
// Sends what it can of SIZE bytes without waiting: the count sent (maybe 0),
// or -1 when the connection is broken (*ERR).
long sendSome(int fd, const void *data, size_t size, int *err);
// Receives what is there, at most SIZE bytes, without waiting: the count
// (0 when nothing is there), -1 when the connection is broken (*ERR), -2
// when the editor closed it.
long receiveSome(int fd, void *data, size_t size, int *err);
void closeSocket(int fd);
// The platform's text of an error number.
const char *errorText(int err);

} // namespace sync_net

// The platform's files for the track saves (sync_file_posix.cpp).
namespace sync_fs {

// Writes BYTES to PATH through a file of a fresh name in PATH's directory
// (made exclusively: never through a link found there), renamed over PATH
// when whole. 0; -1 when the file cannot be made, -2 when writing or the
// rename fails (*ERR the error number; the fresh file is removed).
int writeReplacing(const std::string &path, const std::vector<uint8_t> &bytes, int *err);

} // namespace sync_fs

#endif
