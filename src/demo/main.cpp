// driftmarrow: the show. The command line chooses the mode (demo/app/app.h);
// the program ends with its exit code or through the framework's fatal paths.
#include "demo/app/app.h"

int main(int argc, char **argv)
{
    return DEMO_MAIN(argc, argv);
}
