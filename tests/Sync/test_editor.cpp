// The editor client against a peer that plays the editor over 127.0.0.1, on
// a port the system gives as free. The peer is written here from the
// protocol's description (greetings, then a command byte and big-endian
// fields) and speaks in bytes written out by hand; the client is serviced
// by update() between the peer's steps, on this one thread, so that every
// wait is a bounded loop: a fault fails a test, never hangs it.
#include "Base.h"
#include "Sync.h"
#include "sync_peer.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using synctest::ScratchDir;

// --- the peer ---------------------------------------------------------------

Bytes text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using synctest::Peer;

// Calls the client's update() with ROW (which a callback may change, as a
// show's would) and services the peer until DONE holds (true) or 5 s have
// passed (false).
bool pumpUntil(SyncEditor &editor, Peer &peer, const int32_t &row, const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        editor.update(row);
        peer.service();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Services both sides for a while, for checks that nothing happens.
void pumpFor(SyncEditor &editor, Peer &peer, const int32_t &row, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        editor.update(row);
        peer.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const Bytes kClientGreet = text("hello, synctracker!");
const Bytes kServerGreet = text("hello, demo!");

// GET_TRACK "name": 02, u32 length, the name.
Bytes getTrack(const std::string &name)
{
    const uint32_t n = static_cast<uint32_t>(name.size());
    return Bytes{0x02, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n)} +
           text(name.c_str());
}

Bytes be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

uint32_t floatBits(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// SET_KEY: 00, u32 track, u32 row, f32 value, u8 interpolation.
Bytes setKey(uint32_t track, uint32_t row, float value, uint8_t interp)
{
    return Bytes{0x00} + be32(track) + be32(row) + be32(floatBits(value)) + Bytes{interp};
}

// Connects the client to the peer: the greetings both ways, then the
// GET_TRACK of every track in order and the client's row.
void handshake(SyncEditor &editor, Peer &peer, const std::vector<std::string> &names, int32_t row)
{
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.in().size() >= kClientGreet.size(); }));
    ASSERT_EQ(kClientGreet, peer.take(kClientGreet.size()));
    EXPECT_FALSE(editor.connected());
    peer.send(kServerGreet);
    Bytes expected;
    for (const std::string &n : names)
        expected = expected + getTrack(n);
    expected = expected + Bytes{0x03} + be32(static_cast<uint32_t>(row));
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.in().size() >= expected.size(); }));
    EXPECT_EQ(expected, peer.take(expected.size()));
    EXPECT_TRUE(editor.connected());
}

// What the callbacks were told; the show's row follows the editor's.
struct Calls {
    std::vector<int32_t> rows;
    std::vector<bool> pauses;
    int32_t showRow = 0;
};

SyncEditorCallbacks callbacksInto(Calls &calls)
{
    SyncEditorCallbacks cb;
    cb.user = &calls;
    cb.setRow = [](void *u, int32_t row) {
        static_cast<Calls *>(u)->rows.push_back(row);
        static_cast<Calls *>(u)->showRow = row;
    };
    cb.pause = [](void *u, bool p) { static_cast<Calls *>(u)->pauses.push_back(p); };
    return cb;
}

// --- the conversation ----------------------------------------------------------

