// Core services: registry, log, errors, memory, switches, paths, clock,
// strings, lists, phrases, character sets, threads, modules, processor.
// Included through Base.h.
#ifndef QV_BASE_CORE_H
#define QV_BASE_CORE_H
#endif
