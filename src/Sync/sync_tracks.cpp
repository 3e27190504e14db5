// Tracks by name, their keys and the value between two keys.
#include "Base.h"
#include "Sync.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// An empty key list for the tracks that do not exist.
const std::vector<SyncKey> kNoKeys;

bool keyIsSound(const SyncKey &key)
{
    return key.row >= 0 && std::isfinite(key.value) && key.interpolation <= SYNC_RAMP;
}

// The first key whose row is greater than ROW.
std::vector<SyncKey>::iterator upperBound(std::vector<SyncKey> &keys, int32_t row)
{
    return std::upper_bound(keys.begin(), keys.end(), row, [](int32_t r, const SyncKey &k) { return r < k.row; });
}

// The value between key A (at or before ROW) and key B (after it), computed
// in double precision as the Rocket clients do, so that a track plays the
// same numbers here as in the editor's other clients.
float between(const SyncKey &a, const SyncKey &b, double row)
{
    double t = (row - a.row) / (static_cast<double>(b.row) - a.row);
    switch (a.interpolation) {
        case SYNC_STEP: return a.value;
        case SYNC_LINEAR: break;
        case SYNC_SMOOTH: t = t * t * (3.0 - 2.0 * t); break;
        case SYNC_RAMP: t = t * t; break;
        default: return a.value;
    }
    return static_cast<float>(a.value + (static_cast<double>(b.value) - a.value) * t);
}

} // namespace

SyncTracks::SyncTracks(const char *prefix) : prefix_(prefix ? prefix : "") {}

SyncTracks::Track *SyncTracks::at(int track)
{
    return track >= 0 && static_cast<size_t>(track) < tracks_.size() ? &tracks_[static_cast<size_t>(track)] : nullptr;
}

const SyncTracks::Track *SyncTracks::at(int track) const
{
    return track >= 0 && static_cast<size_t>(track) < tracks_.size() ? &tracks_[static_cast<size_t>(track)] : nullptr;
}

int SyncTracks::track(const char *name, float defaultValue)
{
    errClear();
    if (!name || !*name || strlen(name) > SYNC_MAXNAME) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    int found = find(name);
    if (found >= 0)
        return found;
    Track made;
    made.name = name;
    made.defaultValue = defaultValue;
    tracks_.push_back(std::move(made));
    const int index = static_cast<int>(tracks_.size() - 1);
    if (readFile(tracks_.back()) != 0) {
        // The track is there all the same, without keys.
        tracks_.back().keys.clear();
    }
    return index;
}

