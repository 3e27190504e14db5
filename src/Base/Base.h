// Base: the core library of the quorvane application framework.
//
// Log, error codes, tracked memory, switches and configuration files, paths,
// clock, init/exit registry, strings, lists, phrases and character sets,
// threads, modules, processor and system description (base_core.h); files,
// mapped directories and pack archives, compression (base_file.h); the file
// watcher (base_watch.h); the XML reader (base_xml.h); sockets (base_net.h).
//
// This is the one header users include; the area headers below are its parts.
#ifndef QV_BASE_H
#define QV_BASE_H

#include "base_core.h"
#include "base_file.h"
#include "base_watch.h"
#include "base_xml.h"
#include "base_net.h"

#endif
