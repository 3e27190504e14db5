// The data pack's identity, and the record of the parts' start states as the
// show uses it: what it is made for, which parts a run steps, and when it is
// written again; see show_local.h and demo/paths/paths_record.h.
#include "demo/show/show.h"
#include "demo/show/show_local.h"

#include "demo/options/options.h"
#include "demo/paths/paths_record.h"

#include "Base.h"
#include "WM.h"
#include "GLTable.h"

#include <cstdio>
#include <fstream>
#include <vector>

std::string SHOW_PACKFILE(void)
{
    return HOST_PACKFILE(SHOW_DESCRIPTION());
}

std::string SHOW_PACKHASH(const std::string &PACK)
{
    return HOST_FILEHASH(PACK);
}

// A GL string of the current context ("" without one).
static std::string gl_string(GLenum name)
{
    const GLubyte *s = glGetString ? glGetString(name) : nullptr;
    return s ? reinterpret_cast<const char *>(s) : "";
}

std::string SHOW_RECORDKEY(const std::string &PACKHASH, int32_t TQ)
{
    return std::string("driftmarrow particle paths\n") + "version " + OPTIONS_VERSIONTEXT + "\ncommit " +
           OPTIONS_COMMIT + "\nbuild " + OPTIONS_BUILDID() + "\npack " + PACKHASH + "\nvendor " + gl_string(GL_VENDOR) +
           "\nrenderer " + gl_string(GL_RENDERER) + "\nglversion " + gl_string(GL_VERSION) + "\ntq " +
           std::to_string(TQ) + "\n";
}

// "1 2 5" of a set of parts, "none" of an empty one.
static std::string parts_text(uint32_t parts)
{
    std::string t;
    for (int32_t p = 1; p <= PATHS_PARTS; ++p)
        if (parts & PATHS_PARTBIT(p))
            t += (t.empty() ? "" : " ") + std::to_string(p);
    return t.empty() ? "none" : t;
}

void SHOW_PLANPATHS(SHOW_PATHSPLAN *PLAN)
{
    PATHS_CHAINSEED(&PLAN->CHAIN);
    PLAN->RECORDED = 0;
    PLAN->DIR.clear();
    // Without the pack's bytes the pictures' data cannot be named: no record.
    // Nor for a data directory, whose pictures may differ from the pack's.
    const std::string hash = SHOW_OPENED.DATA.empty() ? SHOW_PACKHASH(SHOW_PACKFILE()) : std::string();
    if (!hash.empty()) {
        PLAN->DIR = PATHS_RECORDDIR();
        PLAN->KEY = SHOW_RECORDKEY(hash, CFG_TQ);
        const PATHS_RECORDSTATE state = PATHS_RECORDLOAD(PLAN->DIR, PLAN->KEY, PATHS_PARTICLES, &PLAN->CHAIN);
        if (state == PATHS_RECORD_READ)
            PLAN->RECORDED = PLAN->CHAIN.KNOWN & ~PATHS_PARTBIT(1);
        LOG("[demo] paths record " + PATHS_RECORDFILE(PLAN->DIR, PLAN->KEY) + ": " + PATHS_RECORDSTATENAME(state) +
            ", starts of parts " + parts_text(PLAN->CHAIN.KNOWN));
    } else {
        LOG(SHOW_OPENED.DATA.empty() ? "[demo] paths record: the data pack cannot be read, none is used"
                                     : "[demo] paths record: the show reads a data directory, none is used");
    }
    PLAN->STEPPED = PATHS_PLAN(SHOW_OPENED.PARTS, PLAN->CHAIN.KNOWN);
    LOG("[demo] paths of parts " + parts_text(SHOW_OPENED.PARTS) + ", parts stepped " + parts_text(PLAN->STEPPED));
}

void SHOW_KEEPPATHS(const SHOW_PATHSPLAN &PLAN, uint32_t DIFFERED)
{
    const uint32_t learnt = PLAN.CHAIN.KNOWN & ~PATHS_PARTBIT(1) & ~PLAN.RECORDED;
    if (PLAN.DIR.empty() || (learnt == 0 && DIFFERED == 0))
        return;
    if (DIFFERED)
        LOG("[demo] paths record: the starts of parts " + parts_text(DIFFERED) +
            " differ from what this run computed; written again");
    std::string error;
    if (PATHS_RECORDSAVE(PLAN.DIR, PLAN.KEY, PATHS_PARTICLES, PLAN.CHAIN, &error))
        LOG("[demo] paths record written: starts of parts " + parts_text(PLAN.CHAIN.KNOWN));
    else
        LOG("[demo] paths record not written: " + error);
}
