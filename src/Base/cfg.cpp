// Command-line switches, configuration files and standard paths.
//
// The switch table is a copy of the command line (program path first) plus
// whatever SYS_CfgAdd appends; every module asks it with SYS_CfgGet. It is
// filled before other threads start and only read afterwards, so it has no
// lock. Configuration files are read and written through the file layer (so
// they may come from a pack) with numbers in the "C" format whatever the
// user's locale: the calling thread's locale is switched with uselocale() for
// the duration of the call, which leaves other threads alone.
//
// Paths use "/" and follow the XDG conventions: the per-user configuration
// directory lives under $XDG_CONFIG_HOME (or ~/.config), the desktop is
// XDG_DESKTOP_DIR from user-dirs.dirs (or ~/Desktop), the temporary folder is
// $TMPDIR (or /tmp). The program directory is that of /proc/self/exe.
#include "base_core.h"
#include "base_file.h"
#include "base_local.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// --- process-wide state ----------------------------------------------------
// Owned copies (plain heap: they outlive tracked memory checks). The table is
// never destroyed: exit procedures and static destructors may still read
// switches, and its copies stay reachable for leak checkers until SYS_CfgDone.
static std::vector<char *> &cfg_argv = *new std::vector<char *>;
// Kept as a pointer and read by SYS_PathGet, which strips the leading dots. SYS_PathSetHomeBase
// replaces it.
static const char *path_homebase = ".quorvane";

// --- switch table ----------------------------------------------------------
int SYS_CfgInit(int argc, char **argv)
{
    // Entries are appended after whatever the table already holds. An argc of 0 is accepted and
    // adds nothing, and a null argv is refused only when argc says there are entries to read. If
    // an append fails, the entries added before it stay in the table.
    errClear();
    if (argc < 0 || (argc > 0 && !argv)) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    for (int i = 0; i < argc; i++)
        if (SYS_CfgAdd(argv[i] ? argv[i] : "") != 0)
            return -1;
    return 0;
}

