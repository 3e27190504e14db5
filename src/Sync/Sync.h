// Sync: numbers of a show animated by named tracks of keys, which a show
// maker edits while the show plays in a GNU Rocket sync editor, and which the
// show then plays back from the track files the editor had it save.
//
// Two libraries, one header:
//  - quorvane::Sync, the player: tracks, keys, the four interpolations and
//    the track files (read through the file layer, so from a pack archive or
//    a mapped directory; written to a directory on disk). It holds no socket
//    code: a show that only plays its tracks links nothing of the network.
//  - quorvane::SyncEditor: SyncEditor below, the client side of the Rocket
//    protocol over a non-blocking TCP socket. Links quorvane::Sync.
//
// A track is found by its name and holds keys sorted by row. Its value at a
// fractional row is that of the key at or before the row, moved towards the
// next key by the first key's interpolation; before the first key it is the
// first key's value, from the last key on the last key's value. A track with
// no keys has its default value (0 unless the show gives one), exactly.
// Rows turn into seconds through the rows per second the show sets.
//
// Everything here runs on one thread (the show's); calls clear the last
// error on entry and report failures through it (-1 results). Log lines
// carry the tag "[sync]".
#ifndef QV_SYNC_H
#define QV_SYNC_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// How a key's value moves towards the next key's (the byte in the protocol
// and the track files).
enum SyncInterpolation : uint8_t {
    SYNC_STEP = 0,   // stays until the next key
    SYNC_LINEAR = 1, // straight line
    SYNC_SMOOTH = 2, // smoothstep: 3t^2 - 2t^3
    SYNC_RAMP = 3,   // t^2
};

// One key: from ROW on the track has VALUE, moving towards the next key's
// value by INTERPOLATION.
struct SyncKey {
    int32_t row;           // 0 and up
    float value;           // finite
    uint8_t interpolation; // a SyncInterpolation
};

// One change of a track's keys (SyncTracks::changeKeys): KEY set at
// KEY.row, or with REMOVE the key at KEY.row removed (its value and
// interpolation then unused).
struct SyncChange {
    SyncKey key;
    bool remove;
};

// The largest number of keys one track holds (and its file may claim).
constexpr size_t SYNC_MAXKEYS = size_t(1) << 20;
// The longest track name in bytes.
constexpr size_t SYNC_MAXNAME = 255;

// Track files: the count of keys as an unsigned 32-bit number, then for each
// key, by ascending row, the row (signed 32 bits), the value (IEEE 754
// single) and the interpolation (one byte): 4 + 9 x keys bytes, numbers
// little-endian, no padding. The layout of GNU Rocket's ".track" files on
// the machines it runs on, so files from other Rocket clients play here and
// ours there.
//
// Decodes a whole track file into KEYS (replaced). 0; or -1 with
// ERRDATACORRUPTED when the bytes are no track file (a size that is not
// 4 + 9 x count, more than SYNC_MAXKEYS keys, rows not ascending or
// negative, a value that is not finite, an unknown interpolation): *WHY (may
// be null) then says which, and KEYS is left empty.
int SyncDecodeTrack(const void *data, size_t size, std::vector<SyncKey> *keys, const char **why);
// The bytes of the track file of COUNT keys.
std::vector<uint8_t> SyncEncodeTrack(const SyncKey *keys, size_t count);

// A set of named tracks: the sync device of a show.
class SyncTracks {
public:
    // The files of the tracks are named PREFIX + "_" + the track's name +
    // ".track", with every byte of the name other than A-Z, a-z, 0-9, "."
    // and "_" written as "-" and two upper-case hexadecimal digits (a
    // track "glow:strength" of the prefix "sync" is "sync_glow-3Astrength.track").
    explicit SyncTracks(const char *prefix = "sync");
    SyncTracks(const SyncTracks &) = delete;
    SyncTracks &operator=(const SyncTracks &) = delete;

    // The index of the track NAME, made on first use with DEFAULTVALUE as its
    // value while it has no keys (a later call with another default does
    // not change it). A new track's file is read at once (see reload); a
    // missing file leaves it without keys, a damaged one too, with a log
    // line and ERRDATACORRUPTED left as the last error (the index is still
    // returned). -1 with ERRWRONGPARAMETER for a null or empty name or one
    // longer than SYNC_MAXNAME bytes.
    int track(const char *name, float defaultValue = 0.0f);
    // The index of the track NAME, or -1 (no error code) when there is none.
    int find(const char *name) const;
    // Number of tracks; they are numbered 0.. in the order they were made.
    int count() const;
    // The track's name, or null for an index out of range.
    const char *name(int track) const;
    // The track's default value (0 for an index out of range).
    float defaultValue(int track) const;

