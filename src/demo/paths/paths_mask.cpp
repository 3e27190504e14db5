// The pixel test of the particle paths over SCREEN, and the lit mask of a
// frame built sixteen pixels at a time with SSE2.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

#include <emmintrin.h>

#include <cstring>

bool KIVULVAN(float X, float Y, float X1, float Y1)
{
    const int32_t i = pixel_at(X, Y, X1, Y1);
    return i < 0 || SCREEN[3 * i] == 0;
}

PATHS_FRAME PATHS_SCREENFRAME(void)
{
    return PATHS_FRAME{SCREEN, 3, 0};
}

static_assert(PATHS_WIDTH * PATHS_HEIGHT % 16 == 0, "lit masks are built sixteen pixels at a time");

bool PATHS_LITMASK(const PATHS_FRAME &FRAME, uint8_t *MASK)
{
    constexpr int32_t pixels = PATHS_WIDTH * PATHS_HEIGHT;
    const uint8_t *src = FRAME.PIXELS;
    if (!src || FRAME.BYTES < 1 || FRAME.BYTES > 4 || FRAME.RED < 0 || FRAME.RED >= FRAME.BYTES) {
        std::memset(MASK, 0, PATHS_MASKBYTES);
        return false;
    }
    // Sixteen pixels a round: their red bytes compared with 0, the results
    // gathered into two mask bytes (pixel i + k at bit k, little end first).
    auto store = [&](int32_t i, int dark) {
        const uint16_t lit = static_cast<uint16_t>(~dark);
        std::memcpy(MASK + i / 8, &lit, 2);
        return lit != 0;
    };
    bool lit = false;
    const __m128i zero = _mm_setzero_si128();
    if (FRAME.BYTES == 4) {
        // The red byte of every 32-bit word is compared with 0 and the four
        // results are narrowed to one byte a pixel.
        const __m128i red = _mm_set1_epi32(0xff << (8 * FRAME.RED));
        for (int32_t i = 0; i < pixels; i += 16) {
            const __m128i *p = reinterpret_cast<const __m128i *>(src + 4 * i);
            const __m128i d0 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 0), red), zero);
            const __m128i d1 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 1), red), zero);
            const __m128i d2 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 2), red), zero);
            const __m128i d3 = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 3), red), zero);
            const __m128i dark = _mm_packs_epi16(_mm_packs_epi32(d0, d1), _mm_packs_epi32(d2, d3));
            lit = store(i, _mm_movemask_epi8(dark)) || lit;
        }
    } else if (FRAME.BYTES == 1) {
        for (int32_t i = 0; i < pixels; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            lit = store(i, _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) || lit;
        }
    } else {
        for (int32_t i = 0; i < pixels; i += 16) {
            int dark = 0;
            for (int32_t k = 0; k < 16; ++k)
                dark |= (src[FRAME.BYTES * (i + k) + FRAME.RED] == 0) << k;
            lit = store(i, dark) || lit;
        }
    }
    return lit;
}