TEST(SyncEditorPeer, GreetingTracksKeysRowPauseAndSave)
{
    ScratchDir dir;
    Peer peer;
    ASSERT_TRUE(peer.ok());
    SyncTracks tracks("talk");
    const int glow = tracks.track("glow", 1.0f);
    const int fade = tracks.track("fade:in", 0.5f);
    tracks.setKey(glow, SyncKey{0, 42.0f, SYNC_STEP}); // goes: the editor holds the keys
    Calls calls;
    calls.showRow = 5;
    int32_t &row = calls.showRow;
    SyncEditor editor(tracks);
    editor.setCallbacks(callbacksInto(calls));
    editor.setSaveDirectory((dir / "saved").c_str());
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    EXPECT_EQ(peer.address(), editor.address());

    handshake(editor, peer, {"glow", "fade:in"}, row);
    EXPECT_EQ(1, peer.accepted());
    EXPECT_EQ(1, editor.connections());
    EXPECT_TRUE(tracks.keys(glow).empty());
    EXPECT_EQ(1.0f, tracks.value(glow, 3.0));

    // Keys set: row 10 value 2.5 linear, row 20 value 4.5 step on "glow";
    // row 0x01000000 on "fade:in".
    peer.send(Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x40, 0x20, 0x00, 0x00, 0x01});
    peer.send(Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40, 0x90, 0x00, 0x00, 0x00});
    peer.send(Bytes{0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00, 0x03});
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return tracks.keys(fade).size() == 1; }));
    ASSERT_EQ(2u, tracks.keys(glow).size());
    EXPECT_EQ(3.5f, tracks.value(glow, 15.0));
    EXPECT_EQ(0x01000000, tracks.keys(fade)[0].row);
    EXPECT_EQ(-1.0f, tracks.keys(fade)[0].value);
    EXPECT_EQ(SYNC_RAMP, tracks.keys(fade)[0].interpolation);

    // Key deleted: DELETE_KEY track 0 row 10.
    peer.send(Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A});
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return tracks.keys(glow).size() == 1; }));
    EXPECT_EQ(20, tracks.keys(glow)[0].row);

    // The editor's row and pause reach the show.
    peer.send(Bytes{0x03, 0x00, 0x00, 0x01, 0x00}); // SET_ROW 256
    peer.send(Bytes{0x04, 0x01});                   // PAUSE on
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return calls.pauses.size() == 1; }));
    EXPECT_EQ(std::vector<int32_t>{256}, calls.rows);
    EXPECT_TRUE(calls.pauses[0]);
    EXPECT_TRUE(editor.paused());
    // The show went to 256: nothing is echoed. A row of the show's own
    // while the editor pauses is not sent either (the editor's cursor is
    // the row then); once the editor plays, the show's row goes out.
    EXPECT_EQ(256, row);
    pumpFor(editor, peer, row, 50);
    EXPECT_TRUE(peer.in().empty());
    row = 257;
    pumpFor(editor, peer, row, 50);
    EXPECT_TRUE(peer.in().empty());
    peer.send(Bytes{0x04, 0x00}); // PAUSE off
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return calls.pauses.size() == 2; }));
    EXPECT_FALSE(editor.paused());
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.in().size() >= 5; }));
    EXPECT_EQ((Bytes{0x03, 0x00, 0x00, 0x01, 0x01}), peer.take(5));

    // A track made while connected is asked for next, with index 2.
    const int late = tracks.track("late");
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.in().size() >= 9; }));
    EXPECT_EQ(getTrack("late"), peer.take(9));
    peer.send(setKey(2, 1, 8.0f, SYNC_STEP));
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return !tracks.keys(late).empty(); }));

    // SAVE_TRACKS: one file per track, in the player's layout.
    peer.send(Bytes{0x05});
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return synctest::exists(dir / "saved/talk_late.track"); }));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 20, 0, 0, 0, 0x00, 0x00, 0x90, 0x40, 0}),
              synctest::readBytes(dir / "saved/talk_glow.track"));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x00, 0x80, 0xBF, 3}),
              synctest::readBytes(dir / "saved/talk_fade-3Ain.track"));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x00, 0x41, 0}),
              synctest::readBytes(dir / "saved/talk_late.track"));
    EXPECT_TRUE(editor.connected());

    editor.stop();
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.closedByClient(); }));
    EXPECT_FALSE(editor.connected());
    EXPECT_EQ("", editor.address());
}

TEST(SyncEditorPeer, MessagesSplitAcrossReadsAreAppliedWhenWhole)
{
    Peer peer;
    SyncTracks tracks("split");
    const int t = tracks.track("x");
    SyncEditor editor(tracks);
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    // The greeting itself comes in two pieces.
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return peer.in().size() >= kClientGreet.size(); }));
    peer.take(kClientGreet.size());
    peer.send(text("hello, "));
    pumpFor(editor, peer, 0, 20);
    EXPECT_FALSE(editor.connected());
    peer.send(text("demo!"));
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return editor.connected(); }));
    const Bytes message = setKey(0, 3, 0.25f, SYNC_LINEAR) + setKey(0, 4, 0.5f, SYNC_STEP);
    // Byte by byte: a key is there once its last byte (13, 27) is, never before.
    for (size_t i = 0; i < message.size(); i++) {
        peer.send(Bytes{message[i]});
        const size_t whole = i >= 13 ? (i >= 27 ? 2u : 1u) : 0u;
        if (i == 13 || i == 27)
            ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return tracks.keys(t).size() == whole; })) << i;
        else
            pumpFor(editor, peer, 0, 2);
        EXPECT_EQ(whole, tracks.keys(t).size()) << "after byte " << i;
    }
    EXPECT_EQ(0.375f, tracks.value(t, 3.5));
    EXPECT_TRUE(editor.connected());
}

// --- hostile and malformed messages ----------------------------------------------

struct BadMessage {
    const char *label;
    Bytes bytes; // sent after the handshake (or instead of the greeting)
    const char *logged;
    bool asGreeting;
};