// Stores a private copy, so the caller's buffer may go away after the call. SYS_CfgGet hands out
// pointers to these copies for CFG_STR, and they stay valid until SYS_CfgDone frees them.
int SYS_CfgAdd(const char *text)
{
    errClear();
    if (!text) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    char *copy = strdup(text);
    if (!copy) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    // push_back may throw when the vector has to grow. The copy is not in the table yet at that
    // point, so it is freed here and the exception is turned into an error code.
    try {
        cfg_argv.push_back(copy);
    } catch (...) {
        free(copy);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    return 0;
}

// The process-wide "C" locale object used for number conversions.
static locale_t c_locale(void)
{
    // Created on the first call and kept for the life of the process. Initialisation of a local
    // static is thread-safe, so two threads loading files at once share one object.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Returns the first match: 1 for CFG_BOOL, the table's own string pointer for CFG_STR, a number
// for CFG_INT and CFG_FLOAT. An absent switch gives 0, which looks the same as a numeric value of
// 0. A switch that stands last without its value gives -1 with ERRWRONGPARAMETER. The string
// belongs to the table and must not be freed by the caller.
intptr_t SYS_CfgGet(const char *name, int type)
{
    errClear();
    if (!name) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    for (size_t i = 0; i < cfg_argv.size(); i++) {
        const char *a = cfg_argv[i];
        // Stepping over values keeps them from being taken for switches. With "-debug-log /v", a
        // query for "v" finds that the first entry declares one value, so i moves past "/v" and
        // the result is 0. Entry 0 is not looked up because a program path may begin with "/" like
        // a switch.
        if (!SYS_CfgIsSwitch(a, name)) {
            // The values of a declared switch are not switches ("-shot 0 /v").
            if (const SYS_SWITCH_t *row = i > 0 ? SYS_CfgFind(a) : nullptr)
                i += static_cast<size_t>(row->values);
            continue;
        }
        if (type == CFG_BOOL)
            return 1;
        if (type != CFG_STR && type != CFG_INT && type != CFG_FLOAT)
            continue;
        if (i + 1 >= cfg_argv.size()) {
            errSetLastError(ERRWRONGPARAMETER);
            return -1;
        }
        const char *v = cfg_argv[i + 1];
        if (type == CFG_STR)
            return reinterpret_cast<intptr_t>(v);
        if (type == CFG_INT)
            return static_cast<intptr_t>(static_cast<int>(strtol(v, nullptr, 10)));
        // The fraction is dropped by the cast to int, so "2.7" yields 2. strtod_l takes the locale
        // as an argument, which lets this query read "." as the decimal point without switching
        // the thread's locale.
        return static_cast<intptr_t>(static_cast<int>(strtod_l(v, nullptr, c_locale())));
    }
    return 0;
}

// Every pointer obtained through a CFG_STR query or base_CfgArg0 becomes invalid here. The vector
// object itself survives empty, so later queries find no switches and SYS_CfgAdd can fill it
// again.
int SYS_CfgDone(void)
{
    for (char *p : cfg_argv)
        free(p);
    cfg_argv.clear();
    cfg_argv.shrink_to_fit();
    return 0;
}

const char *base_CfgArg0(void)
{
    return cfg_argv.empty() ? nullptr : cfg_argv[0];
}

// --- known switches --------------------------------------------------------
bool SYS_CfgIsSwitch(const char *arg, const char *name)
{
    // Accepts "-name", "--name" and "/name" without regard to case. The double dash is tested
    // first, because the single-dash rule would compare "-name", with its second dash, against the
    // name.
    if (!arg || !name)
        return false;
    if (arg[0] == '-' && arg[1] == '-')
        return strcasecmp(arg + 2, name) == 0;
    return (arg[0] == '-' || arg[0] == '/') && strcasecmp(arg + 1, name) == 0;
}

// The row with a null name ends the table. SYS_CfgFind, SYS_CfgHelp and SYS_CfgDeclare walk rows
// until they meet it, so new rows go above it and every declared table needs such a row.
const SYS_SWITCH_t BASE_SWITCHES[] = {
    {"v", 0, 0, 0, nullptr, "write the debug log (debug.log)"},
    {"c", 0, 0, 0, nullptr, "write the debug log and copy it to standard output"},
    {"debug-log", 1, 1, 0, "NAME", "log file name"},
    {"debug-append", 0, 0, 0, nullptr, "append to the log"},
    {"debug-ts", 0, 0, 0, nullptr, "time stamps in the log"},
    {"debug-all", 0, 0, 0, nullptr, "detail lines of every module"},
    {"debug-file", 0, 0, 0, nullptr, "detail lines of the file layer"},
    {"debug-dl", 0, 0, 0, nullptr, "detail lines of the module loader"},
    {"debug-z", 0, 0, 0, nullptr, "detail lines of the compression"},
    {"debug-info", 0, 0, 0, nullptr, "detail lines of the system description"},
    {"debug-cpu", 0, 0, 0, nullptr, "detail lines of the processor description"},
    {"debug-base", 0, 0, 0, nullptr, "detail lines of the core library"},
    {"debug-xml", 0, 0, 0, nullptr, "detail lines of the XML reader"},
    {"debug-dlsymbols", 0, 0, 0, nullptr, "log symbols a module lacks"},
    {"debug-dlerrors", 0, 0, 0, nullptr, "log the module loader's own error texts"},
    {"debug-memalloc", 0, 0, 0, nullptr, "log every tracked allocation"},
    {"debug-memleak", 0, 0, 0, nullptr, "write the blocks left at the end to debug.memleaks"},
    {"mf", 1, 1, 0, "NAME", "file name of that report"},
    {"debug-dfree", 0, 0, 0, nullptr, "a double release ends the program"},
    {"disable-mmx", 0, 0, 0, nullptr, "clear the MMX flag of the processor description"},
    {"disable-mmxext", 0, 0, 0, nullptr, "clear the MMX extensions flag"},
    {"disable-sse", 0, 0, 0, nullptr, "clear the SSE flag"},
    {"disable-sse2", 0, 0, 0, nullptr, "clear the SSE2 flag"},
    {"disable-sse3", 0, 0, 0, nullptr, "clear the SSE3 flag"},
    {"disable-3dnow", 0, 0, 0, nullptr, "clear the 3DNow! flag"},
    {"disable-3dnowext", 0, 0, 0, nullptr, "clear the 3DNow! extensions flag"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

// Declared tables in order; the core library's own one is known even when
// nobody declared it (then it comes last in the help).
static std::vector<const SYS_SWITCH_t *> &cfg_tables = *new std::vector<const SYS_SWITCH_t *>;

// Builds a fresh list for each call, leaving cfg_tables untouched. The core table is appended only
// if it was not declared, so its rows do not show up twice in the help.
static std::vector<const SYS_SWITCH_t *> cfg_known(void)
{
    std::vector<const SYS_SWITCH_t *> all = cfg_tables;
    bool base = false;
    for (const SYS_SWITCH_t *t : all)
        base = base || t == BASE_SWITCHES;
    if (!base)
        all.push_back(BASE_SWITCHES);
    return all;
}

// Only the pointer is stored, so the table must stay in place as long as switches are looked up.
// All rows are checked before anything is added, and a refused table therefore leaves the list as
// it was. Declaring the same table again succeeds without a second entry.
int SYS_CfgDeclare(const SYS_SWITCH_t *table)
{
    errClear();
    if (!table) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    // The value count is bounded because SYS_CfgGet and SYS_CfgCheck add it to their index. A
    // negative count would move them backwards over entries already seen.
    for (const SYS_SWITCH_t *row = table; row->name; ++row)
        if (row->values < 0 || row->values > 2) {
            errSetLastError(ERRWRONGPARAMETER);
            return -1;
        }
    for (const SYS_SWITCH_t *t : cfg_tables)
        if (t == table)
            return 0;
    try {
        cfg_tables.push_back(table);
    } catch (...) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    return 0;
}

// Tables are searched in the order of declaration and the first matching row wins, so an earlier
// table hides a switch of the same name in a later one. The row returned points into the declared
// table and is not a copy.
const SYS_SWITCH_t *SYS_CfgFind(const char *arg)
{
    if (!arg || (arg[0] != '-' && arg[0] != '/'))
        return nullptr;
    for (const SYS_SWITCH_t *t : cfg_known())
        for (const SYS_SWITCH_t *row = t; row->name; ++row)
            if (SYS_CfgIsSwitch(arg, row->name))
                return row;
    return nullptr;
}

// A whole decimal number in [lo, hi].
static bool cfg_WholeNumber(const char *text, long lo, long hi)
{
    // Empty text needs its own test: strtol would return 0 with end at the terminator, and the
    // checks below would accept it as the number 0.
    if (!text || !*text)
        return false;
    char *end = nullptr;
    // strtol reports overflow through errno but does not reset it on success, so an old value
    // would make a good number look bad. The test on *end refuses trailing text such as "12x".
    errno = 0;
    const long v = strtol(text, &end, 10);
    return errno == 0 && *end == 0 && v >= lo && v <= hi;
}

// Reads the given argv, not the switch table, and stops at the first problem. The message is
// written only on failure and may be null if the caller needs just the result. Entry 0, the
// program path, is not checked.
int SYS_CfgCheck(int argc, char *const *argv, std::string *message)
{
    errClear();
    std::string text;
    for (int i = 1; i < argc && text.empty(); ++i) {
        const char *a = argv ? argv[i] : nullptr;
        if (!a)
            continue;
        const SYS_SWITCH_t *row = SYS_CfgFind(a);
        if (!row) {
            text = (a[0] == '-' || a[0] == '/') ? std::string("unknown switch ") + a
                                                : std::string("unexpected argument \"") + a + "\"";
            break;
        }
        // The values must lie inside argv. For "-debug-log" as the last of two entries, i is 1 and
        // 1 + 1 reaches argc, so the text becomes "-debug-log needs NAME".
        if (i + row->values >= argc) {
            text = std::string(a) + " needs " + (row->args ? row->args : "a value");
            break;
        }
        // The number check applies to the first value of a switch. A row whose min is greater than
        // its max has no range, and its value passes as free text.
        if (row->values > 0 && row->min <= row->max && !cfg_WholeNumber(argv[i + 1], row->min, row->max))
            text = std::string(a) + " needs a whole number from " + std::to_string(row->min) + " to " +
                   std::to_string(row->max) + ", not \"" + argv[i + 1] + "\"";
        i += row->values;
    }
    if (text.empty())
        return 0;
    if (message)
        *message = text + " (see -help)";
    errSetLastError(ERRWRONGPARAMETER);
    return -1;
}

std::string SYS_CfgHelp(void)
{
    std::string out;
    for (const SYS_SWITCH_t *t : cfg_known())
        for (const SYS_SWITCH_t *row = t; row->name; ++row) {
            std::string left = std::string("-") + row->name;
            if (row->args)
                left += std::string(" ") + row->args;
            // Pads the switch column to 22 characters so the help texts line up. A longer entry
            // gets one blank instead, which keeps it apart from its text.
            left.resize(std::max<size_t>(left.size() + 1, 22), ' ');
            out += "  " + left + (row->help ? row->help : "") + "\n";
        }
    return out;
}

// --- configuration files ---------------------------------------------------
bool base_ParseAssignment(const char *line, std::string &name, std::string &value)
{
    // Splits NAME = "VALUE". False means the line is blank or holds just a comment. A name without
    // a quoted value still returns true, with value empty.
    std::string s(line ? line : "");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    // The comment is cut before quotes are looked at, so a "#" ends the line wherever it stands,
    // and a value cannot contain one.
    size_t hash = s.find('#');
    if (hash != std::string::npos)
        s.erase(hash);
    for (char &ch : s)
        if (ch == '\t')
            ch = ' ';
    size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos)
        return false;
    s.erase(0, start);
    size_t eq = s.find('=');
    // With no "=" in the line eq is npos, and substr then takes the whole rest. Cutting at the
    // first blank turns "volume = " into "volume".
    name = s.substr(0, eq);
    size_t blank = name.find(' ');
    if (blank != std::string::npos)
        name.erase(blank);
    value.clear();
    if (eq != std::string::npos) {
        // Only text between the first two quotes after "=" counts. For width = "640" the value is
        // 640, while an unquoted or unclosed one leaves value empty.
        size_t q1 = s.find('"', eq + 1);
        size_t q2 = q1 == std::string::npos ? q1 : s.find('"', q1 + 1);
        if (q2 != std::string::npos)
            value = s.substr(q1 + 1, q2 - q1 - 1);
    }
    return true;
}

namespace {
// Switches the calling thread to the "C" number format until destroyed.
struct CNumbers {
    // uselocale returns the locale that was active before, and handing it back restores it. As
    // this is done in the destructor, early returns in SYS_CfgLoad and SYS_CfgSave restore it too.
    locale_t old;
    CNumbers() : old(uselocale(c_locale())) {}
    ~CNumbers() { uselocale(old); }
};
} // namespace

// Converts the text by the row's type and stores it through var, whose real type must match: int
// for CFG_BOOL and CFG_INT, float for CFG_FLOAT, char pointer for CFG_STR. Text that is not a
// number becomes 0. strtof follows the thread's locale, so the caller must hold a CNumbers.
static void cfg_assign(const SYS_CFG_t &row, const std::string &value)
{
    switch (row.type) {
        case CFG_BOOL:
            if (row.var)
                *static_cast<int *>(row.var) = (value == "yes" || value == "true" || value == "1");
            break;
        case CFG_STR:
            // The variable needs its own copy because the loader reuses the value string for the
            // next line.
            if (row.var)
                *static_cast<char **>(row.var) = SYS_StrDup(value.c_str());
            break;
        case CFG_INT:
            if (row.var)
                *static_cast<int *>(row.var) = static_cast<int>(strtol(value.c_str(), nullptr, 10));
            break;
        case CFG_FLOAT:
            if (row.var)
                *static_cast<float *>(row.var) = strtof(value.c_str(), nullptr);
            break;
        case CFG_FUNC:
            // For CFG_FUNC, var is the function itself. It receives a pointer into the loader's
            // string, which the next line overwrites, so it has to copy text it wants to keep.
            if (row.var)
                reinterpret_cast<CFG_Func_t>(row.var)(value.c_str());
            break;
        default: break;
    }
}

int SYS_CfgLoad(const char *path, SYS_CFG_t *table)
{
    errClear();
    if (!path) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    CNumbers c;
    SYS_File_t *f = SYS_FileOpen(path, FILE_TEXT);
    if (!f) {
        errSetLastError(errGetLastError());
        return -1;
    }
    SYS_DBG(2, "[cfg]", "load config file: %s...\n", path);
    char line[2048];
    int count = 0;
    std::string name, value;
    while (SYS_FileGetStr(f, line, sizeof(line))) {
        if (!base_ParseAssignment(line, name, value))
            continue;
        // The search goes on after a match, so several rows with one name each get the value. If
        // the file repeats a name, the later line overwrites the earlier one. Names without a row
        // are ignored.
        for (SYS_CFG_t *row = table; row && row->name; row++)
            if (name == row->name)
                cfg_assign(*row, value);
        count++;
    }
    SYS_FileClose(f);
    SYS_DBG(2, "[cfg]", "...%d variables loaded.\n", count);
    errClear();
    return 0;
}

// Writes each row as NAME = "VALUE", the form base_ParseAssignment reads back. Rows with a null
// var, null strings and CFG_FUNC rows produce no line.
int SYS_CfgSave(const char *path, const SYS_CFG_t *table)
{
    errClear();
    if (!path) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    CNumbers c;
    SYS_File_t *f = SYS_FileOpen(path, FILE_RW | FILE_TEXT);
    if (!f) {
        errSetLastError(errGetLastError());
        return -1;
    }
    SYS_DBG(2, "[cfg]", "save config file: %s...\n", path);
    int count = 0;
    for (const SYS_CFG_t *row = table; row && row->name; row++) {
        // A row with a depend pointer is saved only while the int it points to is nonzero; a null
        // pointer means no condition.
        if (row->depend && *row->depend == 0)
            continue;
        switch (row->type) {
            case CFG_BOOL:
                if (row->var)
                    SYS_FilePutStr(f, "%s = \"%s\"\n", row->name, *static_cast<int *>(row->var) ? "true" : "false");
                break;
            case CFG_STR:
                if (row->var && *static_cast<char **>(row->var))
                    SYS_FilePutStr(f, "%s = \"%s\"\n", row->name, *static_cast<char **>(row->var));
                break;
            case CFG_INT:
                if (row->var)
                    SYS_FilePutStr(f, "%s = \"%d\"\n", row->name, *static_cast<int *>(row->var));
                break;
            case CFG_FLOAT:
                if (row->var)
                    SYS_FilePutStr(f, "%s = \"%f\"\n", row->name, static_cast<double>(*static_cast<float *>(row->var)));
                break;
            default: break;
        }
        count++;
    }
    SYS_FileClose(f);
    SYS_DBG(2, "[cfg]", "... saved %d variable.\n", count);
    errClear();
    return 0;
}

// --- paths -----------------------------------------------------------------
std::string base_ExeDir(void)
{
    char buf[4096];
    // readlink does not terminate its result, so one byte of the buffer is held back for the zero
    // written below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
        buf[n] = 0;
        char *slash = strrchr(buf, '/');
        if (slash) {
            *slash = 0;
            // A program directly under the root leaves an empty string once the slash is cut, and
            // "/" stands in for it. "/opt/app/prog" gives "/opt/app".
            return buf[0] ? buf : "/";
        }
    }
    // No /proc: fall back to the program path of the command line.
    const char *arg0 = base_CfgArg0();
    if (arg0) {
        const char *slash = strrchr(arg0, '/');
        if (slash)
            return std::string(arg0, slash - arg0);
    }
    return ".";
}

// An empty variable counts as unset, so callers need to test just for an empty result before using
// their default.
static std::string env_dir(const char *var)
{
    const char *v = getenv(var);
    return (v && *v) ? std::string(v) : std::string();
}

static std::string home_dir(void)
{
    std::string h = env_dir("HOME");
    return h.empty() ? base_ExeDir() : h;
}

static std::string config_root(void)
{
    std::string x = env_dir("XDG_CONFIG_HOME");
    return x.empty() ? home_dir() + "/.config" : x;
}

// XDG_DESKTOP_DIR from the environment or user-dirs.dirs, else ~/Desktop.
static std::string desktop_dir(void)
{
    std::string d = env_dir("XDG_DESKTOP_DIR");
    if (!d.empty())
        return d;
    std::string home = home_dir();
    FILE *f = fopen((config_root() + "/user-dirs.dirs").c_str(), "r");
    if (f) {
        char line[1024];
        while (fgets(line, sizeof(line), f)) {
            // The last usable entry in the file wins, since the loop runs on after a match.
            // XDG_DESKTOP_DIR="$HOME/Bureau" with a home of /home/me becomes /home/me/Bureau: the
            // quotes have to go first, because the $HOME test looks at the start of the text.
            // Values that are not absolute afterwards are ignored.
            const char *p = line;
            while (*p == ' ' || *p == '\t')
                p++;
            if (strncmp(p, "XDG_DESKTOP_DIR=", 16) != 0)
                continue;
            p += 16;
            std::string v(p);
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' '))
                v.pop_back();
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            if (v.rfind("$HOME", 0) == 0)
                v = home + v.substr(5);
            if (!v.empty() && v[0] == '/')
                d = v;
        }
        fclose(f);
    }
    return d.empty() ? home + "/Desktop" : d;
}

