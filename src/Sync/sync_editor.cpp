// The editor client: the connection's life (attempts every second, the
// greeting, the end) around the protocol session, serviced once a frame.
#include "sync_local.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// A connection that is neither refused nor made in this time is given up.
constexpr int64_t kConnectTimeoutMs = 5000;
// What one update() takes in at most, so that a flood cannot stall a frame:
// about 9,000 keys; the rest waits in the socket for the next frames.
constexpr size_t kReadPerUpdate = size_t(128) << 10;
// After the greeting the show's row waits this long for the editor to name
// its own row or pause (it does as it takes a client).
constexpr int64_t kGreetingQuietMs = 250;
// The time an update spends on what the editor sent, on average at most:
// a sixteenth of a frame of 60 Hz.
constexpr int64_t kWorkUs = 1000;
// Keys that are applied when they wait, whatever the tracks hold.
constexpr size_t kKeysAtOnce = 16384;
// Saves the editor asks for come at most this often (the first at once).
constexpr int64_t kSaveIntervalMs = 250;
// Unsent bytes beyond this: the editor is not reading, the connection ends.
constexpr size_t kMaxOutput = size_t(1) << 20;

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int SyncParseAddress(const char *text, std::string *host, int *port)
{
    errClear();
    std::string h = SYNC_DEFAULT_HOST;
    int p = SYNC_DEFAULT_PORT;
    if (text && *text) {
        const char *colon = strrchr(text, ':');
        std::string name = colon ? std::string(text, static_cast<size_t>(colon - text)) : std::string(text);
        if (colon) {
            const char *digits = colon + 1;
            char *end = nullptr;
            const long v = *digits >= '0' && *digits <= '9' ? strtol(digits, &end, 10) : -1;
            if (v < 1 || v > 65535 || !end || *end || end - digits > 5) {
                errSetLastError(ERRWRONGPARAMETER);
                return -1;
            }
            p = static_cast<int>(v);
        }
        if (!name.empty()) {
            for (char c : name)
                if (c == ':' || c == ' ' || c == '/' || static_cast<unsigned char>(c) < 0x21) {
                    errSetLastError(ERRWRONGPARAMETER);
                    return -1;
                }
            h = name;
        }
    }
    if (host)
        *host = h;
    if (port)
        *port = p;
    return 0;
}

struct SyncEditor::State {
    enum Phase { OFF, WAITING, CONNECTING, OPEN };

    SyncTracks &tracks;
    SyncEditorCallbacks callbacks;
    std::string saveDir = ".";
    sync_protocol::Session session;
    std::string address;
    uint32_t ip = 0;
    int port = 0;
    int fd = -1;
    Phase phase = OFF;
    int64_t nextAttempt = 0;
    int64_t attemptStarted = 0;
    int retryMs = 1000;
    bool quiet = false; // failed attempts after the first of a run are not logged
    bool wasGreeted = false;
    int connections = 0;
    int64_t greetedAt = 0;
    int64_t nextSave = 0;
    int64_t debtUs = 0; // time spent past the updates' share, paid back by the next

    explicit State(SyncTracks &t) : tracks(t), session(t, callbacks, saveDir) { session.setDeferKeys(true); }

    void close()
    {
        sync_net::closeSocket(fd);
        fd = -1;
    }

    // The attempt failed (no editor there): once logged per run of failures.
    void failed(int64_t now, const char *what, int err)
    {
        if (!quiet)
            SYNC_LOG("no sync editor at %s (%s: %s); trying again every %d ms\n", address.c_str(), what,
                     sync_net::errorText(err), retryMs);
        quiet = true;
        close();
        phase = WAITING;
        nextAttempt = now + retryMs;
    }

    // Writes a save the editor asked for: at once when FORCE, else when due.
    void save(int64_t now, bool force)
    {
        if (!session.saveWanted() || (!force && now < nextSave))
            return;
        session.applyKeys();
        session.saved();
        nextSave = now + kSaveIntervalMs;
        // A failure is logged; the connection stays.
        tracks.saveChanged(saveDir.c_str());
    }