const BadMessage kBad[] = {
    {"unknown command", {0x07}, "unknown command (command 7)", false},
    {"a client's command from the editor", getTrack("x"), "unknown command (command 2)", false},
    {"key for a track index out of range", setKey(2, 0, 1.0f, SYNC_LINEAR), "track index out of range (command 0)",
     false},
    {"key for track 4294967295", setKey(0xFFFFFFFFu, 0, 1.0f, SYNC_LINEAR), "track index out of range (command 0)",
     false},
    {"delete for a track index out of range",
     {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00},
     "track index out of range (command 1)",
     false},
    {"NaN value", Bytes{0x00} + be32(0) + be32(1) + be32(0x7FC00000u) + Bytes{1},
     "value is not a finite number (command 0)", false},
    {"infinite value", Bytes{0x00} + be32(1) + be32(1) + be32(0xFF800000u) + Bytes{1},
     "value is not a finite number (command 0)", false},
    {"interpolation 4", setKey(0, 1, 1.0f, 4), "unknown interpolation (command 0)", false},
    {"key row past 2^31 - 1", setKey(0, 0x80000000u, 1.0f, 0), "row out of range (command 0)", false},
    {"editor row past 2^31 - 1", {0x03, 0xFF, 0xFF, 0xFF, 0xFF}, "row out of range (command 3)", false},
    {"a wrong greeting", text("hello, world"), "wrong greeting: not a sync editor", true},
    {"the editor closes in the middle of a message", {0x00, 0x00, 0x00}, "the editor closed it", false},
};

void PrintTo(const BadMessage &c, std::ostream *os)
{
    *os << c.label;
}

class BadMessages : public ::testing::TestWithParam<BadMessage> {};

TEST_P(BadMessages, CloseTheConnectionWithALogLineAndTheShowGoesOn)
{
    const BadMessage &c = GetParam();
    ScratchDir dir;
    synctest::LogCapture log(dir / "debug.log");
    Peer peer;
    SyncTracks tracks("bad");
    const int a = tracks.track("a");
    tracks.track("b");
    SyncEditor editor(tracks);
    editor.setRetryInterval(50);
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    if (c.asGreeting) {
        ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return peer.in().size() >= kClientGreet.size(); }));
        peer.take(kClientGreet.size());
        peer.send(c.bytes);
    } else {
        handshake(editor, peer, {"a", "b"}, 0);
        peer.send(setKey(0, 0, 0.5f, SYNC_LINEAR) + setKey(0, 8, 2.5f, SYNC_STEP));
        ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return tracks.keys(a).size() == 2; }));
        peer.send(c.bytes);
        if (std::string(c.logged) == "the editor closed it")
            peer.hangUp();
    }
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return !editor.connected() && !peer.connected(); }));
    EXPECT_NE(std::string::npos, log.text().find(std::string("closed: ") + c.logged)) << log.text();
    EXPECT_NE(std::string::npos, log.text().find("[sync]["));
    // The keys it had stay; the show's values go on.
    if (!c.asGreeting) {
        EXPECT_EQ(2u, tracks.keys(a).size());
        EXPECT_EQ(1.5f, tracks.value(a, 4.0));
    }
    // And it tries again.
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return peer.accepted() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Table, BadMessages, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadMessage> &p) {
                             return synctest::caseName(p.param.label);
                         });

// --- no editor, an editor that restarts ---------------------------------------------

