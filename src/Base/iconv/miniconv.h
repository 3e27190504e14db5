// Table-driven ISO 8859 to UCS conversion (internal to the core library).
#ifndef QV_MINICONV_H
#define QV_MINICONV_H

#include <cstdint>

// One converter: its name, source part, target (30 UCS-2, 31 UCS-4), unit
// size in bytes and the 256-entry mapping table.
struct miniconv_t {
    const char *name;
    int from;
    int to;
    int unit;
    const uint16_t *table;
};

// The converters, UCS-2 first; ends with a row whose name is null.
extern const miniconv_t miniconv_list[];

extern const uint16_t miniconv_iso8859_1[256], miniconv_iso8859_2[256], miniconv_iso8859_4[256],
    miniconv_iso8859_5[256], miniconv_iso8859_9[256], miniconv_iso8859_10[256], miniconv_iso8859_13[256],
    miniconv_iso8859_14[256], miniconv_iso8859_15[256];

#endif
