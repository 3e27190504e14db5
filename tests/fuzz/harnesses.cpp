#include "harnesses.h"

#include "fuzz_common.h"

QV_FUZZ_TARGET(fuzzPack);
QV_FUZZ_TARGET(fuzzImage);
QV_FUZZ_TARGET(fuzzXml);
QV_FUZZ_TARGET(fuzzConfig);
QV_FUZZ_TARGET(fuzzIfe);
QV_FUZZ_TARGET(fuzzSync);
QV_FUZZ_TARGET(fuzzVorbis);
QV_FUZZ_TARGET(fuzzWidgets);
QV_FUZZ_TARGET(fuzzSyncEditor);
QV_FUZZ_TARGET(fuzzSyncTrack);

namespace qvfuzz {

const std::vector<Harness> &harnesses()
{
    static const std::vector<Harness> all = {
        {"pack", fuzzPack},           {"image", fuzzImage},     {"xml", fuzzXml},
        {"config", fuzzConfig},       {"ife", fuzzIfe},         {"sync", fuzzSync},
        {"vorbis", fuzzVorbis},       {"widgets", fuzzWidgets}, {"synceditor", fuzzSyncEditor},
        {"synctrack", fuzzSyncTrack},
    };
    return all;
}

const Harness *findHarness(const std::string &name)
{
    for (const Harness &h : harnesses())
        if (name == h.name)
            return &h;
    return nullptr;
}

} // namespace qvfuzz
