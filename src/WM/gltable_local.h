/* gltable_local.h - name tables of the run-time loaded GL/GLU entry points,
 * walked by the loaders in gltable_loader.cpp. Internal to the window manager. */
#ifndef QV_GLTABLE_LOCAL_H
#define QV_GLTABLE_LOCAL_H

/* One entry point: its exported name and the global that receives it. */
struct qvglEntry {
    const char *name;
    void **slot;
};

extern const qvglEntry qvglTable[];
extern const int qvglTableCount;
extern const qvglEntry qvgluTable[];
extern const int qvgluTableCount;

#endif