// Builds the path as text and creates no directory. The result is a SYS_StrDup copy that the
// caller owns. A null name is taken as empty and yields the directory with a trailing slash, such
// as "/tmp/".
char *SYS_PathGet(int kind, const char *name)
{
    errClear();
    if (!name)
        name = "";
    std::string dir;
    switch (kind) {
        // This kind has no directory here: null comes back with the error state cleared, unlike an
        // unknown kind, which sets ERRWRONGPARAMETER.
        case PATH_CFGDIR: return nullptr;
        case PATH_SYSDIR: dir = base_ExeDir(); break;
        case PATH_HOME: dir = home_dir(); break;
        case PATH_HOME_CFGDIR: {
            // Below the XDG configuration root the base is not hidden.
            const char *base = path_homebase ? path_homebase : "";
            // With the default base this turns ".quorvane" into "quorvane", giving
            // ~/.config/quorvane/config.
            while (*base == '.')
                base++;
            dir = config_root() + "/" + base + "/config";
            break;
        }
        case PATH_DESKTOP: dir = desktop_dir(); break;
        case PATH_TEMP: {
            dir = env_dir("TMPDIR");
            if (dir.empty())
                dir = "/tmp";
            break;
        }
        default: errSetLastError(ERRWRONGPARAMETER); return nullptr;
    }
    std::string r = dir + (dir.size() && dir.back() == '/' ? "" : "/") + name;
    for (char &ch : r)
        if (ch == '\\')
            ch = '/';
    char *out = SYS_StrDup(r.c_str());
    if (!out)
        errSetLastError(ERRNOTENOUGHMEMORY);
    return out;
}

