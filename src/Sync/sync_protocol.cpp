// The GNU Rocket sync protocol, client side, without the socket: the
// editor's messages decoded and applied, the client's messages encoded.
//
// After the TCP connection is made the client sends "hello, synctracker!"
// and the editor answers "hello, demo!" (neither with a terminator). Then
// every message is a command byte and its fields, numbers big-endian (network
// order), the value an IEEE 754 single:
//
//   editor to client                         client to editor
//   0 SET_KEY     u32 track, u32 row,          2 GET_TRACK  u32 length, name
//                 f32 value, u8 interpolation  3 SET_ROW    u32 row
//   1 DELETE_KEY  u32 track, u32 row
//   3 SET_ROW     u32 row
//   4 PAUSE       u8 flag (non-zero: paused)
//   5 SAVE_TRACKS (nothing)
//
// Tracks are numbered by the order of the client's GET_TRACK requests, from
// 0; the editor answers each request with a SET_KEY for every key it has.
#include "sync_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sync_protocol {

namespace {

uint32_t getU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void putU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr size_t kClientGreet = sizeof CLIENT_GREET - 1;
constexpr size_t kServerGreet = sizeof SERVER_GREET - 1;

} // namespace

long decode(const uint8_t *data, size_t size, uint32_t tracks, Message *message, const char **why)
{
    *why = nullptr;
    if (size < 1)
        return 0;
    Message m;
    m.command = data[0];
    long length = 0;
    switch (m.command) {
        case SET_KEY: length = 14; break;
        case DELETE_KEY: length = 9; break;
        case SET_ROW: length = 5; break;
        case PAUSE: length = 2; break;
        case SAVE_TRACKS: length = 1; break;
        default: *why = "unknown command"; return -1;
    }
    if (size < static_cast<size_t>(length))
        return 0;
    if (m.command == SET_KEY || m.command == DELETE_KEY) {
        m.track = getU32(data + 1);
        const uint32_t row = getU32(data + 5);
        if (m.track >= tracks) {
            *why = "track index out of range";
            return -1;
        }
        if (row > 0x7FFFFFFFu) {
            *why = "row out of range";
            return -1;
        }
        m.key.row = static_cast<int32_t>(row);
        if (m.command == SET_KEY) {
            const uint32_t bits = getU32(data + 9);
            memcpy(&m.key.value, &bits, sizeof m.key.value);
            m.key.interpolation = data[13];
            if (!std::isfinite(m.key.value)) {
                *why = "value is not a finite number";
                return -1;
            }
            if (m.key.interpolation > SYNC_RAMP) {
                *why = "unknown interpolation";
                return -1;
            }
        }
    } else if (m.command == SET_ROW) {
        const uint32_t row = getU32(data + 1);
        if (row > 0x7FFFFFFFu) {
            *why = "row out of range";
            return -1;
        }
        m.row = static_cast<int32_t>(row);
    } else if (m.command == PAUSE) {
        m.pause = data[1] != 0;
    }
    *message = m;
    return length;
}