TEST(SyncEditorRestart, TheShowKeepsItsKeysWhileTheEditorIsGoneAndTakesTheNewEditorsKeys)
{
    ScratchDir dir;
    synctest::LogCapture log(dir / "debug.log");
    auto first = std::make_unique<Peer>();
    const int port = first->port();
    SyncTracks tracks("restart");
    const int a = tracks.track("a", -1.0f);
    const int b = tracks.track("b", -2.0f);
    SyncEditor editor(tracks);
    editor.setRetryInterval(100);
    ASSERT_EQ(0, editor.start(first->address().c_str()));
    handshake(editor, *first, {"a", "b"}, 3);
    first->send(setKey(0, 0, 1.0f, SYNC_LINEAR) + setKey(0, 10, 2.0f, SYNC_STEP) + setKey(1, 0, 7.0f, SYNC_STEP));
    ASSERT_TRUE(pumpUntil(editor, *first, 3, [&] { return tracks.keys(b).size() == 1; }));

    // The editor quits, and nothing listens for a while.
    first.reset();
    const auto gone = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - gone < std::chrono::milliseconds(400)) {
        editor.update(4);
        EXPECT_EQ(1.4f, tracks.value(a, 4.0));
        EXPECT_EQ(7.0f, tracks.value(b, 4.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(editor.connected());
    EXPECT_NE(std::string::npos, log.text().find("closed: the editor closed it"));
    // Refused attempts are logged once, not every time.
    const std::string t = log.text();
    size_t refused = 0;
    for (size_t at = t.find("no sync editor at"); at != std::string::npos; at = t.find("no sync editor at", at + 1))
        refused++;
    EXPECT_EQ(1u, refused) << t;

    // The editor comes back on the same port: the client greets again, asks
    // for the same tracks in the same order, and the new editor's keys
    // replace the old ones.
    Peer second(port);
    ASSERT_TRUE(second.ok());
    handshake(editor, second, {"a", "b"}, 4);
    EXPECT_EQ(2, editor.connections());
    EXPECT_TRUE(tracks.keys(a).empty());
    EXPECT_EQ(-1.0f, tracks.value(a, 4.0));
    second.send(setKey(1, 2, 9.0f, SYNC_STEP));
    ASSERT_TRUE(pumpUntil(editor, second, 4, [&] { return tracks.keys(b).size() == 1; }));
    EXPECT_EQ(9.0f, tracks.value(b, 4.0));
    EXPECT_NE(std::string::npos, log.text().find("connected to the sync editor at " + second.address()));
}

TEST(SyncEditorRestart, WithoutAnEditorTheClientOnlyTriesAgain)
{
    // A port that was free a moment ago and has no listener now.
    int port = 0;
    {
        Peer probe;
        port = probe.port();
    }
    SyncTracks tracks("alone");
    const int a = tracks.track("a", 0.125f);
    SyncEditor editor(tracks);
    editor.setRetryInterval(10);
    ASSERT_EQ(0, editor.start(("127.0.0.1:" + std::to_string(port)).c_str()));
    for (int i = 0; i < 100; i++) {
        editor.update(i);
        EXPECT_FALSE(editor.connected());
        EXPECT_EQ(0.125f, tracks.value(a, i));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, editor.connections());
}

// --- the player plays what the editor made --------------------------------------------

TEST(SyncRoundTrip, SavedTracksPlayBackBitForBit)
{
    ScratchDir dir;
    Peer peer;
    SyncTracks edited("trip");
    const std::vector<std::string> names = {"glow:strength", "glitch", "fade/out"};
    for (const std::string &n : names)
        edited.track(n.c_str(), 3.0f);
    SyncEditor editor(edited);
    editor.setSaveDirectory(dir.path.c_str());
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, names, 0);

    // Keys of every interpolation, with values that test the float's bits:
    // tiny, huge, negative zero, thirds.
    const float values[] = {0.0f, -0.0f, 1.0f / 3.0f, -2.75f, 1e-40f, 3.0e38f, -3.0e38f, 0.1f, 123456.789f, 7.0f};
    Bytes burst;
    size_t sent = 0;
    for (uint32_t t = 0; t < 3; t++) {
        uint32_t row = t;
        for (int i = 0; i < 40; i++) {
            burst = burst + setKey(t, row, values[(i * 7 + t) % 10], static_cast<uint8_t>((i + t) % 4));
            row += 1 + (i * 13 + t) % 11;
            sent++;
        }
    }
    peer.send(burst);
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] {
        return edited.keys(0).size() + edited.keys(1).size() + edited.keys(2).size() == sent;
    }));
    peer.send(Bytes{0x05});
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return synctest::exists(dir / "trip_fade-2Fout.track"); }));
    editor.stop();

    // The player: the saved directory mapped, no editor.
    ASSERT_EQ(0, SYS_FilePackOpen(dir.path.c_str()));
    SyncTracks played("trip");
    for (const std::string &n : names) {
        const int e = edited.find(n.c_str());
        const int p = played.track(n.c_str(), 3.0f);
        ASSERT_EQ(edited.keys(e).size(), played.keys(p).size());
        const int32_t last = edited.keys(e).back().row;
        for (int32_t row = -2; row <= last + 3; row++)
            for (double frac : {0.0, 0.1, 0.25, 0.5, 0.999})
                ASSERT_EQ(floatBits(edited.value(e, row + frac)), floatBits(played.value(p, row + frac)))
                    << n << " at row " << row + frac;
    }
}

// --- in step with the editor ------------------------------------------------------

