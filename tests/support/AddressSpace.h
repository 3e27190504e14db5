// Memory checks for readers: a death-test child limits its own address space
// to what it uses already plus a small margin, then reads a file whose header
// claims far more than the file holds. A reader that allocates for the claim
// fails there (with a code or a message of its own about memory); one that
// refuses the claim first does not notice the limit.
//
// AddressSanitizer reserves terabytes of address space up front, so such a
// limit cannot work in the sanitizer build: QV_UNDER_ASAN lets those tests
// skip there.
#ifndef QV_TEST_ADDRESS_SPACE_H
#define QV_TEST_ADDRESS_SPACE_H

#include <stdio.h>
#include <sys/resource.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_UNDER_ASAN 1
#endif
#endif

namespace qvtest {

// This process's virtual size in bytes (VmSize of /proc/self/status), 0 when
// it cannot be read.
inline size_t VirtualSize()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmSize: %lu kB", &kb) == 1)
            break;
    fclose(f);
    return static_cast<size_t>(kb) << 10;
}

// Limits the address space to the present virtual size plus MARGIN bytes.
// False when the size is unknown or the limit cannot be set.
inline bool LimitAddressSpace(size_t margin)
{
    const size_t now = VirtualSize();
    if (now == 0)
        return false;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0)
        return false;
    rl.rlim_cur = static_cast<rlim_t>(now + margin);
    return setrlimit(RLIMIT_AS, &rl) == 0;
}

} // namespace qvtest

#endif
