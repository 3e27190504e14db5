// The record of the parts' start states: its bytes and their reading; see
// paths_record.h for the layout. The files are paths_record_posix.cpp's.
#include "demo/paths/paths_record.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'D', 'M', 'P', 'A', 'T', 'H', 'S', 0x1a};
constexpr size_t kHeader = 32;                                          // up to the key
constexpr size_t kStartBytes = static_cast<size_t>(PATHS_STREAMS) * 16; // one part's start
// The parts a record may hold: 2..6 (part 1 starts from the seed).
constexpr uint32_t kStoredParts = PATHS_ALLPARTS & ~PATHS_PARTBIT(1);

void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
uint32_t get32(const std::string &in, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}
uint64_t get64(const std::string &in, size_t at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}
int count_parts(uint32_t parts)
{
    int n = 0;
    for (; parts; parts &= parts - 1)
        ++n;
    return n;
}

} // namespace

const char *PATHS_RECORDSTATENAME(PATHS_RECORDSTATE STATE)
{
    switch (STATE) {
        case PATHS_RECORD_READ: return "read";
        case PATHS_RECORD_MISSING: return "missing";
        case PATHS_RECORD_FOREIGN: return "foreign";
        case PATHS_RECORD_DAMAGED: return "damaged";
    }
    return "damaged";
}

std::string PATHS_RECORDBYTES(const std::string &KEY, int32_t PARTICLES, const PATHS_CHAIN &CHAIN)
{
    const uint32_t parts = CHAIN.KNOWN & kStoredParts;
    std::string out(kMagic, sizeof kMagic);
    put32(out, PATHS_RECORDVERSION);
    put32(out, static_cast<uint32_t>(PARTICLES));
    put32(out, PATHS_STREAMS);
    put32(out, PATHS_PARTS);
    put32(out, parts);
    put32(out, static_cast<uint32_t>(KEY.size()));
    out += KEY;
    for (int32_t part = 2; part <= PATHS_PARTS; ++part) {
        if (!(parts & PATHS_PARTBIT(part)))
            continue;
        for (const PATHS_RNG &s : CHAIN.STARTS[part - 1]) {
            put64(out, s.state);
            put64(out, s.inc);
        }
    }
    put64(out, PATHS_HASH(out.data(), out.size()));
    return out;
}

PATHS_RECORDSTATE PATHS_RECORDPARSE(const std::string &BYTES, const std::string &KEY, int32_t PARTICLES,
                                    PATHS_CHAIN *CHAIN)
{
    const std::string &in = BYTES;
    if (in.size() < kHeader + 8 || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
        return PATHS_RECORD_DAMAGED;
    // The check sum first: nothing of a record whose bytes changed is looked at.
    if (get64(in, in.size() - 8) != PATHS_HASH(in.data(), in.size() - 8))
        return PATHS_RECORD_DAMAGED;
    const uint32_t parts = get32(in, 24);
    const uint64_t keyBytes = get32(in, 28);
    if ((parts & ~kStoredParts) != 0 || keyBytes > in.size())
        return PATHS_RECORD_DAMAGED;
    // A record of another layout says nothing about this one's.
    if (get32(in, 8) != PATHS_RECORDVERSION || get32(in, 16) != static_cast<uint32_t>(PATHS_STREAMS) ||
        get32(in, 20) != static_cast<uint32_t>(PATHS_PARTS))
        return PATHS_RECORD_FOREIGN;
    if (in.size() != kHeader + keyBytes + count_parts(parts) * kStartBytes + 8)
        return PATHS_RECORD_DAMAGED;
    if (get32(in, 12) != static_cast<uint32_t>(PARTICLES) || in.compare(kHeader, keyBytes, KEY) != 0 ||
        keyBytes != KEY.size())
        return PATHS_RECORD_FOREIGN;
    // Every increment of the generator is odd: an even one is no state of it.
    size_t at = kHeader + keyBytes;
    for (size_t i = 0; i < static_cast<size_t>(count_parts(parts)) * PATHS_STREAMS; ++i)
        if ((get64(in, at + 16 * i + 8) & 1) == 0)
            return PATHS_RECORD_DAMAGED;
    for (int32_t part = 2; part <= PATHS_PARTS; ++part) {
        if (!(parts & PATHS_PARTBIT(part)))
            continue;
        for (PATHS_RNG &s : CHAIN->STARTS[part - 1]) {
            s.state = get64(in, at);
            s.inc = get64(in, at + 8);
            at += 16;
        }
    }
    CHAIN->KNOWN |= parts;
    return PATHS_RECORD_READ;
}

std::string PATHS_RECORDFILE(const std::string &DIR, const std::string &KEY)
{
    char name[40];
    std::snprintf(name, sizeof name, "paths-%016llx.rec",
                  static_cast<unsigned long long>(PATHS_HASH(KEY.data(), KEY.size())));
    return DIR + "/" + name;
}