    // The connection is over: a save asked for is written, a pause the
    // editor held is released.
    void finish(int64_t now)
    {
        session.applyKeys();
        save(now, true);
        session.release(); // delivers what the editor named first
    }

    // The connection ends (the editor went away or misbehaved). One that
    // ends before the greeting is a failed attempt (an editor that serves
    // another show): logged once per run of them. Else always logged.
    void drop(int64_t now, const std::string &why)
    {
        if (!wasGreeted) {
            if (!quiet)
                SYNC_LOG(
                    "connection to the sync editor at %s closed: %s, before a greeting; trying again every %d ms\n",
                    address.c_str(), why.c_str(), retryMs);
            quiet = true;
            close();
            phase = WAITING;
            nextAttempt = now + retryMs;
            return;
        }
        finish(now);
        SYNC_LOG("connection to the sync editor at %s closed: %s; the show goes on with the keys it has and tries "
                 "again every %d ms\n",
                 address.c_str(), why.c_str(), retryMs);
        quiet = false;
        close();
        phase = WAITING;
        nextAttempt = now + retryMs;
        wasGreeted = false;
    }

    void attempt(int64_t now)
    {
        int err = 0;
        fd = sync_net::connectStart(ip, port, &err);
        attemptStarted = now;
        if (fd < 0) {
            failed(now, "connect", err);
            return;
        }
        phase = CONNECTING;
    }

    // Sends what the socket takes; false when the connection broke.
    bool flush(int64_t now)
    {
        std::vector<uint8_t> &out = session.output();
        size_t sent = 0;
        while (sent < out.size()) {
            int err = 0;
            const long n = sync_net::sendSome(fd, out.data() + sent, out.size() - sent, &err);
            if (n < 0) {
                drop(now, std::string("sending failed: ") + sync_net::errorText(err));
                return false;
            }
            if (n == 0)
                break;
            sent += static_cast<size_t>(n);
        }
        out.erase(out.begin(), out.begin() + static_cast<long>(sent));
        if (out.size() > kMaxOutput) {
            drop(now, "the editor does not read what the show sends");
            return false;
        }
        return true;
    }

    // Takes in what the editor sent; false when the connection ended. Reads
    // while the update has spent less than its share of time (kWorkUs; the
    // rest waits in the socket), and an update that spent more (a large
    // pass over the keys) is paid back by the next ones reading nothing,
    // so that no stream costs the frames more than that share on average,
    // on a fast machine or a slow build. The keys are applied once the
    // socket is drained, or once as many wait as a quarter of the keys
    // there are: during a flood a frame costs a share of one pass over the
    // keys, not a pass per read.
    bool take(int64_t now)
    {
        const int64_t start = nowUs();
        if (debtUs > 0) {
            debtUs -= kWorkUs;
            if (debtUs > 0)
                return true;
        }
        uint8_t buffer[16384];
        size_t taken = 0;
        bool drained = false;
        while (taken < kReadPerUpdate) {
            int err = 0;
            const long n = sync_net::receiveSome(fd, buffer, sizeof buffer, &err);
            if (n == 0) {
                drained = true;
                break;
            }
            if (n == -2) {
                drop(now, "the editor closed it");
                return false;
            }
            if (n < 0) {
                drop(now, std::string("receiving failed: ") + sync_net::errorText(err));
                return false;
            }
            taken += static_cast<size_t>(n);
            if (!session.receive(buffer, static_cast<size_t>(n))) {
                drop(now, session.why());
                return false;
            }
            if (session.greeted() && !wasGreeted) {
                wasGreeted = true;
                greetedAt = now;
                connections++;
                SYNC_LOG("connected to the sync editor at %s; asking for %d tracks\n", address.c_str(), tracks.count());
            }
            if (nowUs() - start >= kWorkUs)
                break;
        }
        size_t keys = 0;
        for (int i = 0; i < tracks.count(); i++)
            keys += tracks.keys(i).size();
        const size_t enough = std::min(std::max(kKeysAtOnce, keys / 4), size_t(1) << 20);
        if (drained || session.pendingKeys() >= enough)
            session.applyKeys();
        session.deliver();
        const int64_t spent = nowUs() - start;
        if (spent > kWorkUs)
            debtUs += spent - kWorkUs;
        return true;
    }
};

