// Key translation: SDL scancodes to the window manager's key codes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <set>

#include "WM.h"

namespace {

struct KeyCase {
    int scancode;
    int expected;
    const char *what;
};

const KeyCase kKeyCases[] = {
    {SDL_SCANCODE_ESCAPE, WM_ESC, "Escape is code 1"},
    {SDL_SCANCODE_RIGHT, 100, "Right arrow is code 100"},
    {SDL_SCANCODE_LEFT, WM_LEFT, "Left arrow"},
    {SDL_SCANCODE_UP, WM_UP, "Up arrow"},
    {SDL_SCANCODE_F1, WM_F1, "F1"},
    {SDL_SCANCODE_F12, WM_F12, "F12"},
    {SDL_SCANCODE_A, WM_A, "letter A sits on the middle row"},
    {SDL_SCANCODE_Q, WM_Q, "letter Q"},
    {SDL_SCANCODE_Z, WM_Z, "letter Z"},
    {SDL_SCANCODE_0, WM_0, "digit 0 follows 9"},
    {SDL_SCANCODE_1, WM_1, "digit 1"},
    {SDL_SCANCODE_HOME, WM_HOME, "Home (debug seek key)"},
    {SDL_SCANCODE_PAGEUP, WM_PAGEUP, "Page Up (debug seek key)"},
    {SDL_SCANCODE_PAGEDOWN, WM_PAGEDOWN, "Page Down (debug seek key)"},
    {SDL_SCANCODE_RETURN, WM_ENTER, "Enter"},
    {SDL_SCANCODE_KP_ENTER, WM_ENTER, "keypad Enter is reported as Enter"},
    {SDL_SCANCODE_LSHIFT, WM_SHIFT, "left Shift is the generic Shift"},
    {SDL_SCANCODE_RSHIFT, WM_SHIFT, "right Shift is the generic Shift"},
    {SDL_SCANCODE_LCTRL, WM_CTRL, "left Control is the generic Control"},
    {SDL_SCANCODE_RCTRL, WM_CTRL, "right Control is the generic Control"},
    {SDL_SCANCODE_LALT, WM_ALT, "left Alt is the generic Alt"},
    {SDL_SCANCODE_RALT, WM_ALT, "right Alt is the generic Alt"},
    {SDL_SCANCODE_LGUI, WM_APPLE, "left logo key"},
    {SDL_SCANCODE_RGUI, WM_APPLE, "right logo key"},
    {SDL_SCANCODE_NONUSBACKSLASH, WM_NUMBERSIGN, "extra key beside the left Shift"},
    {SDL_SCANCODE_APPLICATION, 0, "context-menu key has no code"},
    {SDL_SCANCODE_PRINTSCREEN, 0, "Print Screen has no code"},
    {SDL_SCANCODE_KP_0, WM_PAD_0, "keypad 0"},
    {SDL_SCANCODE_KP_PERIOD, WM_PAD_PERIOD, "keypad period"},
    {SDL_SCANCODE_NUMLOCKCLEAR, WM_PAD_LOCK, "Num Lock"},
    {SDL_SCANCODE_SPACE, WM_SPACE, "space"},
    {SDL_SCANCODE_UNKNOWN, 0, "unknown scancode"},
    {SDL_SCANCODE_AUDIOPLAY, 0, "media key not listed"},
    {-1, 0, "negative index"},
    {SDL_NUM_SCANCODES, 0, "index past the table"},
};

TEST(WmKeyTable, TranslatesKeysByTheRules)
{
    for (const KeyCase &c : kKeyCases)
        EXPECT_EQ(wmKeycodeFromScancode(c.scancode), c.expected) << c.what;
}

TEST(WmKeyTable, LeftRightAndReservedCodesAreNeverDelivered)
{
    const std::set<int> never = {WM_SYSREQ, WM_PAD_ENTER, WM_LCTRL, WM_LALT,   WM_RALT,  WM_RCTRL,
                                 WM_LMETA,  WM_RMETA,     WM_MENU,  WM_LSHIFT, WM_RSHIFT};
    std::set<int> seen;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        int code = wmKeycodeFromScancode(sc);
        EXPECT_GE(code, 0);
        EXPECT_LE(code, WM_ALT);
        EXPECT_EQ(never.count(code), 0u) << "scancode " << sc << " gives code " << code;
        if (code)
            seen.insert(code);
    }
    // Every other one of the 109 codes is reachable from some key.
    for (int code = 1; code <= WM_ALT; ++code)
        if (!never.count(code)) {
            EXPECT_EQ(seen.count(code), 1u) << "code " << code << " unreachable";
        }
}

} // namespace
