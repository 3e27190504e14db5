// The live loop: the watched data directory, the kinds of file and their
// reloaders, the messages on screen; see Host.h.
#include "host_local.h"

#include "Base.h"
#include "ModernOpenGL.h"
#include "Music.h"
#include "Sync.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <strings.h>

namespace {

constexpr auto NOTESECONDS = std::chrono::seconds(5);

bool ends_with(const std::string &name, const std::string &suffix)
{
    return name.size() >= suffix.size() && strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string base_name(const std::string &name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// TEXT on one line: its lines (a compiler's message has several) trimmed and
// joined with " / ", control characters as spaces.
std::string one_line(const std::string &text)
{
    std::string out, line;
    auto flush = [&]() {
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            const size_t last = line.find_last_not_of(' ');
            out += (out.empty() ? "" : " / ") + line.substr(first, last - first + 1);
        }
        line.clear();
    };
    for (char c : text) {
        if (c == '\n' || c == '\r')
            flush();
        else
            line += (static_cast<unsigned char>(c) < 32 || c == 127) ? ' ' : c;
    }
    flush();
    return out;
}

// One line on standard error, with or without -v: a show maker editing in a
// terminal beside the window reads there what the loop did and what is wrong.
void tell(const std::string &text)
{
    std::fprintf(stderr, "live: %s\n", text.c_str());
    std::fflush(stderr);
}

void say(const std::string &file, const std::string &text, bool note)
{
    HOST_LIVESAY(file, text, note);
}

void settled(const std::string &file)
{
    HOST_LIVESETTLED(file);
}

// The song of the description: decoded again, going on at the same time.
HOST_RELOADED reload_song(const std::string &name, std::string *message)
{
    const HOST_DESC &desc = host_state().DESC;
    if (!desc.SONG || name != desc.SONG || CFG_NOSOUND != 0)
        return HOST_RELOAD_UNTAKEN;
    if (SYS_FileExist(name.c_str()) != 0) {
        *message = "Unable to open " + name + " (the song playing stays)";
        return HOST_RELOAD_FAILED;
    }
    MUSIC_LOADSTART(name.c_str());
    int32_t bytes = 0, channels = 0, rate = 0;
    MUSIC_SONGFORMAT(&bytes, &channels, &rate);
    if (!host_state().PAUSED)
        MUSIC_PLAY(static_cast<uint32_t>(std::max<int32_t>(host_state().LASTDRAWN, 0)));
    if (bytes == 0) {
        *message = name + " does not decode: the show goes on without music";
        return HOST_RELOAD_FAILED;
    }
    return HOST_RELOAD_DONE;
}

// A sync track's file (a save of the sync editor, or by hand): that track
// read again.
HOST_RELOADED reload_track(const std::string &name, std::string *message)
{
    const HOST_DESC &desc = host_state().DESC;
    SyncTracks *tracks = desc.TRACKS ? desc.TRACKS() : nullptr;
    const int k = tracks ? tracks->findFile(base_name(name).c_str()) : -1;
    if (k < 0)
        return HOST_RELOAD_UNTAKEN;
    // A file that is gone was removed: the track has no keys (opening it
    // would be the file layer's fatal "File not found").
    if (SYS_FileExist(name.c_str()) != 0) {
        tracks->clearKeys(k);
        LOG("[live] " + tracks->fileName(k) + " removed: the track has no keys");
        return HOST_RELOAD_DONE;
    }
    if (tracks->reload(k) == 0)
        return HOST_RELOAD_DONE;
    *message = name + " is damaged: its track keeps the keys it had";
    return HOST_RELOAD_FAILED;
}

// Files of no kind go to the show's FILECHANGED.
HOST_RELOADED reload_other(const std::string &name, std::string *message)
{
    const HOST_DESC &desc = host_state().DESC;
    if (!desc.FILECHANGED)
        return HOST_RELOAD_UNTAKEN;
    const int r = desc.FILECHANGED(name, message);
    return r > 0 ? HOST_RELOAD_DONE : r == 0 ? HOST_RELOAD_UNTAKEN : HOST_RELOAD_FAILED;
}

void builtin_kinds(void)
{
    std::vector<HOST_KIND> &kinds = host_state().KINDS;
    if (!kinds.empty())
        return;
    kinds.push_back({".ogg", reload_song});
    kinds.push_back({".track", reload_track});
}

} // namespace

void HOST_ADDKIND(const char *SUFFIX, HOST_RELOAD_t RELOAD)
{
    builtin_kinds();
    std::vector<HOST_KIND> &kinds = host_state().KINDS;
    if (!SUFFIX || !RELOAD)
        return;
    // The same kind given again is one kind, in its first place.
    for (const HOST_KIND &k : kinds)
        if (k.RELOAD == RELOAD && strcasecmp(k.SUFFIX.c_str(), SUFFIX) == 0)
            return;
    kinds.push_back({SUFFIX, RELOAD});
}

HOST_RELOAD_t HOST_KINDOF(const std::string &NAME)
{
    builtin_kinds();
    const std::vector<HOST_KIND> &kinds = host_state().KINDS;
    for (auto k = kinds.rbegin(); k != kinds.rend(); ++k)
        if (ends_with(NAME, k->SUFFIX))
            return k->RELOAD;
    return host_state().DESC.FILECHANGED ? reload_other : nullptr;
}

void HOST_LIVESAY(const std::string &NAME, const std::string &TEXT, bool NOTE)
{
    const std::string line = one_line(TEXT);
    LOG("[live] " + line);
    tell(line);
    std::vector<HOST_MESSAGE> &messages = host_state().MESSAGES;
    messages.erase(
        std::remove_if(messages.begin(), messages.end(), [&](const HOST_MESSAGE &m) { return m.FILE == NAME; }),
        messages.end());
    messages.push_back({NAME, line, NOTE, std::chrono::steady_clock::now()});
}

void HOST_LIVESETTLED(const std::string &NAME)
{
    std::vector<HOST_MESSAGE> &messages = host_state().MESSAGES;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [&](const HOST_MESSAGE &m) { return m.FILE == NAME && !m.NOTE; }),
                   messages.end());
}

