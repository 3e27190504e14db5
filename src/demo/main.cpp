// driftmarrow: the show. Everything it does is in show.cpp; the program ends
// with the exit code of its normal path (0) or through the framework's fatal
// paths.
#include "demo/show/show.h"

int main(int argc, char **argv)
{
    return SHOW_MAIN(argc, argv);
}
