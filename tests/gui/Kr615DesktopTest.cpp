// The real KR615 on a private X server with a tray host and a private session
// bus: it starts in the tray, a second copy ends at once, and a click on the
// tray icon shows the main window laid out as dialog 102.
// Qt and GoogleTest before Xlib, whose macros (Status, None, Bool) clash.
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "CiSkip.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The main window is found by comparing this whole string with the _NET_WM_NAME or WM_NAME of each
// top-level window.
constexpr const char* kMainTitle = "RiZU Veror Irodora Zidezu";
// The size of dialog 102. The grabbed window's pixel size divided by these numbers gives the base
// units that Layout uses.
constexpr int kDialogCx = 451, kDialogCy = 198;  // dialog units

// ---- child processes ------------------------------------------------------

struct Child {
    // A value of 0 or less means there is no process to wait for. Running, WaitExit and Stop set
    // it to -1 once the child is reaped, so it is never waited on twice.
    pid_t pid = -1;
    std::string name;

    // Polls without blocking. Any waitpid result other than 0 counts as not running and clears the
    // pid: either the child ended and was reaped, or the call failed.
    bool Running()
    {
        if (pid <= 0) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0) return true;
        pid = -1;
        return false;
    }
    // Exit status, or nullopt if it did not end within `ms`.
    std::optional<int> WaitExit(int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                // A child killed by a signal reports 128 plus the signal number. For example,
                // SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // The deadline is checked only after a poll, so even a wait of 0 ms looks once.
            if (Clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    // Waits up to 3 s after sig, then sends SIGKILL and waits another 3 s. The pid is cleared
    // either way, so a child that outlives both waits is no longer tracked.
    void Stop(int sig = SIGTERM)
    {
        if (pid <= 0) return;
        ::kill(pid, sig);
        if (!WaitExit(3000)) {
            ::kill(pid, SIGKILL);
            WaitExit(3000);
        }
        pid = -1;
    }
};

// The argument and environment arrays are built before fork, so the child only calls chdir, open,
// dup2, fcntl, execve and _exit. execve does not search PATH, so args[0] must be a full path. An
// empty env gives the child an empty environment.
Child Spawn(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& logFile, int keepFd = -1)
{
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit status 126 means the working directory could not be entered. 127 means execve
        // failed.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // The pipes are made with O_CLOEXEC. Clearing the flag on keepFd lets only that write end
        // survive execve, so Xvfb or dbus-daemon can write to it.
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return {pid, name};
}

// Reads one line from `fd` within `ms`.
std::string ReadLine(int fd, int ms)
{
    std::string line;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // poll waits at most 100 ms, so the deadline is checked at least that often.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        // One byte at a time, so nothing past the newline is consumed. If the read fails or
        // returns 0 because the writer closed, the partial line is returned, which may be empty.
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

// The program's full path on PATH; empty when it is not there.
std::string Which(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The `<=` lets the part after the last colon be tried. Empty parts, as in "a::b", are skipped
    // rather than read as the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string p = dir + "/" + program;
            if (::access(p.c_str(), X_OK) == 0) return p;
        }
        start = end + 1;
    }
    return {};
}

// Polls every 50 ms. It makes one last check after the deadline, so a condition that turns true at
// the very end still counts.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// ---- X11 window tree ------------------------------------------------------