// The editor names its row and pause as it takes a client, in the greeting's
// segment or a moment after it: the show goes there and never sends its own
// old row over it.
TEST(SyncEditorStep, OnConnectTheEditorsRowWinsAndTheShowsOldRowIsNotSent)
{
    for (const int laterMs : {0, 60}) {
        SCOPED_TRACE(laterMs);
        Peer peer;
        SyncTracks tracks("step");
        tracks.track("a");
        Calls calls;
        calls.showRow = 0;
        int32_t &row = calls.showRow;
        SyncEditor editor(tracks);
        editor.setCallbacks(callbacksInto(calls));
        ASSERT_EQ(0, editor.start(peer.address().c_str()));
        ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.in().size() >= kClientGreet.size(); }));
        peer.take(kClientGreet.size());
        const Bytes named = Bytes{0x03} + be32(127) + Bytes{0x04, 0x01};
        if (laterMs == 0) {
            peer.send(kServerGreet + named);
        } else {
            peer.send(kServerGreet);
            pumpFor(editor, peer, row, laterMs);
            peer.send(named);
        }
        ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return calls.pauses.size() == 1; }));
        pumpFor(editor, peer, row, 300);
        EXPECT_EQ(std::vector<int32_t>{127}, calls.rows);
        EXPECT_EQ(getTrack("a"), peer.in()) << "only the track is asked for: no row goes to the editor";
    }
}

// What an editor that goes away leaves: no pause, and a save it asked for
// written. Pauses and plays come through as they were sent.
TEST(SyncEditorStep, AnEditorThatGoesAwayWhilePausedReleasesThePause)
{
    Peer peer;
    SyncTracks tracks("gone");
    tracks.track("a");
    Calls calls;
    int32_t &row = calls.showRow;
    SyncEditor editor(tracks);
    editor.setRetryInterval(50);
    editor.setCallbacks(callbacksInto(calls));
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a"}, row);
    peer.send(Bytes{0x04, 0x01});
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return editor.paused(); }));
    peer.hangUp();
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return !editor.connected(); }));
    EXPECT_EQ((std::vector<bool>{true, false}), calls.pauses);
    EXPECT_FALSE(editor.paused());
    // The next editor starts playing: the client's record is not inverted.
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.accepted() == 2; }));
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return peer.in().size() >= kClientGreet.size(); }));
    peer.take(kClientGreet.size());
    peer.send(kServerGreet + Bytes{0x04, 0x00});
    ASSERT_TRUE(pumpUntil(editor, peer, row, [&] { return calls.pauses.size() == 3; }));
    EXPECT_FALSE(calls.pauses[2]);
    EXPECT_FALSE(editor.paused());
}

// A SAVE_TRACKS and then a key: the file watcher of a live show reads the
// saved file back after the key has come. The key stays; a file that
// another hand wrote is read as ever.
TEST(SyncEditorStep, AKeySetJustAfterASaveOutlivesTheWatcherReadingTheSave)
{
    ScratchDir dir;
    Peer peer;
    SyncTracks tracks("afterexport");
    const int a = tracks.track("a");
    SyncEditor editor(tracks);
    editor.setSaveDirectory(dir.path.c_str());
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a"}, 0);
    peer.send(setKey(0, 0, 1.0f, SYNC_STEP) + Bytes{0x05});
    const std::string file = dir / "afterexport_a.track";
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return synctest::exists(file); }));
    peer.send(setKey(0, 16, 2.0f, SYNC_STEP));
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return tracks.keys(a).size() == 2; }));
    ASSERT_EQ(0, SYS_FilePackOpen(dir.path.c_str()));
    EXPECT_EQ(0, tracks.reload(a)); // the watcher's event for the save
    EXPECT_EQ(2u, tracks.keys(a).size());
    EXPECT_EQ(2.0f, tracks.value(a, 20.0));
    const SyncKey other[] = {{0, 5.0f, SYNC_STEP}};
    synctest::writeBytes(file, SyncEncodeTrack(other, 1));
    EXPECT_EQ(0, tracks.reload(a));
    ASSERT_EQ(1u, tracks.keys(a).size());
    EXPECT_EQ(5.0f, tracks.value(a, 20.0));
}

