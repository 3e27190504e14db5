// Files, mapped directories, pack archives and compression. Included through Base.h.
#ifndef QV_BASE_FILE_H
#define QV_BASE_FILE_H

// Stops the file layer; open files stay as they are. Returns 0.
int SYS_FileDone(void);

#endif