bool HOST_LIVESTART(const std::string &DIR)
{
    builtin_kinds();
    HOST_LIVESTOP();
    host_state().LIVEDIR = DIR;
    host_state().WATCH = SYS_WatchOpen(DIR.c_str(), 0);
    if (!host_state().WATCH) {
        say("", "The data directory " + DIR + " cannot be watched: nothing is reloaded", false);
        return false;
    }
    LOG(std::string("[live] watching ") + DIR +
        (SYS_WatchPolling(host_state().WATCH) == 1 ? " (polling)" : " (inotify)"));
    return true;
}

void HOST_LIVECHANGE(int KIND, const std::string &NAME)
{
    // A file made or deleted changes the directory's listing.
    if (KIND != WATCH_CHANGED && !host_state().LIVEDIR.empty() && SYS_FileRemapDir(host_state().LIVEDIR.c_str()) != 0)
        LOG("[live] the data directory cannot be listed again: " + host_state().LIVEDIR);
    const HOST_RELOAD_t reload = HOST_KINDOF(NAME);
    if (!reload)
        return;
    if (KIND == WATCH_DELETED) {
        say(NAME, NAME + " was deleted: the last version loaded stays in use", false);
        return;
    }
    std::string problem;
    switch (reload(NAME, &problem)) {
        case HOST_RELOAD_DONE:
            settled(NAME);
            LOG("[live] reloaded " + NAME);
            tell("reloaded " + NAME);
            break;
        case HOST_RELOAD_UNTAKEN: {
            // Nothing of the show was made from the file: it is said so,
            // once a change, and never counted as reloaded.
            say(NAME,
                NAME + " changed, but nothing in " + base_name(host_state().DESC.NAME) +
                    " uses it: nothing was reloaded",
                true);
            break;
        }
        case HOST_RELOAD_FAILED: say(NAME, problem, false); break;
    }
}

int32_t HOST_LIVEPOLL(void)
{
    if (!host_state().WATCH)
        return 0;
    int32_t n = 0;
    SYS_WatchEvent_t e;
    while (SYS_WatchPoll(host_state().WATCH, &e) == 1) {
        HOST_LIVECHANGE(e.kind, e.path);
        ++n;
    }
    return n;
}

void HOST_LIVESTOP(void)
{
    HOST_STATE &s = host_state();
    if (s.WATCH)
        SYS_WatchClose(s.WATCH);
    s.WATCH = nullptr;
    s.MESSAGES.clear();
}

std::vector<std::string> HOST_LIVEMESSAGES(void)
{
    std::vector<HOST_MESSAGE> &messages = host_state().MESSAGES;
    const auto now = std::chrono::steady_clock::now();
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [&](const HOST_MESSAGE &m) { return m.NOTE && now - m.SINCE > NOTESECONDS; }),
                   messages.end());
    std::vector<std::string> texts;
    for (const HOST_MESSAGE &m : messages)
        texts.push_back(m.TEXT);
    return texts;
}

void HOST_LIVEDRAWMESSAGES(void)
{
    const HOST_DESC &desc = host_state().DESC;
    if (desc.DRAWMESSAGES)
        desc.DRAWMESSAGES(HOST_LIVEMESSAGES());
}

std::string HOST_TRYPROGRAM(const char *VS, const char *FS, const std::vector<std::string> &UNIFORMS)
{
    ShaderProgramObject trial;
    trial.CREATE(VS ? VS : "", "", FS ? FS : "");
    std::string problem = trial.PROBLEM();
    if (problem.empty() && trial.ID == 0)
        problem = std::string("the program of ") + (VS ? VS : "") + " and " + (FS ? FS : "") + " cannot be made";
    for (const std::string &u : UNIFORMS)
        if (problem.empty())
            problem = trial.UNIFORMPROBLEM(u.c_str());
    trial.DESTROY();
    return problem;
}
