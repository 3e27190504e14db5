// The program: the command line read into the options record, then the mode
// it asks for: the switch list, the version lines, the real-time show, the
// pictures, or the capture, video and benchmark modes.
#ifndef QV_DEMO_APP_H
#define QV_DEMO_APP_H

// Returns the exit code: 0 done, 1 a failure, 2 wrong switches.
int DEMO_MAIN(int ARGC, char **ARGV);

// The version lines (-version): the first always, "driftmarrow VERSION pack
// HASH commit COMMIT" (HASH "missing" when the data pack cannot be read);
// the second, "GL renderer \"R\" version \"V\"", when a GL context can be had
// without showing a window (none: the line is left out). Returns 0.
int DEMO_VERSION(int ARGC, char **ARGV);

#endif
