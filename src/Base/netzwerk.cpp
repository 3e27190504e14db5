// Placeholder until the socket layer lands.
#include "Base.h"

int SYS_SocketInit(void) { return 0; }
int SYS_SocketDone(void) { return 0; }
