// The show's version: its number, the commit it was built from and the
// build id the linker gave it. (The command line is the host's, Host.h.)
#ifndef QV_DEMO_OPTIONS_H
#define QV_DEMO_OPTIONS_H

#include <string>

// The program's version, the commit it was built from (40 hex digits,
// "-dirty" after them when the sources differed from it; "unknown" without
// git) and the build id the linker gave it (hex; "" when it has none).
extern const char *const OPTIONS_VERSIONTEXT;
extern const char *const OPTIONS_COMMIT;
std::string OPTIONS_BUILDID(void);

#endif
