// The program: the show's description handed to the host, which reads the
// command line and runs the mode it asks for (Host.h).
#ifndef QV_DEMO_APP_H
#define QV_DEMO_APP_H

// Returns the exit code: 0 done, 1 a failure, 2 wrong switches.
int DEMO_MAIN(int ARGC, char **ARGV);

#endif