// An editor that takes another show and closes this one's connection at
// once, or never greets: one log line for the run of attempts, not one a
// second; a line again once a connection has been made and lost.
TEST(SyncEditorRestart, AnEditorServingAnotherShowIsLoggedOncePerRun)
{
    ScratchDir dir;
    synctest::LogCapture log(dir / "debug.log");
    Peer busy;
    SyncTracks tracks("busy");
    tracks.track("a");
    SyncEditor editor(tracks);
    editor.setRetryInterval(20);
    ASSERT_EQ(0, editor.start(busy.address().c_str()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) {
        editor.update(0);
        busy.service();
        busy.hangUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(busy.accepted(), 5);
    EXPECT_EQ(0, editor.connections());
    auto lines = [&] {
        const std::string t = log.text();
        size_t n = 0;
        for (size_t at = t.find(busy.address()); at != std::string::npos; at = t.find(busy.address(), at + 1))
            n++;
        return n;
    };
    // The line of the start and one of the run.
    EXPECT_EQ(2u, lines()) << log.text();
}

// --- a careless or hostile editor ----------------------------------------------------

// The bytes PEER has not sent yet go out as the socket takes them: a flood
// larger than the socket's buffers.
struct Trickle {
    Bytes bytes;
    size_t sent = 0;
    bool done() const { return sent == bytes.size(); }
    void push(int fd)
    {
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }
};

size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(SyncEditorHostile, AFloodOfSavesIsWrittenAFewTimesASecondAndNoFrameStalls)
{
    ScratchDir dir;
    synctest::LogCapture log(dir / "debug.log");
    Peer peer;
    SyncTracks tracks("flood");
    tracks.track("a");
    tracks.track("b");
    SyncEditor editor(tracks);
    editor.setSaveDirectory((dir / "out").c_str());
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a", "b"}, 0);
    peer.send(setKey(0, 3, 1.5f, SYNC_LINEAR) + setKey(1, 7, -2.0f, SYNC_STEP));
    const Bytes saves(20000, 0x05);
    peer.send(saves);
    const auto start = std::chrono::steady_clock::now();
    double longest = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        const auto t0 = std::chrono::steady_clock::now();
        editor.update(0);
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        peer.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(longest, 100.0) << "a frame stalled in the saves";
    // The first save at once; the changed tracks only, so one write in all.
    const size_t writes = countOf(log.text(), "track files written to");
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, static_cast<size_t>(1 + seconds * 4 + 1)) << log.text().substr(0, 2000);
    EXPECT_EQ(SyncEncodeTrack(tracks.keys(0).data(), 1), synctest::readBytes(dir / "out/flood_a.track"));
    EXPECT_EQ(SyncEncodeTrack(tracks.keys(1).data(), 1), synctest::readBytes(dir / "out/flood_b.track"));
    EXPECT_TRUE(editor.connected());
}

Bytes deleteKey(uint32_t track, uint32_t row)
{
    return Bytes{0x01} + be32(track) + be32(row);
}

// Streams of keys an editor can send, each behind what it had sent before
// (PRELUDE, taken in first): none may cost the frames more than a tenth of
// their time, so frames of 16 ms of work keep 90% of their rate.
struct KeyFlood {
    const char *label;
    std::function<void(Bytes &)> prelude;
    std::function<void(Bytes &)> flood;
    size_t keys;     // the track's keys after both
    float lastValue; // the value of the last key the flood sets, at row 1
};

void append(Bytes &out, const Bytes &b)
{
    out.insert(out.end(), b.begin(), b.end());
}

constexpr uint32_t kFlood = 200000;

const KeyFlood kFloods[] = {
    {"descending rows, each before all the others", [](Bytes &) {},
     [](Bytes &b) {
         for (uint32_t i = 0; i < kFlood; i++)
             append(b, setKey(0, kFlood - i, static_cast<float>(i), SYNC_LINEAR));
     },
     kFlood, static_cast<float>(kFlood - 1)},
    {"set and deleted amid a full track",
     [](Bytes &b) {
         for (uint32_t i = 0; i < kFlood; i++)
             append(b, setKey(0, 2 * i, 1.0f, SYNC_STEP));
     },
     [](Bytes &b) {
         for (uint32_t i = 0; i < kFlood / 2; i++) {
             const uint32_t row = 2 * ((i * 7919u) % kFlood) + 1;
             append(b, setKey(0, row, 2.0f, SYNC_STEP));
             append(b, deleteKey(0, row));
         }
         append(b, setKey(0, 1, 3.0f, SYNC_STEP));
     },
     kFlood + 1, 3.0f},
    {"keys at both ends between rows and pauses",
     [](Bytes &b) {
         for (uint32_t i = 0; i < kFlood; i++)
             append(b, setKey(0, kFlood + i, 1.0f, SYNC_STEP));
     },
     [](Bytes &b) {
         for (uint32_t i = 0; i < kFlood / 4; i++) {
             append(b, setKey(0, kFlood - 1 - i, 2.0f, SYNC_STEP));
             append(b, setKey(0, 2 * kFlood + i, 2.0f, SYNC_STEP));
             append(b, Bytes{0x03} + be32(i));
             append(b, Bytes{0x04, static_cast<uint8_t>(i & 1)});
         }
         append(b, setKey(0, 1, 4.0f, SYNC_STEP));
     },
     kFlood + kFlood / 2 + 1, 4.0f},
};

void PrintTo(const KeyFlood &c, std::ostream *os)
{
    *os << c.label;
}

class KeyFloods : public ::testing::TestWithParam<KeyFlood> {};

TEST_P(KeyFloods, KeepTheFrameRate)
{
    const KeyFlood &c = GetParam();
    Peer peer;
    SyncTracks tracks("keys");
    const int a = tracks.track("a");
    SyncEditor editor(tracks);
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a"}, 0);
    const int fd = peer.connection();
    ASSERT_GE(fd, 0);
    Trickle prelude;
    c.prelude(prelude.bytes);
    Trickle flood;
    c.flood(flood.bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!prelude.done() && std::chrono::steady_clock::now() < deadline) {
        prelude.push(fd);
        editor.update(0);
    }
    pumpFor(editor, peer, 0, 50);

    constexpr double kFrameMs = 16.0;
    double inUpdate = 0, working = 0;
    int frames = 0;
    const auto over = [&] {
        const std::vector<SyncKey> &k = tracks.keys(a);
        const auto one = std::find_if(k.begin(), k.end(), [](const SyncKey &key) { return key.row >= 1; });
        return flood.done() && k.size() == c.keys && one != k.end() && one->row == 1 && one->value == c.lastValue;
    };
    while (!over() && std::chrono::steady_clock::now() < deadline) {
        flood.push(fd);
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(kFrameMs * 1000)));
        const auto t0 = std::chrono::steady_clock::now();
        editor.update(0);
        const auto t1 = std::chrono::steady_clock::now();
        working += std::chrono::duration<double, std::milli>(t0 - w0).count();
        inUpdate += std::chrono::duration<double, std::milli>(t1 - t0).count();
        frames++;
    }
    ASSERT_TRUE(over()) << tracks.keys(a).size() << " keys after " << frames << " frames";
    EXPECT_LE(inUpdate, working / 9.0) << frames << " frames, " << inUpdate << " ms in the client";
    EXPECT_TRUE(std::is_sorted(tracks.keys(a).begin(), tracks.keys(a).end(),
                               [](const SyncKey &x, const SyncKey &y) { return x.row < y.row; }));
    EXPECT_TRUE(editor.connected());
}

