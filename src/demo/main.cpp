// Start-up chain of the show: the core library's binding layer starts (log,
// switches, memory, processor, clock, program directory), the subsystems'
// init procedures run in level order, and the program ends. The show's parts
// are built on top of this.
#include "Base.h"

#include <cstdio>

static void init_placeholder(void) { LOG("placeholder subsystem up"); }
static void exit_placeholder(void) { LOG("placeholder subsystem down"); }

int main(int argc, char **argv) {
  BASE_UNITINIT(argc, argv);
  SYS_REGISTERINITPROC("Placeholder ...", SYS_WM, init_placeholder);
  SYS_REGISTEREXITPROC("Uninit placeholder ...", SYS_WM, exit_placeholder);
  SYS_SYSINIT();

  printf("driftmarrow: core library started\n");
  printf("  program directory: %s\n", BASEDIR.c_str());
  printf("  home directory:    %s\n", HOMEDIR.c_str());
  printf("  system:            %s, %s, %s\n", SYS_GetString(0), SYS_GetString(1), SYS_GetString(2));
  printf("  processor:         %s\n", CPU ? CPU->name : "(not identified)");
  printf("  clock:             %d ms since start\n", SYS_TimerGet());
  return 0;
}
