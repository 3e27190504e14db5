// The program's version, commit and build id; see options.h.
#include "demo/options/options.h"

#include "demo_commit.h" // written at build time (commit.cmake)

#include <link.h>

#include <cstdio>
#include <cstring>

const char *const OPTIONS_VERSIONTEXT = DEMO_VERSION_TEXT;
const char *const OPTIONS_COMMIT = DEMO_COMMIT_TEXT;

namespace {

// The GNU build id note of the program itself (the first object the loader
// lists), as hex.
int note_of(struct dl_phdr_info *info, size_t, void *data)
{
    std::string *out = static_cast<std::string *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const char *p = reinterpret_cast<const char *>(info->dlpi_addr + ph.p_vaddr);
        const char *end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) n;
            std::memcpy(&n, p, sizeof n);
            const char *name = p + sizeof n;
            const char *desc = name + ((n.n_namesz + 3) & ~3u);
            if (desc + n.n_descsz > end)
                break;
            if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                char hex[3];
                for (ElfW(Word) k = 0; k < n.n_descsz; ++k) {
                    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(desc[k]));
                    *out += hex;
                }
                return 1;
            }
            p = desc + ((n.n_descsz + 3) & ~3u);
        }
    }
    return 1; // only the program itself is looked at
}

} // namespace

std::string OPTIONS_BUILDID(void)
{
    std::string id;
    dl_iterate_phdr(note_of, &id);
    return id;
}
