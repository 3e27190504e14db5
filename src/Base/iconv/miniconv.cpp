// ISO 8859 text to big-endian UCS-2 or UCS-4, one unit per input byte, for
// the font renderer. The tables are generated from the system's iconv.
#include "miniconv.h"

#include "base_core.h"

// Picks a converter by source part and target, then turns each input byte into one big-endian unit
// through that converter's table. Each mapping has a UCS-2 row and a UCS-4 row that share it.
// SYS_IConvToUCS scans the rows up to the null name, checks the arguments and the room, and writes
// only when the whole result fits.
const miniconv_t miniconv_list[] = {
    {"ISO88591 to UCS2", 1, ICONV_UCS2, 2, miniconv_iso8859_1},
    {"ISO88592 to UCS2", 2, ICONV_UCS2, 2, miniconv_iso8859_2},
    {"ISO88594 to UCS2", 4, ICONV_UCS2, 2, miniconv_iso8859_4},
    {"ISO88595 to UCS2", 5, ICONV_UCS2, 2, miniconv_iso8859_5},
    {"ISO88599 to UCS2", 9, ICONV_UCS2, 2, miniconv_iso8859_9},
    {"ISO885910 to UCS2", 10, ICONV_UCS2, 2, miniconv_iso8859_10},
    {"ISO885913 to UCS2", 13, ICONV_UCS2, 2, miniconv_iso8859_13},
    {"ISO885914 to UCS2", 14, ICONV_UCS2, 2, miniconv_iso8859_14},
    {"ISO885915 to UCS2", 15, ICONV_UCS2, 2, miniconv_iso8859_15},
    {"ISO88591 to UCS4", 1, ICONV_UCS4, 4, miniconv_iso8859_1},
    {"ISO88592 to UCS4", 2, ICONV_UCS4, 4, miniconv_iso8859_2},
    {"ISO88594 to UCS4", 4, ICONV_UCS4, 4, miniconv_iso8859_4},
    {"ISO88595 to UCS4", 5, ICONV_UCS4, 4, miniconv_iso8859_5},
    {"ISO88599 to UCS4", 9, ICONV_UCS4, 4, miniconv_iso8859_9},
    {"ISO885910 to UCS4", 10, ICONV_UCS4, 4, miniconv_iso8859_10},
    {"ISO885913 to UCS4", 13, ICONV_UCS4, 4, miniconv_iso8859_13},
    {"ISO885914 to UCS4", 14, ICONV_UCS4, 4, miniconv_iso8859_14},
    {"ISO885915 to UCS4", 15, ICONV_UCS4, 4, miniconv_iso8859_15},
    {nullptr, 0, 0, 0, nullptr},
};

// On entry *outsize must hold the room in out; on success it holds the bytes written. An insize of
// 0 is accepted with null in and out.
int SYS_IConvToUCS(int from, int to, const unsigned char *in, int insize, unsigned char *out, int *outsize)
{
    errClear();
    const miniconv_t *cv = nullptr;
    for (const miniconv_t *c = miniconv_list; c->name; c++) {
        if (c->from == from && c->to == to) {
            cv = c;
            break;
        }
    }
    if (!cv) {
        errSetLastError(ERRNOHANDLER);
        return -1;
    }
    if (!outsize || insize < 0 || (insize > 0 && (!in || !out))) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    // Widened before multiplying, since a large insize times 4 does not fit an int. Three bytes to
    // UCS-4 need 12; with *outsize at 10 nothing is written and *outsize becomes 12.
    long long need = static_cast<long long>(insize) * cv->unit;
    if (need > *outsize) {
        // Never write past the caller's buffer: report the room needed instead.
        *outsize = need > 0x7fffffff ? 0x7fffffff : static_cast<int>(need);
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    unsigned char *o = out;
    for (int i = 0; i < insize; i++) {
        // Table entries are 16 bits wide, so a UCS-4 unit starts with two zero bytes: 0x20AC gives
        // 00 00 20 AC, or 20 AC in UCS-2.
        uint32_t u = cv->table[in[i]];
        if (cv->unit == 4) {
            *o++ = static_cast<unsigned char>(u >> 24);
            *o++ = static_cast<unsigned char>(u >> 16);
        }
        *o++ = static_cast<unsigned char>(u >> 8);
        *o++ = static_cast<unsigned char>(u);
    }
    *outsize = static_cast<int>(need);
    return 0;
}
