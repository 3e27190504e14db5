/* dlg.cpp - setup dialog, message box and the fatal-error callback. */
#include "Dialogs.h"
#include "GLTable.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

bool INITED = false;
wdgList _DLG = nullptr;
wdgList _MSG = nullptr;
bool SYS_DOEXIT = false;
int32_t HIBA = 0;
const char *PC = nullptr;

static_assert(offsetof(WIDGET_ITEM_T, ID) == offsetof(wdgi_t, id), "WIDGET_ITEM_T mirrors wdgi_t");
static_assert(offsetof(WIDGET_ITEM_T, TYP) == offsetof(wdgi_t, type), "WIDGET_ITEM_T mirrors wdgi_t");

/* Set while "msgbox.xml" loads: an error then cannot be shown in that box. */
static bool dlg_loading_msg = false;

static const struct {
    int id;
    int32_t w, h;
} dlg_modes[] = {
    {101, 800, 600},  {102, 1024, 768},  {103, 1280, 720},  {104, 1280, 800},  {105, 1280, 1024},
    {106, 1440, 900}, {107, 1600, 1200}, {108, 1680, 1050}, {109, 1920, 1080}, {110, 1920, 1200},
};

bool DLG_Resolution(int id, int32_t *w, int32_t *h)
{
    for (auto &m : dlg_modes)
        if (m.id == id) {
            if (w)
                *w = m.w;
            if (h)
                *h = m.h;
            return true;
        }
    return false;
}

bool DLG_Batch(void)
{
    return SYS_CfgGet("batch", CFG_BOOL) > 0 || !wmHaveDisplay();
}

static int dlg_cb(wdgi_t *w, wm_event_t *ev)
{
    return DLG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(w), ev);
}

static int msg_cb(wdgi_t *w, wm_event_t *ev)
{
    return MSG_CALLBACK(reinterpret_cast<WIDGET_ITEM_P>(w), ev);
}

int32_t INITDLG(void)
{
    if (INITED)
        return 0;
    glLoad();
    gluLoad();
    ftInit();
    tmInit();
    txOptions(TXSETBYTEORDER, 1);
    if (wdgInit() != 0)
        MSGBOX("Unable to initialize dialog engine.");
    if (!_MSG) {
        dlg_loading_msg = true;
        _MSG = wdgLoad(1, "msgbox.xml");
        dlg_loading_msg = false;
        if (_MSG)
            wdgSetDefaultEventCB(_MSG, msg_cb);
        else /* messages then go to the window manager's box */
            LOG(std::string("[dlg] ") + wdgGetLoadError());
    }
    INITED = true;
    return 0;
}

static int32_t valueOf(int id)
{
    return wdgGetValueInt(wdgGetByID(_DLG, id));
}

/* The dialog's settings given on the command line; the widgets show them. */
static void dlg_ApplySwitches(void)
{
    auto setCheck = [](int id, int value) {
        if (wdgi_t *w = wdgGetByID(_DLG, id))
            w->value_int = value;
    };
    if (SYS_CfgGet("window", CFG_BOOL) > 0) {
        CFG_FS = 0;
        setCheck(122, 1);
    }
    if (SYS_CfgGet("fullscreen", CFG_BOOL) > 0) {
        CFG_FS = -1;
        setCheck(122, 0);
    }
    intptr_t w = SYS_CfgGet("width", CFG_INT), h = SYS_CfgGet("height", CFG_INT);
    if (w > 0)
        CFG_W = static_cast<int32_t>(w);
    if (h > 0)
        CFG_H = static_cast<int32_t>(h);
    if (SYS_CfgGet("nosound", CFG_BOOL) > 0) {
        CFG_NOSOUND = -1;
        setCheck(120, 1);
    }
    if (SYS_CfgGet("novsync", CFG_BOOL) > 0) {
        CFG_VSYNC = 0;
        setCheck(121, 0);
    }
    intptr_t tq = SYS_CfgGet("tq", CFG_INT);
    const char *tqs = reinterpret_cast<const char *>(SYS_CfgGet("tq", CFG_STR));
    if (tqs && tqs != reinterpret_cast<const char *>(-1) && tq >= 0 && tq <= 2) {
        CFG_TQ = static_cast<int32_t>(tq);
        for (int i = 0; i < 3; ++i)
            setCheck(115 + i, i == tq ? 1 : 0);
    }
    errClear();
}