SyncEditor::SyncEditor(SyncTracks &tracks) : s_(new State(tracks)) {}

SyncEditor::~SyncEditor()
{
    s_->close();
    delete s_;
}

int SyncEditor::start(const char *address)
{
    errClear();
    std::string host;
    int port = 0;
    if (SyncParseAddress(address, &host, &port) != 0) {
        SYNC_LOG("not an editor address: \"%s\"\n", address ? address : "");
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    stop();
    uint32_t ip = 0;
    if (sync_net::resolve(host.c_str(), &ip) != 0) {
        SYNC_LOG("the sync editor's host %s is not found\n", host.c_str());
        errSetLastError(ERRSOCKETHOSTNOTFOUND);
        return -1;
    }
    s_->ip = ip;
    s_->port = port;
    s_->address = host + ":" + std::to_string(port);
    s_->phase = State::WAITING;
    s_->nextAttempt = nowMs();
    s_->quiet = false;
    SYNC_LOG("editor mode: the sync editor is looked for at %s\n", s_->address.c_str());
    return 0;
}

void SyncEditor::stop()
{
    if (s_->phase == State::OFF)
        return;
    if (s_->wasGreeted)
        s_->finish(nowMs());
    s_->close();
    s_->phase = State::OFF;
    s_->wasGreeted = false;
    s_->address.clear();
}

void SyncEditor::setSaveDirectory(const char *dir)
{
    s_->saveDir = dir && *dir ? dir : ".";
}

void SyncEditor::setCallbacks(const SyncEditorCallbacks &callbacks)
{
    s_->callbacks = callbacks;
}

void SyncEditor::setRetryInterval(int ms)
{
    s_->retryMs = ms < 1 ? 1 : ms;
}

void SyncEditor::setLastRow(int32_t row)
{
    s_->session.setLastRow(row < 0 ? -1 : row);
}

void SyncEditor::update(int32_t row)
{
    State &s = *s_;
    if (s.phase == State::OFF)
        return;
    const int64_t now = nowMs();
    if (s.phase == State::WAITING && now >= s.nextAttempt)
        s.attempt(now);
    if (s.phase == State::CONNECTING) {
        int err = 0;
        const int r = sync_net::connectPoll(s.fd, &err);
        if (r == sync_net::FAILED) {
            s.failed(now, "connect", err);
        } else if (r == sync_net::DONE) {
            s.phase = State::OPEN;
            s.debtUs = 0;
            s.session.begin();
        } else if (now - s.attemptStarted > kConnectTimeoutMs) {
            s.failed(now, "connect", ETIMEDOUT);
        }
    }
    if (s.phase != State::OPEN)
        return;
    // The row first: one the editor names below is the show's row from the
    // next call on (the callback moves the show there), so it is not sent
    // back with the row this call was given.
    const bool waitForEditor = s.wasGreeted && !s.session.heard() && now - s.greetedAt < kGreetingQuietMs;
    s.session.tick(waitForEditor ? -1 : row);
    if (!s.flush(now) || !s.take(now))
        return;
    s.save(now, false);
    if (!s.session.greeted() && now - s.attemptStarted > kConnectTimeoutMs) {
        s.drop(now, "no greeting from the editor");
        return;
    }
    s.flush(now);
}

bool SyncEditor::connected() const
{
    return s_->phase == State::OPEN && s_->session.greeted();
}

bool SyncEditor::paused() const
{
    return s_->session.paused();
}

const std::string &SyncEditor::address() const
{
    return s_->address;
}

int SyncEditor::connections() const
{
    return s_->connections;
}
