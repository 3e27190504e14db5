// The RAND table of random vectors, from the paths' generator.
#include "demo/paths/paths.h"
#include "demo/paths/paths_local.h"

void PATHS_FILLRAND(void)
{
    PATHS_RNG rng;
    rng.SEED(PATHS_SEED, 0);
    for (int32_t i = 0; i < PATHS_RANDS; ++i) {
        RAND[i].X = static_cast<float>(rng.RANDOM(2000)) / 1000.0f - 1.0f;
        RAND[i].Y = static_cast<float>(rng.RANDOM(2000)) / 1000.0f - 1.0f;
        RAND[i].Z = static_cast<float>(rng.RANDOM(2000)) / 1000.0f - 1.0f;
        RAND[i].P = 0.0f;
    }
}