    // The track's value at ROW (fractional; before 0, past the end and NaN
    // are fine). An index out of range gives 0. Looking up the key costs
    // O(1) while the rows asked for move forward through the track (or stay
    // in one stretch between two keys), O(log keys) after a jump.
    float value(int track, double row) const;
    // The value at SECONDS of show time: value(track, row(seconds)).
    float valueAt(int track, double seconds) const;
    // Rows per second of show time (default 8). -1 with ERRWRONGPARAMETER
    // for a rate that is not finite and greater than 0 (the rate stays).
    int setRowsPerSecond(double rows);
    double rowsPerSecond() const;
    // SECONDS of show time as a fractional row.
    double row(double seconds) const;
    // Rows per second as the exact ratio ROWS rows per MILLISECONDS ms (both
    // greater than 0): the conversions below are then exact, so that the
    // first millisecond of a row is of that row and of no other. -1 with
    // ERRWRONGPARAMETER otherwise (the rate stays).
    int setRowRate(int32_t rows, int32_t milliseconds);
    // MS of show time as a fractional row, never below the row whose start
    // MS is (rowStartMs(r) gives a row of at least r).
    double rowAtMs(int64_t ms) const;
    // The row MS of show time is in (floor of rowAtMs), clamped to int32.
    int32_t rowOfMs(int64_t ms) const;
    // The first millisecond whose row is ROW: rowOfMs(rowStartMs(r)) == r
    // for every row of the rate's precision (no overflow for any int32).
    int64_t rowStartMs(int32_t row) const;
    // The value at MS of show time: value(track, rowAtMs(ms)).
    float valueAtMs(int track, int64_t ms) const;

    // Sets the key at KEY.row (replacing one there). -1 with
    // ERRWRONGPARAMETER for a track out of range, a negative row, a value
    // that is not finite or an unknown interpolation (nothing changes).
    int setKey(int track, const SyncKey &key);
    // Applies COUNT changes at once, sorted by strictly ascending row: each
    // sets its key (replacing one at its row) or, with REMOVE, removes the
    // key at its row. Linear in the track's keys and the count however the
    // rows fall: a stream of keys at descending rows, or of keys set and
    // removed amid many, costs no more than one at ascending rows. New keys
    // past SYNC_MAXKEYS on the track are not taken. -1 with
    // ERRWRONGPARAMETER for a track out of range, an unsound key or rows out
    // of order (nothing changes).
    int changeKeys(int track, const SyncChange *changes, size_t count);
    // Removes the key at ROW; 0 also when there is none there. -1 with
    // ERRWRONGPARAMETER for a track out of range.
    int deleteKey(int track, int32_t row);
    // Removes every key of the track (-1 with ERRWRONGPARAMETER out of range).
    int clearKeys(int track);
    // The track's keys by ascending row (empty for an index out of range).
    const std::vector<SyncKey> &keys(int track) const;

    // Track files are read from the directory DIR on disk alone (a path;
    // null or "" for the file layer, as below): a show with its data in a
    // directory reads its tracks there and not a stale file elsewhere.
    void setDirectory(const char *dir);
    const std::string &directory() const;

    // The track's file name (empty for an index out of range).
    std::string fileName(int track) const;
    // The track whose file name is NAME, or -1 (no error code): for a file
    // watcher that reports changed files by name.
    int findFile(const char *name) const;
    // Reads the track's file again through the file layer (a file on disk
    // first, then mapped directories, then pack archives), or from the
    // directory of setDirectory. 0 when it was read, or is missing (the
    // track then has no keys), or holds the very bytes this set last saved
    // there (a watcher reporting the set's own save: the keys stay, since
    // keys set after the save are newer than the file); -1 with
    // ERRDATACORRUPTED and a log line when it is damaged (the keys stay as
    // they were), ERRFILEREADERROR when it cannot be read (a file that is
    // there but cannot be opened also reaches the program's error callback,
    // as every failed SYS_FileOpen does), ERRWRONGPARAMETER for a track out
    // of range. A missing file is asked for with SYS_FileExist first, so it
    // never reaches the callback.
    int reload(int track);
    // Writes every track's file into the directory DIR (made when missing),
    // each through a temporary file renamed into place, so that a reader
    // never sees half a file. Files on disk, not through the file layer. 0;
    // or -1 with ERRWRONGPARAMETER (null DIR), ERRFILECREATIONERROR (the
    // directory or a file cannot be made) or ERRFILEWRITEERROR, with a log
    // line; the tracks before the failing one are written. Each file is
    // made under a fresh name of its own in DIR (never through a link
    // someone placed there) and then renamed over the track's file.
    int save(const char *dir) const;
    // As save, but writes only the tracks changed since this set last wrote
    // them into DIR (and those whose file is not there): the count written,
    // or -1 as save.
    int saveChanged(const char *dir) const;

private:
    struct Track {
        std::string name;
        float defaultValue;
        std::vector<SyncKey> keys;
        mutable size_t cursor = 0; // the key of the last lookup's stretch
        uint64_t revision = 0;     // counts the changes of the keys
        // What this set last wrote of the track: where, at which revision,
        // and the bytes' size and hash.
        mutable std::string savedDir;
        mutable uint64_t savedRevision = 0;
        mutable size_t savedSize = 0;
        mutable uint64_t savedHash = 0;
        mutable bool saved = false;
    };
    Track *at(int track);
    const Track *at(int track) const;
    int readFile(Track &t);
    int writeFiles(const char *dir, bool changedOnly) const;

