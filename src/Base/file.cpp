// Placeholder until the file layer lands.
#include "Base.h"

int SYS_FileDone(void) { return 0; }
