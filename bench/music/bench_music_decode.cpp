// Decodes a whole song the way the show does at start-up (Vorbis_Open,
// Vorbis_ReadAll) and prints the time it took. Without an argument it makes
// a 185-second stereo song at 44100 Hz first (a sweep with some noise, so the
// encoder spends bits like on music).
#include "Music.h"
#include "ogg_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    std::string path;
    bool made = false;
    if (argc > 1) {
        path = argv[1];
    } else {
        const int rate = 44100, channels = 2;
        std::vector<int16_t> pcm = oggtest::sweep(185.0, channels, rate);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-3000, 3000);
        for (int16_t &s : pcm)
            s = static_cast<int16_t>(s + noise(rng));
        auto t0 = std::chrono::steady_clock::now();
        std::vector<uint8_t> ogg = oggtest::encode(pcm, channels, rate, 0.5f);
        auto t1 = std::chrono::steady_clock::now();
        char tmpl[] = "/tmp/bench_musicXXXXXX.ogg";
        int fd = mkstemps(tmpl, 4);
        if (fd < 0 || ogg.empty()) {
            fprintf(stderr, "cannot make the test song\n");
            return 1;
        }
        close(fd);
        path = tmpl;
        made = true;
        if (!oggtest::writeFile(path, ogg)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        printf("made a 185 s song: %zu bytes of Ogg Vorbis (%.1f kbit/s), encoded in %.2f s\n", ogg.size(),
               ogg.size() * 8 / 185.0 / 1000, std::chrono::duration<double>(t1 - t0).count());
    }

    double best = 1e9;
    int32_t size = 0;
    for (int run = 0; run < 3; run++) {
        auto t0 = std::chrono::steady_clock::now();
        Vorbis_t *v = Vorbis_Open(path.c_str());
        if (!v) {
            fprintf(stderr, "cannot open %s (error %d)\n", path.c_str(), errGetLastError());
            return 1;
        }
        void *pcm = Vorbis_ReadAll(v);
        auto t1 = std::chrono::steady_clock::now();
        if (!pcm) {
            fprintf(stderr, "cannot decode %s (error %d)\n", path.c_str(), errGetLastError());
            return 1;
        }
        size = v->size;
        SYS_MemFree(pcm);
        Vorbis_Close(v);
        double s = std::chrono::duration<double>(t1 - t0).count();
        printf("run %d: open and decode %.3f s\n", run + 1, s);
        if (s < best)
            best = s;
    }
    printf("decode of %s: %d bytes of PCM (%.1f s of 44100 Hz stereo) in %.3f s (best of 3)\n", path.c_str(), size,
           size / 176400.0, best);
    if (made)
        unlink(path.c_str());
    return 0;
}