// The string is not copied, so it must outlive later SYS_PathGet calls. Null is allowed and is
// treated there as an empty base.
void SYS_PathSetHomeBase(const char *name)
{
    path_homebase = name;
}

// Returns 0 only if this call made the directory. One that already exists gives 1, so callers
// cannot read 1 as "missing".
int SYS_MkDir(const char *path)
{
    errClear();
    if (!path || !*path) {
        errSetLastError(ERRWRONGPARAMETER);
        return 1;
    }
    if (mkdir(path, 0755) == 0)
        return 0;
    // Only a missing or unusable parent is worth another try. For "a/b/c" where just "a" exists,
    // the first mkdir fails with ENOENT, the recursive call makes "a/b", and the last mkdir makes
    // "c".
    if (errno != ENOENT && errno != ENOTDIR)
        return 1;
    std::string parent(path);
    // Trailing slashes must go first; otherwise the parent of "a/b/" would come out as "a/b", the
    // directory itself.
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    size_t slash = parent.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return 1;
    parent.erase(slash);
    if (SYS_MkDir(parent.c_str()) != 0)
        return 1;
    return mkdir(path, 0755) == 0 ? 0 : 1;
}

// --- files written beside the program --------------------------------------
// The log and the leak report are written under relative names, that is in
// the program's directory (the working directory once the binding layer has
// started). An installed program's directory is usually not writable for the
// person who runs it: such files then go to the per-user state directory,
// $XDG_STATE_HOME/PROGRAM/ (or ~/.local/state/PROGRAM/), made as needed.