static void dlg_LogChoices(void)
{
    LOG("[cfg] width: " + std::to_string(CFG_W));
    LOG("[cfg] height: " + std::to_string(CFG_H));
    LOG(CFG_FS ? "[cfg] windowed: false" : "[cfg] windowed: true");
    LOG(CFG_VSYNC ? "[cfg] vsync on" : "[cfg] vsync off");
    LOG(CFG_NOSOUND ? "[cfg] nosound" : "[cfg] sound on");
    static const char *tq[] = {"[cfg] texture quality high", "[cfg] texture quality medium",
                               "[cfg] texture quality low"};
    if (CFG_TQ >= 0 && CFG_TQ <= 2)
        LOG(tq[CFG_TQ]);
}

int32_t SHOWCFG(void)
{
    if (INITDLG() != 0)
        return -1;
    if (!_DLG) {
        _DLG = wdgLoad(1, "cfg.xml");
        /* A set that is there but broken ends the program like one that is
           missing, naming the file and what is wrong with it. */
        if (!_DLG)
            MSGBOX(wdgGetLoadError());
        wdgSetDefaultEventCB(_DLG, dlg_cb);
    }
    for (int id = 101; id <= 110; ++id) {
        wdgi_t *w = wdgGetByID(_DLG, id);
        wdgDisableWidget(w);
        wdgSetTextColor(w, 100, 100, 100, 255);
    }
    SYS_List_t *modes = wmGetVideoModes();
    if (!modes) {
        LOG("[cfg] ! no available video modes?");
    } else {
        LOG("[cfg] yep.");
        for (SYS_List_t *n = modes; n; n = n->next) {
            const wm_videomode_t *m = static_cast<const wm_videomode_t *>(n->data);
            if (m->depth != 32)
                continue;
            LOG("[cfg] - " + std::to_string(m->w) + "x" + std::to_string(m->h) + " " + std::to_string(m->depth) +
                "bits");
            for (auto &r : dlg_modes)
                if (r.w == m->w && r.h == m->h) {
                    wdgi_t *w = wdgGetByID(_DLG, r.id);
                    wdgEnableWidget(w);
                    wdgSetTextColor(w, 228, 228, 228, 255);
                }
        }
        wmFreeVideoModes(modes);
    }
    CFG_W = 800;
    CFG_H = 600;
    CFG_FS = -1;
    CFG_NOSOUND = valueOf(120);
    CFG_VSYNC = valueOf(121);
    CFG_FS = valueOf(122) == 0 ? -1 : 0;
    if (valueOf(115) == 1)
        CFG_TQ = 0;
    if (valueOf(116) == 1)
        CFG_TQ = 1;
    if (valueOf(117) == 1)
        CFG_TQ = 2;
    dlg_ApplySwitches();

    if (SYS_CfgGet("default", CFG_BOOL) <= 0 && !DLG_Batch() && _DLG) {
        LOG("anyad");
        wdgShow(_DLG);
        CFG_QUIT = 0;
        LOG("anyad1");
        for (;;) {
            wdgHandleEvent(_DLG);
            if (CFG_QUIT == 2)
                exit(0);
            if (CFG_QUIT == 1)
                break;
            SYS_Sleep(0);
            do {
                HIBA = static_cast<int32_t>(glGetError());
                PC = reinterpret_cast<const char *>(gluErrorString(static_cast<GLenum>(HIBA)));
                if (HIBA != 0)
                    LOG(PC ? PC : "unknown GL error");
            } while (HIBA != 0);
        }
        wdgHide(_DLG);
    }
    if (!CFG_FS) {
        CFG_W = 1024;
        CFG_H = 576;
    }
    dlg_LogChoices();
    return 0;
}

int32_t DLG_CALLBACK(WIDGET_ITEM_P ITEM, wm_event_t *EVENT)
{
    if (!ITEM || !EVENT)
        return 0;
    if (EVENT->type == WMCONFEVENT && EVENT->conf.state == WMCLOSE) {
        CFG_QUIT = 2;
    } else if (EVENT->type == WMKEYEVENT) {
        if (EVENT->key.state == WMKEYRELEASED) {
            if (EVENT->key.keycode == WM_ESC)
                CFG_QUIT = 2;
            else if (EVENT->key.keycode == WM_ENTER || EVENT->key.keycode == WM_PAD_ENTER)
                CFG_QUIT = 1;
        }
    } else if (EVENT->mouse.left_button == 1) {
        wdgi_t *w = reinterpret_cast<wdgi_t *>(ITEM);
        int id = ITEM->ID;
        int32_t rw, rh;
        if (id == 23) {
            CFG_QUIT = 2;
        } else if (DLG_Resolution(id, &rw, &rh)) {
            CFG_W = rw;
            CFG_H = rh;
        } else if (id >= 115 && id <= 117) {
            if (w->value_int == 1)
                CFG_TQ = id - 115;
        } else if (id == 120) {
            CFG_NOSOUND = w->value_int;
        } else if (id == 121) {
            CFG_VSYNC = w->value_int;
        } else if (id == 122) {
            CFG_FS = w->value_int == 0 ? -1 : 0;
        } else if (id == 1000) {
            CFG_QUIT = 1;
        }
    }
    return 0;
}

