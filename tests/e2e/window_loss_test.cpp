// The game on a real X server whose window is taken away from outside: the
// window destroyed by another client, or the server itself gone. Either way
// the normal shutdown runs: the settings (with a resize made just before)
// are written and the log is closed after its last lines.
#include "test_support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {
double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

bool xvfb_present() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0) return true;
    return false;
}

// Our own X server on a free display, stopped when the object dies.
struct XServer {
    pid_t pid = -1;
    std::string display;
    // A server that does not come up (another one taking the same display
    // at that moment, a loaded machine) is started again, a few times.
    XServer() {
        for (int attempt = 0; attempt < 5 && display.empty(); attempt++) {
            if (attempt > 0) usleep(200000);
            start();
        }
    }
    void start() {
        stop();
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        char number[32] = {};
        size_t got = 0;
        ssize_t n;
        while (got < sizeof number - 1 && (n = read(fds[0], number + got, sizeof number - 1 - got)) > 0) {
            got += (size_t)n;
            if (strchr(number, '\n')) break;
        }
        close(fds[0]);
        if (got > 0 && strchr(number, '\n')) display = ":" + std::string(number, strcspn(number, "\n"));
    }
    // A connection to the server, waiting while it is not yet taking
    // clients; null when it never does.
    Display* connect() const {
        for (int i = 0; i < 100 && !display.empty(); i++, usleep(100000))
            if (Display* d = XOpenDisplay(display.c_str())) return d;
        return nullptr;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~XServer() { stop(); }
};

// The top-level window whose name is NAME, or 0.
::Window find_window(Display* d, ::Window w, const char* name) {
    char* text = nullptr;
    if (XFetchName(d, w, &text) && text) {
        bool match = !strcmp(text, name);
        XFree(text);
        if (match) return w;
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) found = find_window(d, children[i], name);
    if (children) XFree(children);
    return found;
}

// Ignores the errors of a client poking at a window that may be going away.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct WindowLoss : ::testing::Test {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    XServer server;
    Display* display = nullptr;
    RunResult result;
    std::thread game;

    void SetUp() override {
        if (!xvfb_present()) GTEST_SKIP() << "no Xvfb on this machine";
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        display = server.connect();
        ASSERT_TRUE(display) << "no connection to " << server.display;
        XSetErrorHandler(ignore_x_error);
        write_file(game_home + "/config", "video_mode=Windowed\n");
        std::vector<std::string> env = game_env(home, test_data_dir());
        env.push_back("DISPLAY=" + server.display);
        env.push_back("SDL_VIDEODRIVER=x11");
        game = std::thread([this, env] {
            result = run_program(test_game_path(), {"--width", "640", "--height", "480", "--nosound"}, env);
        });
    }
    void TearDown() override {
        if (game.joinable()) {
            server.stop();  // a game still waiting for its window ends with it
            game.join();
        }
        if (display) XCloseDisplay(display);
    }
    std::string log() { return read_file(game_home + "/lastlog.txt"); }
    bool wait_for(const std::function<bool()>& done, double timeout = 90) {
        for (double end = seconds_now() + timeout; seconds_now() < end; usleep(50000))
            if (done()) return true;
        return false;
    }
    // Finds the game's window and resizes it; true once the game saw that.
    ::Window resized_window() {
        ::Window w = 0;
        if (!wait_for([&] { return (w = find_window(display, DefaultRootWindow(display), "Scrubwerk")) != 0; }))
            return 0;
        XResizeWindow(display, w, 700, 500);
        XSync(display, False);
        if (!wait_for([&] { return log().find("WM_SIZE message 700x500") != std::string::npos; })) return 0;
        return w;
    }
    // The settings kept the resize and the log ends with the shutdown.
    void expect_normal_shutdown(const char* reason) {
        game.join();
        EXPECT_EQ(result.exit_code, 1) << result.err;
        std::string config = read_file(game_home + "/config");
        EXPECT_NE(config.find("xres=700\n"), std::string::npos) << config;
        EXPECT_NE(config.find("yres=500\n"), std::string::npos) << config;
        std::vector<std::string> lines = split_lines(log());
        ASSERT_GT(lines.size(), 4u);
        const char* const order[] = {reason, "Writing config files", "Destroying window"};
        size_t at = 0;
        for (const char* text : order) {
            bool found = false;
            for (; at < lines.size() && !found; at++) found = lines[at].find(text) != std::string::npos;
            EXPECT_TRUE(found) << "missing or out of order: " << text << "\n" << log();
        }
        // The last line written before the log was closed.
        EXPECT_NE(lines.back().find("Frame steps: "), std::string::npos) << lines.back();
    }
};

TEST_F(WindowLoss, WindowDestroyedByAnotherClientKeepsTheSettings) {
    ::Window w = resized_window();
    ASSERT_TRUE(w) << log();
    XDestroyWindow(display, w);
    XSync(display, False);
    expect_normal_shutdown("Unexpected destroy message!");
    EXPECT_NE(log().find("X error "), std::string::npos);
}

TEST_F(WindowLoss, ServerGoneKeepsTheSettings) {
    ASSERT_TRUE(resized_window()) << log();
    XCloseDisplay(display);
    display = nullptr;
    server.stop();
    expect_normal_shutdown("X connection lost");
}
}  // namespace