std::string StringProperty(Display* dpy, Window w, const char* atomName)
{
    // Reads at most 1024 32-bit units of the property. Only 8-bit data is kept, so a property of
    // another format gives an empty string.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, atomName, False), 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success
        && data) {
        if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

// Gives the class part of WM_CLASS, or an empty string if the window has none. Both returned
// strings are freed.
std::string WindowClass(Display* dpy, Window w)
{
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(dpy, w, &hint)) {
        if (hint.res_class) out = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

// Direct children only. Returns an empty vector if XQueryTree fails or the window has no children.
std::vector<Window> Children(Display* dpy, Window w)
{
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

// IsViewable needs the window and all its ancestors to be mapped. If the attributes cannot be
// read, the result is false.
bool IsMapped(Display* dpy, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// The class is compared without regard to case.
bool IsKr615(Display* dpy, Window w) { return strcasecmp(WindowClass(dpy, w).c_str(), "KR615") == 0; }

// Searches only direct children of the root and returns 0 if none carries the title.
Window FindMainWindow(Display* dpy)
{
    for (Window w : Children(dpy, DefaultRootWindow(dpy)))
        if (StringProperty(dpy, w, "_NET_WM_NAME") == kMainTitle || StringProperty(dpy, w, "WM_NAME") == kMainTitle) return w;
    return 0;
}

// A KR615 window embedded, mapped, inside another program's top-level: the
// tray icon in the tray host.
Window FindEmbeddedTrayIcon(Display* dpy)
{
    // A depth-first search through every level of descendants that stops at the first mapped KR615
    // window.
    std::function<Window(Window)> search = [&](Window w) -> Window {
        for (Window c : Children(dpy, w)) {
            if (IsKr615(dpy, c) && IsMapped(dpy, c)) return c;
            if (Window f = search(c)) return f;
        }
        return 0;
    };
    // Top-level windows of KR615 itself are skipped, so the icon must sit inside another program's
    // window, such as the tray host's.
    for (Window top : Children(dpy, DefaultRootWindow(dpy)))
        if (!IsKr615(dpy, top))
            if (Window f = search(top)) return f;
    return 0;
}

using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);

bool ClickWindowCentre(Display* dpy, Window w)
{
    // Static, so the dlopen is tried only on the first call, and a failure is never retried.
    // Loading at run time keeps libXtst out of the test's link; without it the function returns
    // false.
    static void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
    if (!xtst) return false;
    auto motion = reinterpret_cast<FakeMotion>(::dlsym(xtst, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<FakeButton>(::dlsym(xtst, "XTestFakeButtonEvent"));
    if (!motion || !button) return false;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    int x = 0, y = 0;
    Window child = 0;
    // XTest motion is absolute on the screen, so the window's centre is turned into root
    // coordinates. The press and release of button 1 then make one left click there.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &x, &y, &child);
    motion(dpy, -1, x, y, 0);
    button(dpy, 1, True, 0);
    button(dpy, 1, False, 0);
    XFlush(dpy);
    return true;
}

// Copies the window pixel by pixel. The masks take red, green and blue from bits 16–23, 8–15 and
// 0–7, which fits the 24-bit screen Xvfb is started with. On failure it returns a null image.
QImage Grab(Display* dpy, Window w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return {};
    XImage* xi = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!xi) return {};
    QImage img(a.width, a.height, QImage::Format_RGB32);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            img.setPixel(x, y, qRgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)));
        }
    XDestroyImage(xi);
    return img;
}

// ---- layout in dialog units -----------------------------------------------

struct Layout {
    const QImage& img;
    double baseX, baseY;  // px per 4 and per 8 dialog units
    QRgb background;

    // Converts dialog units to pixels as x × baseX / 4, rounded. For example, with baseX 7, x 22
    // gives 38.5, which rounds to 39.
    int Px(double dluX) const { return static_cast<int>(std::lround(dluX * baseX / 4)); }
    // Computes y × baseY / 8. For example, with baseY 16, y 170 gives 340.
    int Py(double dluY) const { return static_cast<int>(std::lround(dluY * baseY / 8)); }
    // Share of pixels in the dialog-unit rectangle that differ from the
    // window's background.
    double Ink(double x, double y, double cx, double cy) const
    {
        const int x0 = Px(x), y0 = Py(y), x1 = Px(x + cx), y1 = Py(y + cy);
        int ink = 0, all = 0;
        // The rectangle is clipped to the image.
        for (int py = y0; py < y1 && py < img.height(); ++py)
            for (int px = x0; px < x1 && px < img.width(); ++px) {
                ++all;
                if (img.pixel(px, py) != background) ++ink;
            }
        // A rectangle that holds no pixels counts as no ink.
        return all ? static_cast<double>(ink) / all : 0.0;
    }
};

// Each test gets its own Xvfb, session bus and tray host in a fresh temporary folder. SetUp must
// produce the display and the bus address before env is built, and the tray host needs both.
class Kr615DesktopTest : public testing::Test {
protected:
    fs::path tmp, work, run;
    std::vector<std::string> env;
    Child xvfb, bus, tray, app;
    Display* dpy = nullptr;

    void SetUp() override
    {
        const std::string xvfbPath = Which("Xvfb"), trayerPath = Which("trayer"), busPath = Which("dbus-daemon");
        // Missing tools either skip the test or fail it, as KR_SKIP_OR_FAIL_IN_CI decides.
        if (xvfbPath.empty() || trayerPath.empty() || busPath.empty())
            KR_SKIP_OR_FAIL_IN_CI("Xvfb, trayer and dbus-daemon are needed");
        char tmpl[] = "/tmp/kr615-desktop-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        work = tmp / "work";
        run = tmp / "run";
        fs::create_directories(work);
        fs::create_directories(run);
        // Replacing the permissions with owner_all leaves mode 0700, the only mode the XDG base
        // directory rules accept for a runtime directory.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);

        int xfd[2];
        ASSERT_EQ(::pipe2(xfd, O_CLOEXEC), 0);
        // With -displayfd, Xvfb picks a free display number and writes it as a line to the pipe's
        // write end, which is kept open across execve.
        xvfb = Spawn("Xvfb", {xvfbPath, "-displayfd", std::to_string(xfd[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                     "", (tmp / "xvfb.log").string(), xfd[1]);
        ::close(xfd[1]);
        // The parent's write end has already been closed, so if Xvfb dies ReadLine sees end of
        // file instead of waiting the full 15 s. An empty line leaves just ":", which fails the
        // next check.
        const std::string display = ":" + ReadLine(xfd[0], 15000);
        ::close(xfd[0]);
        ASSERT_NE(display, ":") << "Xvfb gave no display";

        int bfd[2];
        ASSERT_EQ(::pipe2(bfd, O_CLOEXEC), 0);
        // --print-address writes the bus address as one line to the inherited pipe end.
        bus = Spawn("dbus-daemon",
                    {busPath, "--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--print-address=" + std::to_string(bfd[1])},
                    {}, "", (tmp / "bus.log").string(), bfd[1]);
        ::close(bfd[1]);
        const std::string busAddress = ReadLine(bfd[0], 15000);
        ::close(bfd[0]);
        ASSERT_FALSE(busAddress.empty()) << "no session bus";

        const char* path = std::getenv("PATH");
        // This is the whole environment for the tray host and KR615. HOME and the XDG folders lie
        // inside tmp, so the user's own settings are neither read nor written.
        env = {"DISPLAY=" + display,
               "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
               "HOME=" + tmp.string(),
               "XDG_RUNTIME_DIR=" + run.string(),
               "XDG_CONFIG_HOME=" + (tmp / "config").string(),
               "XDG_DATA_HOME=" + (tmp / "data").string(),
               "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
               "LANG=C.UTF-8",
               "QT_QPA_PLATFORM=xcb"};

        // The test's own connection, used for every window query, grab and fake click.
        dpy = XOpenDisplay(display.c_str());
        ASSERT_NE(dpy, nullptr);
        tray = Spawn("trayer", {trayerPath, "--edge", "bottom", "--align", "right", "--height", "32", "--widthtype", "request"}, env, "",
                     (tmp / "trayer.log").string());
        const Atom trayAtom = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
        // A tray host announces itself by owning _NET_SYSTEM_TRAY_S0, the system tray selection
        // for screen 0.
        ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(dpy, trayAtom) != None; }, 15000)) << "the tray host did not start";
    }

    // Stops everything in reverse order: the app, then this connection before Xvfb goes away. The
    // temporary folder is removed only when the test passed; otherwise its logs stay.
    void TearDown() override
    {
        // Stop does nothing when the app was never started, because its pid is still -1.
        app.Stop(SIGKILL);
        if (dpy) XCloseDisplay(dpy);
        tray.Stop();
        bus.Stop();
        xvfb.Stop();
        if (!tmp.empty() && !HasFailure()) fs::remove_all(tmp);
        else if (!tmp.empty()) std::fprintf(stderr, "logs kept in %s\n", tmp.c_str());
    }

    // KR615 runs in work, so files it writes relative to its working folder land there.
    Child StartKr615(const std::string& logName) { return Spawn("KR615", {KR615_PATH}, env, work.string(), (tmp / logName).string()); }
};

TEST_F(Kr615DesktopTest, StartsInTheTrayRefusesASecondCopyAndShowsDialog102)
{
    app = StartKr615("kr615.log");

    // Starts hidden, as a tray icon.
    Window icon = 0, main = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            icon = FindEmbeddedTrayIcon(dpy);
            main = FindMainWindow(dpy);
            // Success needs both windows to exist and the main window to be unmapped.
            return icon && main && !IsMapped(dpy, main);
        },
        30000))
        << "tray icon " << icon << ", main window " << main;
    ASSERT_TRUE(app.Running());
    // Not ready yet (no client attached): the red square of icon 129, once
    // the icon has painted.
    const auto trayIsRed = [&] {
        const QImage trayImage = Grab(dpy, icon);
        int red = 0;
        for (int y = 0; y < trayImage.height(); ++y)
            for (int x = 0; x < trayImage.width(); ++x) {
                const QColor c = trayImage.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 60 && c.blue() < 60) ++red;
            }
        // At least a third of the pixels must be strongly red. A null grab never counts.
        return !trayImage.isNull() && red > trayImage.width() * trayImage.height() / 3;
    };
    EXPECT_TRUE(WaitFor(trayIsRed, 5000)) << "tray icon is not the not-ready picture";

    // A second start ends at once and silently; the first keeps running, hidden.
    Child second = StartKr615("kr615-second.log");
    const std::optional<int> secondExit = second.WaitExit(10000);
    // The second copy is a local Child that TearDown does not stop, so it is killed here if it is
    // still running.
    if (!secondExit) second.Stop(SIGKILL);
    ASSERT_TRUE(secondExit.has_value()) << "the second copy kept running";
    EXPECT_EQ(*secondExit, 0);
    EXPECT_TRUE(app.Running());
    // The same window id shows that the first copy is still the one holding the main window.
    EXPECT_EQ(FindMainWindow(dpy), main);
    EXPECT_FALSE(IsMapped(dpy, main));

    // A left click on the tray icon shows the main window. Until the first
    // status poll (2 s) the window hides itself at its first painting, so
    // click until it stays.
    const bool shown = WaitFor(
        [&] {
            // The window counts as shown only if it is still mapped 700 ms later.
            if (IsMapped(dpy, main)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                return IsMapped(dpy, main);
            }
            // The icon is looked up again on each round. The click's result is ignored; the outer
            // wait retries for up to 30 s, and each round waits up to 2 s for the window to map.
            ClickWindowCentre(dpy, FindEmbeddedTrayIcon(dpy));
            WaitFor([&] { return IsMapped(dpy, main); }, 2000);
            return false;
        },
        30000);
    ASSERT_TRUE(shown) << "the main window did not show";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it paint

    const QImage img = Grab(dpy, main);
    ASSERT_FALSE(img.isNull());
    // Saved into the test's working folder so the layout can be inspected.
    img.save("main-window.png");

    // The size fixes the dialog base units; "Arial" 10 pt stands at about 7 x 16 px.
    Layout l{img, img.width() * 4.0 / kDialogCx, img.height() * 8.0 / kDialogCy, img.pixel(3, 3)};
    EXPECT_GE(l.baseX, 6.0);
    EXPECT_LE(l.baseX, 8.5);
    EXPECT_GE(l.baseY, 13.0);
    EXPECT_LE(l.baseY, 19.0);

    struct Box {
        const char* what;
        double x, y, cx, cy;
    };
    std::vector<Box> controls = {
        {"Help", 35, 170, 53, 16}, {"Record", 117, 170, 53, 16}, {"Hide", 198, 170, 53, 16}, {"Exit", 285, 170, 53, 16},
        {"Mode Select", 374, 161, 63, 32},
    };
    // Rows 1–10 form the left column and rows 11–20 the right. Each row sits 15 DLU below the one
    // before it, starting at y 9, so rows 1 and 11 start at 9 and rows 10 and 20 start at 144.
    for (int k = 1; k <= 20; ++k) {
        const bool left = k <= 10;
        const double top = 9 + 15 * ((k - 1) % 10);
        controls.push_back({"file name", left ? 22.0 : 246.0, top, 117, 12});
        controls.push_back({"Play", left ? 144.0 : 368.0, top, 30, 12});
        controls.push_back({"Select", left ? 179.0 : 403.0, top, 37, 12});
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const Box& b = controls[i];
        SCOPED_TRACE(std::string(b.what) + " #" + std::to_string(i));
        // Each control must differ from the background in more than 10% of its pixels.
        EXPECT_GT(l.Ink(b.x, b.y, b.cx, b.cy), 0.10);
    }
    // Empty background between the rows, between the two columns, left of
    // the labels and between the table and the buttons.
    const std::vector<Box> gaps = {
        {"left margin", 1, 1, 8, 190}, {"between columns", 217, 5, 13, 150},
        {"below the table", 5, 157, 360, 11},
    };
    std::vector<Box> allGaps = gaps;
    for (int i = 1; i < 10; ++i) {
        // The bottom edge of row i. The checked strip runs from 0.6 to 3 DLU below it. For
        // example, for i 1 the row ends at 21, the strip covers 21.6–24, and row 2 starts at 24.
        const double bottom = 9 + 15 * (i - 1) + 12;
        allGaps.push_back({"between rows, left", 22, bottom + 0.6, 194, 2.4});
        allGaps.push_back({"between rows, right", 246, bottom + 0.6, 194, 2.4});
    }
    for (const auto& g : allGaps) {
        SCOPED_TRACE(g.what);
        // Each gap must be less than 1% ink.
        EXPECT_LT(l.Ink(g.x, g.y, g.cx, g.cy), 0.01);
    }
}

}  // namespace