int32_t SHOWMSG(const std::string &TEXT)
{
    std::string text = TEXT.substr(0, 255);
    if (DLG_Batch()) {
        /* Nobody can dismiss a box: the text goes to standard error. */
        LOG(text);
        fprintf(stderr, "%s\n", text.c_str());
        fflush(stderr);
        return 0;
    }
    if (INITDLG() != 0)
        return -1;
    wdgi_t *label = wdgGetByID(_MSG, 100);
    if (!_MSG || !label) {
        /* No message set to show it in: the window manager's box. */
        SYS_DOEXIT = true;
        MSGBOX(text);
    }
    /* Standard error has the text too, before the box waits: a program told
       to end while it is up (SIGTERM, SIGINT, SIGHUP) ends with code 1 and
       has said why. */
    LOG(text);
    fprintf(stderr, "%s\n", text.c_str());
    fflush(stderr);
    wmCatchEndSignals();
    wdgSetTitle(label, text.c_str());
    wdgShow(_MSG);
    CFG_QUIT = 0;
    while (CFG_QUIT != 1 && !wmEndSignalled()) {
        wdgHandleEvent(_MSG);
        SYS_Sleep(0);
    }
    wdgHide(_MSG);
    if (wmEndSignalled()) {
        SYS_DOEXIT = true;
        SYS_SYSEXIT(1);
    }
    return 0;
}

int32_t MSG_CALLBACK(WIDGET_ITEM_P ITEM, wm_event_t *EVENT)
{
    if (!ITEM || !EVENT)
        return 0;
    if (EVENT->type == WMCONFEVENT && EVENT->conf.state == WMCLOSE) {
        CFG_QUIT = 1;
    } else if (EVENT->type == WMKEYEVENT) {
        int k = EVENT->key.keycode;
        if (EVENT->key.state == WMKEYRELEASED && (k == WM_ESC || k == WM_ENTER || k == WM_PAD_ENTER))
            CFG_QUIT = 1;
    } else if (EVENT->mouse.left_button == 1 && ITEM->ID == 23) {
        CFG_QUIT = 1;
    }
    return 0;
}

void ERRCB(int CODE, const char *PARAM)
{
    if (SYS_DOEXIT)
        return;
    std::string msg = PARAM ? std::string(PARAM).substr(0, 255) : std::string("Unknown error.");
    if (CODE == ERRFILENOTFOUND || CODE == ERRFILENOTOPEN || CODE == ERRFILEREADERROR || CODE == ERRNOHANDLER)
        msg = ("File not found: " + msg + ".").substr(0, 255);
    if (dlg_loading_msg) {
        /* The message set itself (or a file it names) is missing: showing
           the box would load it again and come back here. */
        SYS_DOEXIT = true;
        MSGBOX(msg);
    }
    if (CODE == ERRNOTENOUGHMEMORY) {
        /* The set's box would need a window and a GL context of its own,
           memory that is not there: the window manager's box needs none. */
        SYS_DOEXIT = true;
        MSGBOX(msg);
    }
    DESTROYWINDOW();
    wmResetVideoMode();
    SHOWMSG(msg);
    SYS_DOEXIT = true;
    SYS_SYSEXIT(1);
}

const SYS_SWITCH_t DLG_SWITCHES[] = {
    {"default", 0, 0, 0, nullptr, "skip the setup dialog, take its start values"},
    {"window", 0, 0, 0, nullptr, "play in a 1024 x 576 window"},
    {"fullscreen", 0, 0, 0, nullptr, "play in full screen"},
    {"width", 1, DLG_MINWIDTH, DLG_MAXSIDE, "W", "full-screen width; frame width of -shot, -capture, -video, -bench"},
    {"height", 1, DLG_MINHEIGHT, DLG_MAXSIDE, "H", "full-screen height; frame height of the same"},
    {"nosound", 0, 0, 0, nullptr, "play without music"},
    {"novsync", 0, 0, 0, nullptr, "do not wait for the vertical retrace"},
    {"tq", 1, 0, 2, "0|1|2", "texture quality: high, medium, low"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

void DLG_Register(void)
{
    SYS_CfgDeclare(DLG_SWITCHES);
    errSetCallback(ERRCB);
    WM_SHOWCFG = SHOWCFG;
}
