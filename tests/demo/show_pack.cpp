#include "show_pack.h"

#include "ogg_writer.h"

#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace showtest {

// Pixels of the 800 x 450 picture; the animations' canvas is 1280 x 720,
// 1.6 canvas units to a pixel.
const Region SHOWTEST_REGIONS[6] = {
    {100, 100, 300, 350}, // part 1: left
    {500, 100, 700, 350}, // part 2: right
    {250, 300, 550, 420}, // part 3: top
    {420, 150, 540, 210}, // part 4: right of the centre, in the close-up
    {300, 130, 500, 320}, // part 5: the cubes around the centre
    {200, 30, 600, 130},  // part 6: bottom
};

static bool write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// One untextured white rectangle over the region, all the time.
static std::string picture_ife(const Region &r)
{
    const double s = 1.6;
    std::ostringstream o;
    o << "# test picture\n1\n0\nwhite.tga\n\nbox\n1\n0\n"
      << "0 " << (r.x0 + r.x1) / 2.0 * s << " " << (r.y0 + r.y1) / 2.0 * s << " 0 0 " << (r.x1 - r.x0) * s << " "
      << (r.y1 - r.y0) * s << " 255 255 255 255\n";
    return o.str();
}

static std::string le16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

static std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

static std::string tga_8x8(void)
{
    std::string t(18, '\0');
    t[2] = 2; // uncompressed true colour
    t[12] = 8;
    t[14] = 8;
    t[16] = 32;
    t[17] = 8; // eight alpha bits
    for (int i = 0; i < 64; ++i)
        t += std::string("\xff\xff\xff\x80", 4);
    return t;
}

bool WriteShowData(const std::string &dir, const std::vector<std::string> &omit, std::string *error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<std::pair<std::string, std::string>> files;
    const char *parts[6] = {"part1.ife", "part2.ife", "part3.ife", "part4.ife", nullptr, "part6.ife"};
    for (int p = 0; p < 6; ++p)
        if (parts[p])
            files.push_back({parts[p], picture_ife(SHOWTEST_REGIONS[p])});
    // A bar growing over the loading, an empty frame, a fade from and to black.
    files.push_back({"loading.ife", "1\n0\nwhite.tga\n\nbar\n2\n0\n0 640 360 0 0 0 40 255 255 255 255\n"
                                    "1000 640 360 0 0 1200 40 255 255 255 255\n"});
    files.push_back({"keret.ife", "0\n0\n"});
    files.push_back({"fadein.ife", "1\n0\nwhite.tga\n\nfade\n2\n2\n0 640 360 0 0 1280 720 0 0 0 255\n"
                                   "1000 640 360 0 0 1280 720 0 0 0 0\n"});
    files.push_back({"fadeout.ife", "1\n0\nwhite.tga\n\nfade\n2\n2\n0 640 360 0 0 1280 720 0 0 0 0\n"
                                    "1000 640 360 0 0 1280 720 0 0 0 255\n"});
    // Twenty seconds of loudness per track; the show reads silence beyond.
    for (int n = 1; n <= 14; ++n) {
        std::string rms;
        for (int i = 0; i < 2000; ++i)
            rms += le16(static_cast<uint16_t>((i * 37 + n * 1000) % 30000));
        char name[16];
        std::snprintf(name, sizeof name, "%02d.rms", n);
        files.push_back({name, rms});
    }
    std::string msd;
    for (uint32_t i = 0; i < 10; ++i)
        msd += le32(i * 24000) + std::string{1, static_cast<char>(i % 27), static_cast<char>(40 + i), 0};
    files.push_back({"music.msd", msd});
    const std::vector<uint8_t> ogg = oggtest::encode(oggtest::sweep(1.0, 2, 44100), 2, 44100);
    files.push_back({"music.ogg", std::string(ogg.begin(), ogg.end())});
    files.push_back({"envflare.tga", tga_8x8()});

    // The real shaders, dialog sets and font.
    std::vector<fs::path> copies;
    for (const auto &e : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "content/shaders", ec))
        copies.push_back(e.path());
    for (const char *n : {"cfg.xml", "msgbox.xml"})
        copies.push_back(fs::path(QV_SOURCE_DIR) / "content/ui" / n);
    copies.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    auto omitted = [&](const std::string &name) {
        for (const std::string &o : omit)
            if (o == name)
                return true;
        return false;
    };
    for (const auto &[name, bytes] : files) {
        if (omitted(name))
            continue;
        if (!write_bytes(dir + "/" + name, bytes)) {
            if (error)
                *error = "cannot write " + dir + "/" + name;
            return false;
        }
    }
    for (const fs::path &p : copies) {
        if (omitted(p.filename().string()))
            continue;
        fs::copy_file(p, fs::path(dir) / p.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            if (error)
                *error = "cannot copy " + p.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool PackDir(const std::string &dir, const std::string &pack, std::string *error)
{
    RunResult r = Run(std::string(QV_BINARY_DIR) + "/qvpack", {"create", pack, dir}, dir, 120);
    if (r.code != 0 && error)
        *error = "qvpack failed (" + std::to_string(r.code) + "): " + r.err;
    return r.code == 0;
}

std::string MakeInstall(const std::string &root, const std::vector<std::string> &exes,
                        const std::vector<std::string> &omit, std::string *error)
{
    const std::string app = root + "/app", data = root + "/data";
    std::error_code ec;
    fs::create_directories(app, ec);
    for (const std::string &e : exes) {
        fs::copy_file(e, fs::path(app) / fs::path(e).filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            if (error)
                *error = "cannot copy " + e + ": " + ec.message();
            return "";
        }
    }
    if (!WriteShowData(data, omit, error))
        return "";
    if (!PackDir(data, app + "/driftmarrow.dat", error))
        return "";
    fs::remove_all(data, ec);
    return app;
}

std::string TempDir(const std::string &tag)
{
    std::string tmpl = (fs::temp_directory_path() / ("qvshow-" + tag + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char *d = mkdtemp(buf.data());
    return d ? std::string(d) : std::string();
}

std::set<std::string> FilesBelow(const std::string &dir)
{
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            files.insert(fs::relative(it->path(), dir).string());
    return files;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

RunResult Run(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd, int timeoutS,
              long addressSpaceMB, const Env &env, const Interrupt &interrupt)
{
    RunResult r;
    const std::string dir = TempDir("run");
    const std::string out = dir + "/out", err = dir + "/err";
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        if (addressSpaceMB > 0) {
            const rlim_t bytes = static_cast<rlim_t>(addressSpaceMB) << 20;
            const struct rlimit lim = {bytes, bytes};
            setrlimit(RLIMIT_AS, &lim);
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_CACHE_HOME", SHOWTEST_CACHE, 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        for (const auto &[name, value] : env) {
            if (value)
                setenv(name.c_str(), value, 1);
            else
                unsetenv(name.c_str());
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(exe.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
    int status = 0;
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (interrupt.sig && !r.signalled && ReadFile(err).find(interrupt.after) != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            kill(pid, interrupt.sig);
            r.signalled = true;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.code = 128 + WTERMSIG(status);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

bool ReadPng(const std::string &path, Picture *pic)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    pic->w = static_cast<int>(image.width);
    pic->h = static_cast<int>(image.height);
    pic->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, pic->rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

} // namespace showtest