INSTANTIATE_TEST_SUITE_P(Table, KeyFloods, ::testing::ValuesIn(kFloods),
                         [](const ::testing::TestParamInfo<KeyFlood> &p) { return synctest::caseName(p.param.label); });

// What a flood leaves is what the keys said, in the order they came: the
// last of a row's changes wins, whether a set or a delete.
TEST(SyncEditorHostile, KeysTakenTogetherEndAsTheyWouldOneByOne)
{
    Peer peer;
    SyncTracks tracks("order");
    const int a = tracks.track("a");
    const int b = tracks.track("b");
    SyncEditor editor(tracks);
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a", "b"}, 0);
    SyncTracks oneByOne("order1");
    const int a1 = oneByOne.track("a");
    const int b1 = oneByOne.track("b");
    Bytes all;
    uint32_t x = 12345;
    for (int i = 0; i < 30000; i++) {
        x = x * 1103515245u + 12345u;
        const uint32_t track = (x >> 8) & 1, row = (x >> 12) % 500;
        if ((x >> 4) % 3 == 0) {
            append(all, deleteKey(track, row));
            oneByOne.deleteKey(track == 0 ? a1 : b1, static_cast<int32_t>(row));
        } else {
            const float v = static_cast<float>(i);
            append(all, setKey(track, row, v, static_cast<uint8_t>(i % 4)));
            oneByOne.setKey(track == 0 ? a1 : b1, SyncKey{static_cast<int32_t>(row), v, static_cast<uint8_t>(i % 4)});
        }
    }
    peer.send(all);
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] {
        return tracks.keys(a).size() == oneByOne.keys(a1).size() && tracks.keys(b).size() == oneByOne.keys(b1).size() &&
               SyncEncodeTrack(tracks.keys(a).data(), tracks.keys(a).size()) ==
                   SyncEncodeTrack(oneByOne.keys(a1).data(), oneByOne.keys(a1).size());
    }));
    pumpFor(editor, peer, 0, 50);
    EXPECT_EQ(SyncEncodeTrack(tracks.keys(a).data(), tracks.keys(a).size()),
              SyncEncodeTrack(oneByOne.keys(a1).data(), oneByOne.keys(a1).size()));
    EXPECT_EQ(SyncEncodeTrack(tracks.keys(b).data(), tracks.keys(b).size()),
              SyncEncodeTrack(oneByOne.keys(b1).data(), oneByOne.keys(b1).size()));
}