// File name of the running program (/proc/self/exe, else the command line).
static std::string program_name(void)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    std::string p;
    if (n > 0)
        p.assign(buf, static_cast<size_t>(n));
    else if (const char *arg0 = base_CfgArg0())
        p = arg0;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos)
        p.erase(0, slash + 1);
    return p.empty() ? "quorvane" : p;
}

// An empty result means that neither variable holds an absolute path; base_OutputPath then leaves
// its file name unchanged. Nothing is created here.
std::string base_StateDir(void)
{
    // The XDG rules make a relative value invalid: it is ignored.
    std::string root = env_dir("XDG_STATE_HOME");
    if (root.empty() || root[0] != '/') {
        std::string home = env_dir("HOME");
        if (home.empty() || home[0] != '/')
            return std::string();
        root = home + "/.local/state";
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root + "/" + program_name();
}

// mkdir -p with MODE for the directories it makes; true when DIR exists.
static bool make_dirs(const std::string &dir, mode_t mode)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), mode))
        return false;
    // EEXIST counts as success, since another process may make the directory between the stat and
    // this call.
    return mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// Absolute names come back unchanged and null becomes an empty string. The optional moved flag is
// set to false first, so it is valid on every return.
std::string base_OutputPath(const char *name, bool *moved)
{
    if (moved)
        *moved = false;
    if (!name || !*name || name[0] == '/')
        return name ? name : "";
    std::string path(name);
    size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // Only a directory that exists but may not be written moves the file; a
    // missing one fails as it always did.
    if (access(dir.c_str(), W_OK | X_OK) == 0)
        return path;
    // errno still comes from access() and must be read before any other call can change it.
    if (errno != EACCES && errno != EROFS && errno != EPERM)
        return path;
    const std::string state = base_StateDir();
    if (state.empty())
        return path;
    const std::string moved_path = state + "/" + path;
    // Subdirectories in the name are kept: "logs/debug.log" goes to "logs" below the state
    // directory. Mode 0700 keeps new directories private to the user.
    make_dirs(moved_path.substr(0, moved_path.rfind('/')), 0700);
    if (moved)
        *moved = true;
    return moved_path;
}