int SyncTracks::find(const char *name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < tracks_.size(); i++)
        if (tracks_[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int SyncTracks::count() const
{
    return static_cast<int>(tracks_.size());
}

const char *SyncTracks::name(int track) const
{
    const Track *t = at(track);
    return t ? t->name.c_str() : nullptr;
}

float SyncTracks::defaultValue(int track) const
{
    const Track *t = at(track);
    return t ? t->defaultValue : 0.0f;
}

float SyncTracks::value(int track, double row) const
{
    const Track *t = at(track);
    if (!t)
        return 0.0f;
    const std::vector<SyncKey> &k = t->keys;
    const size_t n = k.size();
    if (n == 0)
        return t->defaultValue;
    // Also NaN: every comparison with it is false.
    if (!(row >= k[0].row))
        return k[0].value;
    if (row >= k[n - 1].row)
        return k[n - 1].value;
    // Here n >= 2 and k[0].row <= row < k[n-1].row: find i with
    // k[i].row <= row < k[i+1].row, first in the stretch of the last lookup
    // and the one after it, which is where forward playback goes.
    size_t i = t->cursor;
    if (!(i + 1 < n && k[i].row <= row && row < k[i + 1].row)) {
        if (i + 2 < n && k[i + 1].row <= row && row < k[i + 2].row) {
            i++;
        } else {
            auto it =
                std::upper_bound(k.begin(), k.end(), row, [](double r, const SyncKey &key) { return r < key.row; });
            i = static_cast<size_t>(it - k.begin()) - 1;
        }
        t->cursor = i;
    }
    return between(k[i], k[i + 1], row);
}

float SyncTracks::valueAt(int track, double seconds) const
{
    return value(track, row(seconds));
}

int SyncTracks::setRowsPerSecond(double rows)
{
    errClear();
    if (!std::isfinite(rows) || rows <= 0.0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    rateRows_ = rows;
    rateMs_ = 1000.0;
    return 0;
}

int SyncTracks::setRowRate(int32_t rows, int32_t milliseconds)
{
    errClear();
    if (rows <= 0 || milliseconds <= 0) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    rateRows_ = rows;
    rateMs_ = milliseconds;
    return 0;
}

double SyncTracks::rowsPerSecond() const
{
    return rateRows_ * 1000.0 / rateMs_;
}

double SyncTracks::row(double seconds) const
{
    return seconds * rowsPerSecond();
}

double SyncTracks::rowAtMs(int64_t ms) const
{
    // For an integer rate, MS x ROWS is exact (below 2^53) and the one
    // rounded division is monotonic: a millisecond at or past a row's start
    // never reads as the row before.
    return static_cast<double>(ms) * rateRows_ / rateMs_;
}

int32_t SyncTracks::rowOfMs(int64_t ms) const
{
    const double r = std::floor(rowAtMs(ms));
    if (!(r > -2147483648.0))
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

int64_t SyncTracks::rowStartMs(int32_t row) const
{
    // An estimate, then corrected to the first millisecond of the row by the
    // very conversion the show reads its row with.
    int64_t ms = static_cast<int64_t>(std::ceil(static_cast<double>(row) * rateMs_ / rateRows_));
    for (int i = 0; i < 4 && rowOfMs(ms - 1) >= row; i++)
        ms--;
    for (int i = 0; i < 4 && rowOfMs(ms) < row; i++)
        ms++;
    return ms;
}

float SyncTracks::valueAtMs(int track, int64_t ms) const
{
    return value(track, rowAtMs(ms));
}

int SyncTracks::setKey(int track, const SyncKey &key)
{
    errClear();
    Track *t = at(track);
    if (!t || !keyIsSound(key)) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    auto it = upperBound(t->keys, key.row);
    if (it != t->keys.begin() && (it - 1)->row == key.row)
        *(it - 1) = key;
    else if (t->keys.size() >= SYNC_MAXKEYS) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    } else
        t->keys.insert(it, key);
    t->cursor = 0;
    t->revision++;
    return 0;
}

int SyncTracks::changeKeys(int track, const SyncChange *changes, size_t count)
{
    errClear();
    Track *t = at(track);
    bool sound = t && (changes || count == 0);
    bool sets = true; // no removal among them
    for (size_t i = 0; sound && i < count; i++) {
        const SyncChange &c = changes[i];
        sound = (c.remove ? c.key.row >= 0 : keyIsSound(c.key)) && (i == 0 || changes[i - 1].key.row < c.key.row);
        sets = sets && !c.remove;
    }
    if (!sound) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    if (count == 0)
        return 0;
    std::vector<SyncKey> &have = t->keys;
    const size_t room = have.size() < SYNC_MAXKEYS ? SYNC_MAXKEYS - have.size() : 0;
    const int32_t first = changes[0].key.row, last = changes[count - 1].key.row;
    if (sets && (have.empty() || first > have.back().row)) {
        // All after the last key (an editor sending a track): appended.
        for (size_t i = 0; i < count && i < room; i++)
            have.push_back(changes[i].key);
    } else if (sets && last < have.front().row) {
        // All before the first key: one move of the keys there.
        const size_t n = std::min(count, room);
        have.insert(have.begin(), n, SyncKey{});
        for (size_t i = 0; i < n; i++)
            have[i] = changes[count - n + i].key;
    } else {
        // Only the stretch the changes span is rebuilt; the keys before it
        // stay where they are.
        auto lo =
            std::lower_bound(have.begin(), have.end(), first, [](const SyncKey &k, int32_t r) { return k.row < r; });
        const size_t from = static_cast<size_t>(lo - have.begin());
        std::vector<SyncKey> merged;
        merged.reserve(have.size() - from + count);
        size_t i = from, j = 0, size = have.size();
        while (i < have.size() || j < count) {
            if (j == count || (i < have.size() && have[i].row < changes[j].key.row)) {
                merged.push_back(have[i++]);
                continue;
            }
            const SyncChange &c = changes[j++];
            const bool there = i < have.size() && have[i].row == c.key.row;
            if (there)
                i++;
            if (c.remove) {
                if (there)
                    size--;
            } else if (there) {
                merged.push_back(c.key);
            } else if (size < SYNC_MAXKEYS) {
                merged.push_back(c.key);
                size++;
            }
        }
        have.resize(from);
        have.insert(have.end(), merged.begin(), merged.end());
    }
    t->cursor = 0;
    t->revision++;
    return 0;
}

int SyncTracks::deleteKey(int track, int32_t row)
{
    errClear();
    Track *t = at(track);
    if (!t) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    auto it = upperBound(t->keys, row);
    if (it != t->keys.begin() && (it - 1)->row == row) {
        t->keys.erase(it - 1);
        t->revision++;
    }
    t->cursor = 0;
    return 0;
}

int SyncTracks::clearKeys(int track)
{
    errClear();
    Track *t = at(track);
    if (!t) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    t->keys.clear();
    t->cursor = 0;
    t->revision++;
    return 0;
}

const std::vector<SyncKey> &SyncTracks::keys(int track) const
{
    const Track *t = at(track);
    return t ? t->keys : kNoKeys;
}
