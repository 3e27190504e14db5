// The program; see app.h.
#include "demo/app/app.h"

#include "demo/show/show.h"

#include "Host.h"

int DEMO_MAIN(int ARGC, char **ARGV)
{
    return HOST_MAIN(SHOW_DESCRIPTION(), ARGC, ARGV);
}