void putGetTrack(std::vector<uint8_t> &out, const std::string &name)
{
    out.push_back(GET_TRACK);
    putU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

void putSetRow(std::vector<uint8_t> &out, uint32_t row)
{
    out.push_back(SET_ROW);
    putU32(out, row);
}

Session::Session(SyncTracks &tracks, const SyncEditorCallbacks &callbacks, const std::string &saveDir)
    : tracks_(tracks), callbacks_(callbacks), saveDir_(saveDir)
{}

void Session::begin()
{
    in_.clear();
    out_.assign(CLIENT_GREET, CLIENT_GREET + kClientGreet);
    batch_.clear();
    batch_.shrink_to_fit();
    rowNamed_ = false;
    pauseNamed_ = false;
    requested_ = 0;
    greeted_ = false;
    paused_ = false;
    heard_ = false;
    saveWanted_ = false;
    rowKnown_ = false;
    why_.clear();
}

bool Session::receive(const uint8_t *data, size_t size)
{
    in_.insert(in_.end(), data, data + size);
    size_t at = 0;
    if (!greeted_) {
        if (in_.size() < kServerGreet)
            return true;
        if (memcmp(in_.data(), SERVER_GREET, kServerGreet) != 0) {
            why_ = "wrong greeting: not a sync editor";
            return false;
        }
        at = kServerGreet;
        greeted_ = true;
        // The editor holds the keys now: it sends all it has for each track
        // asked for, so what the tracks held before goes.
        for (int i = 0; i < tracks_.count(); i++)
            tracks_.clearKeys(i);
        // The row is not sent with the requests: the editor names its own
        // row as it takes a client, and the show goes there.
        requestTracks();
    }
    bool ok = true;
    while (at < in_.size()) {
        Message m;
        const char *why = nullptr;
        const long used = decode(in_.data() + at, in_.size() - at, requested_, &m, &why);
        if (used < 0) {
            char text[96];
            snprintf(text, sizeof text, "%s (command %u)", why, static_cast<unsigned>(in_[at]));
            why_ = text;
            ok = false;
            break;
        }
        if (used == 0)
            break;
        at += static_cast<size_t>(used);
        if (m.command == SET_KEY || m.command == DELETE_KEY) {
            batch_.push_back(
                Pending{m.track, static_cast<uint32_t>(batch_.size()), SyncChange{m.key, m.command == DELETE_KEY}});
            continue;
        }
        handle(m);
    }
    // The sound messages before a malformed one are applied too.
    if (!defer_ || !ok) {
        flushKeys();
        deliver();
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(at));
    return ok;
}

void Session::flushKeys()
{
    if (batch_.empty())
        return;
    // By track and row, the later of two changes at one row last: it wins
    // (what a row holds after them depends on the last alone).
    const auto before = [](const Pending &a, const Pending &b) {
        if (a.track != b.track)
            return a.track < b.track;
        if (a.change.key.row != b.change.key.row)
            return a.change.key.row < b.change.key.row;
        return a.order < b.order;
    };
    // An editor sending a track sends it in order: no sort then.
    if (!std::is_sorted(batch_.begin(), batch_.end(), before))
        std::sort(batch_.begin(), batch_.end(), before);
    for (size_t i = 0; i < batch_.size();) {
        const uint32_t track = batch_[i].track;
        run_.clear();
        for (; i < batch_.size() && batch_[i].track == track; i++) {
            if (!run_.empty() && run_.back().key.row == batch_[i].change.key.row)
                run_.back() = batch_[i].change;
            else
                run_.push_back(batch_[i].change);
        }
        tracks_.changeKeys(static_cast<int>(track), run_.data(), run_.size());
    }
    batch_.clear();
}

void Session::handle(const Message &m)
{
    switch (m.command) {
        case SET_KEY: tracks_.setKey(static_cast<int>(m.track), m.key); break;
        case DELETE_KEY: tracks_.deleteKey(static_cast<int>(m.track), m.key.row); break;
        case SET_ROW: {
            // The show goes where the editor's cursor is (past the show's end:
            // its last row); telling it back would only echo.
            const int32_t row = lastRow_ >= 0 && m.row > lastRow_ ? lastRow_ : m.row;
            row_ = row;
            rowKnown_ = true;
            heard_ = true;
            namedRow_ = row;
            rowNamed_ = true;
            break;
        }
        case PAUSE:
            heard_ = true;
            paused_ = m.pause;
            pauseNamed_ = true;
            break;
        case SAVE_TRACKS:
            // Written by the caller, many requests as one: a flood of them
            // costs a few writes a second.
            saveWanted_ = true;
            break;
        default: break;
    }
}

void Session::deliver()
{
    // The pause first: a row named while paused moves a held clock.
    if (pauseNamed_) {
        pauseNamed_ = false;
        if (callbacks_.pause)
            callbacks_.pause(callbacks_.user, paused_);
    }
    if (rowNamed_) {
        rowNamed_ = false;
        if (callbacks_.setRow)
            callbacks_.setRow(callbacks_.user, namedRow_);
    }
}

void Session::release()
{
    deliver();
    if (!paused_)
        return;
    paused_ = false;
    if (callbacks_.pause)
        callbacks_.pause(callbacks_.user, false);
}

void Session::requestTracks()
{
    while (requested_ < static_cast<uint32_t>(tracks_.count())) {
        putGetTrack(out_, tracks_.name(static_cast<int>(requested_)));
        requested_++;
    }
}

void Session::tick(int32_t row)
{
    if (!greeted_)
        return;
    requestTracks();
    // While the editor pauses, its cursor is the show's row: the show's own
    // row would throw the cursor back.
    if (row >= 0 && !paused_ && (!rowKnown_ || row != row_)) {
        putSetRow(out_, static_cast<uint32_t>(row));
        row_ = row;
        rowKnown_ = true;
    }
}

} // namespace sync_protocol