// A flood of cursor moves and pauses moves the show once a frame (the last
// of each), not once a message: each move restarts the show's music.
TEST(SyncEditorHostile, AFloodOfRowsAndPausesMovesTheShowOnceAFrame)
{
    Peer peer;
    SyncTracks tracks("rows");
    tracks.track("a");
    Calls calls;
    int32_t &row = calls.showRow;
    SyncEditor editor(tracks);
    editor.setCallbacks(callbacksInto(calls));
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a"}, row);
    Bytes flood;
    for (uint32_t i = 0; i < 20000; i++)
        append(flood, Bytes{0x03} + be32(i) + Bytes{0x04, static_cast<uint8_t>(i & 1)});
    append(flood, Bytes{0x03} + be32(777) + Bytes{0x04, 0x01});
    peer.send(flood);
    int updates = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((calls.rows.empty() || calls.rows.back() != 777) && std::chrono::steady_clock::now() < end) {
        editor.update(row);
        updates++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(calls.rows.empty());
    EXPECT_EQ(777, calls.rows.back());
    EXPECT_TRUE(calls.pauses.back());
    EXPECT_TRUE(editor.paused());
    EXPECT_LE(calls.rows.size(), static_cast<size_t>(updates));
    EXPECT_LE(calls.pauses.size(), static_cast<size_t>(updates));
    EXPECT_TRUE(editor.connected());
}

// A link placed at the name a save once used for its temporary file (or
// any name beside the track's file) is never written through.
TEST(SyncEditorHostile, ASaveNeverWritesThroughALinkBesideTheTrackFile)
{
    ScratchDir dir;
    Peer peer;
    SyncTracks tracks("linked");
    tracks.track("a");
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);
    const Bytes victim = text("not a track file");
    synctest::writeBytes(dir / "victim", victim);
    ASSERT_EQ(0, symlink((dir / "victim").c_str(), (out + "/linked_a.track.part").c_str()));
    SyncEditor editor(tracks);
    editor.setSaveDirectory(out.c_str());
    ASSERT_EQ(0, editor.start(peer.address().c_str()));
    handshake(editor, peer, {"a"}, 0);
    peer.send(setKey(0, 2, 4.0f, SYNC_STEP) + Bytes{0x05});
    ASSERT_TRUE(pumpUntil(editor, peer, 0, [&] { return synctest::exists(out + "/linked_a.track"); }));
    EXPECT_EQ(victim, synctest::readBytes(dir / "victim"));
    const SyncKey key = {2, 4.0f, SYNC_STEP};
    EXPECT_EQ(SyncEncodeTrack(&key, 1), synctest::readBytes(out + "/linked_a.track"));
    EXPECT_FALSE(std::filesystem::is_symlink(out + "/linked_a.track"));
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(out))
        files += e.path().filename().string().rfind("linked_a.track.part-", 0) == 0;
    EXPECT_EQ(0u, files);
}

// --- addresses -------------------------------------------------------------------

TEST(SyncEditorAddress, HostAndPortWithTheirDefaults)
{
    const struct {
        const char *text;
        const char *host;
        int port;
    } good[] = {
        {nullptr, "127.0.0.1", 1338}, {"", "127.0.0.1", 1338},   {"10.1.2.3", "10.1.2.3", 1338},
        {":4000", "127.0.0.1", 4000}, {"studio:1", "studio", 1}, {"127.0.0.1:65535", "127.0.0.1", 65535},
    };
    for (const auto &g : good) {
        std::string host;
        int port = 0;
        ASSERT_EQ(0, SyncParseAddress(g.text, &host, &port)) << (g.text ? g.text : "null");
        EXPECT_EQ(g.host, host);
        EXPECT_EQ(g.port, port);
    }
    for (const char *bad :
         {"host:", "host:0", "host:65536", "host:12x", "host:-5", "a b:1", "::1", "h:1:2", "host:0000001338"}) {
        std::string host = "unchanged";
        EXPECT_EQ(-1, SyncParseAddress(bad, &host, nullptr)) << bad;
        EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
        EXPECT_EQ("unchanged", host);
    }
    SyncTracks tracks("addr");
    SyncEditor editor(tracks);
    EXPECT_EQ(-1, editor.start("localhost:99999"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ("", editor.address());
    editor.update(0); // off: nothing happens
    EXPECT_FALSE(editor.connected());
}

} // namespace
