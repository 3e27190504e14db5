// Shared helpers of the widget toolkit tests.
#ifndef QV_WIDGETS_FIXTURE_H
#define QV_WIDGETS_FIXTURE_H

#include <string>

#include "Widgets.h"

namespace wdgtest {

// Core library, texture loader and font renderer started once; the font
// directory mapped so that "DejaVuSans.ttf" resolves.
void StartOnce();

// A set from XML text: a WINDOW, the font 1 and the given widgets.
std::string Set(const std::string &widgets);

// Mouse event at (x, y) for the set's window, left button as given.
wm_event_t Mouse(wdgList set, int x, int y, int left);

} // namespace wdgtest

#endif