// Finding nothing is not an error: the call returns 0 and *result holds a record without entries,
// which the caller still has to release with SYS_GlobFree.
int SYS_Glob(const char *pattern, SYS_Glob_t **result)
{
    errClear();
    if (!pattern || !*pattern || !result) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    auto *r = static_cast<SYS_Glob_t *>(SYS_MemGet(sizeof(SYS_Glob_t), "SYS_Glob"));
    if (!r) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    *result = r;
    // Works on a copy because the caller's pattern is const. Turning backslashes into slashes also
    // means that glob() sees no escape characters.
    std::string pat(pattern);
    for (char &ch : pat)
        if (ch == '\\')
            ch = '/';
    int lvl = SYS_DBGLEVEL(dbg_file);
    SYS_DBG(lvl, "[file]", "[glob] filter: %s\n", pat.c_str());
    glob_t g;
    memset(&g, 0, sizeof(g));
    int rc = glob(pat.c_str(), 0, nullptr, &g);
    std::vector<const char *> names;
    if (rc == 0) {
        for (size_t i = 0; i < g.gl_pathc; i++) {
            const char *p = g.gl_pathv[i];
            const char *b = strrchr(p, '/');
            b = b ? b + 1 : p;
            if (strcmp(b, ".") == 0 || strcmp(b, "..") == 0)
                continue;
            // These pointers refer to memory inside g, so globfree may run only after the copies
            // have been made.
            names.push_back(p);
        }
    }
    if (names.empty()) {
        SYS_DBG(lvl, "[file]", "[glob] !!! FindFirstFile returned with NULL.\n");
        globfree(&g);
        return 0;
    }
    SYS_DBG(lvl, "[file]", "[glob] %d file(s) found.\n", static_cast<int>(names.size()));
    size_t slash = pat.rfind('/');
    std::string base = slash == std::string::npos ? "" : pat.substr(0, slash + 1);
    SYS_DBG(lvl, "[file]", "[glob] base: %s\n", base.c_str());
    r->list = static_cast<char **>(SYS_MemGet(names.size() * sizeof(char *), "SYS_Glob list"));
    if (!r->list) {
        globfree(&g);
        SYS_MemFree(*result);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    for (const char *p : names) {
        // glob() returns the matched path itself, which equals base + name when
        // the directory part has no wildcards and is the real path when it has.
        r->list[r->nr] = SYS_StrDup(p);
        if (!r->list[r->nr]) {
            globfree(&g);
            SYS_GlobFree(result);
            errSetLastError(ERRNOTENOUGHMEMORY);
            return -1;
        }
        SYS_DBG(lvl, "[file]", "[glob] entry %d: %s\n", r->nr, r->list[r->nr]);
        // Raised only after the copy succeeded, so when a later copy fails SYS_GlobFree releases
        // exactly the strings made so far.
        r->nr++;
    }
    globfree(&g);
    return 0;
}

int SYS_GlobFree(SYS_Glob_t **result)
{
    errClear();
    if (!result || !*result) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    SYS_Glob_t *r = *result;
    // The strings go first, then the list, then the record, because each is reached through the
    // next.
    for (int i = 0; i < r->nr; i++)
        SYS_MemFree(r->list[i]);
    SYS_MemFree(r->list);
    SYS_MemFree(*result);
    return 0;
}