    std::string prefix_;
    std::string dir_;
    std::vector<Track> tracks_;
    // The rate as ROWS rows per MS milliseconds.
    double rateRows_ = 8.0;
    double rateMs_ = 1000.0;
};

// What the editor tells the show, besides the keys.
struct SyncEditorCallbacks {
    // The editor paused (PAUSED true) or resumed playing.
    void (*pause)(void *user, bool paused) = nullptr;
    // The editor moved its cursor to ROW: the show goes there.
    void (*setRow)(void *user, int32_t row) = nullptr;
    void *user = nullptr;
};

// The default address of the editor.
#define SYNC_DEFAULT_HOST "127.0.0.1"
#define SYNC_DEFAULT_PORT 1338

// Reads an editor address "HOST:PORT", "HOST" or ":PORT" (null or empty:
// the default); HOST is a name or a dotted IPv4 address, PORT 1..65535.
// 0; or -1 with ERRWRONGPARAMETER (nothing is written).
int SyncParseAddress(const char *text, std::string *host, int *port);

// The client of a GNU Rocket sync editor (quorvane::SyncEditor): it connects
// to the editor (it never listens), asks for every track of TRACKS by name,
// applies the keys the editor sets and deletes, follows the editor's row and
// pause, tells the editor the show's row, and saves the tracks when the
// editor says so. Serviced by update() once a frame; no call waits for the
// network. Without an editor, or when it goes away or sends something
// malformed, the show goes on with the keys it has, and update() tries again
// every second. Failed attempts are logged once per run of them: a refused
// connection, and one the editor closes or leaves without a greeting (an
// editor that serves another show already).
class SyncEditor {
public:
    // TRACKS must outlive the client. Saved tracks go to the directory "."
    // until setSaveDirectory.
    explicit SyncEditor(SyncTracks &tracks);
    ~SyncEditor();
    SyncEditor(const SyncEditor &) = delete;
    SyncEditor &operator=(const SyncEditor &) = delete;

    // Turns the client on for the editor at ADDRESS (see SyncParseAddress).
    // The name is resolved here, once (the only step that may wait on the
    // network: give a dotted address to avoid it); the first connection
    // attempt is made by the next update(). -1 with ERRWRONGPARAMETER for a
    // malformed address, ERRSOCKETHOSTNOTFOUND when the name does not
    // resolve (the client stays off).
    int start(const char *address = nullptr);
    // Closes the connection and turns the client off: a save asked for is
    // written, and a pause the editor holds is released (the callback runs).
    void stop();
    // The directory SAVE_TRACKS writes the track files into.
    void setSaveDirectory(const char *dir);
    void setCallbacks(const SyncEditorCallbacks &callbacks);
    // Milliseconds between connection attempts (default 1000, at least 1).
    void setRetryInterval(int ms);
    // The show's last row: a row the editor names past it is taken as it
    // (an editor's cursor past the end holds the show at its end). Negative:
    // no limit (the default).
    void setLastRow(int32_t row);

    // Services the connection once: starts a connection attempt when one is
    // due, asks for tracks made since the last call, tells the editor ROW
    // (the show's current row) when it differs from the last row either side
    // named, and takes in what the editor sent and applies it (callbacks run
    // from here: the show goes to a row the editor names, and gives it to
    // the next call; once a call at most, with the last row and pause the
    // editor named). As the editor's own clients do, the row goes out only
    // while the editor plays, and not in the first moments after the
    // greeting until the editor has named its row or pause (an editor names
    // them as it takes a client). Reads at most 128 KiB per call and spends
    // about 1 ms on what came, on average over the calls (the rest waits in
    // the socket), so that a flood of keys is spread over frames.
    // SAVE_TRACKS is coalesced: the changed tracks are written at once, then
    // at most 4 times a second while the editor asks for more. When the
    // connection ends while the editor had the show paused, the pause
    // callback releases it.
    void update(int32_t row);

    // True once the editor has answered the greeting, until the connection ends.
    bool connected() const;
    // The editor's last pause state (false until it sends one).
    bool paused() const;
    // "HOST:PORT" as resolved by start ("" while off).
    const std::string &address() const;
    // Connections made so far (greetings answered).
    int connections() const;

private:
    struct State;
    State *s_;
};

#endif
