// The game's memory as a player meets it: runs the game itself (its own
// main loop, offscreen on Mesa) with a fresh home, starts a race and prints
// the resident size 10 s into the race, at its end and at its peak.
//   game_memory_bench [--startup] [--seconds S] [--width W] [--height H] [--game PATH] [--data DIR]
// By default the race is started from the menus as a player starts one: 20
// expert robots on rabbithill (New Race, Start). --startup rides the
// start-up race of "scrubwerk --track rabbithill" instead. The race runs S
// seconds (60 by default) at W x H (1024 x 768); then the game is closed.
// The sizes are read from /proc every quarter second; the size every 10 s
// shows whether it climbs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
double resident_mb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return atof(line.c_str() + n + 1) / 1024;
    return 0;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void usage() {
    fprintf(stderr, "usage: game_memory_bench [--startup] [--seconds S] [--width W] [--height H] [--game PATH] "
                    "[--data DIR]\n");
    exit(2);
}
}  // namespace

int main(int argc, char** argv) {
    std::string game = ZR_BENCH_GAME, data = ZR_BENCH_DATA_DIR;
    bool startup = false;
    int seconds = 60, width = 1024, height = 768;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--startup") startup = true;
        else if (a == "--seconds") seconds = std::clamp(atoi(next()), 11, 3600);
        else if (a == "--width") width = std::clamp(atoi(next()), 64, 8192);
        else if (a == "--height") height = std::clamp(atoi(next()), 64, 8192);
        else if (a == "--game") game = next();
        else if (a == "--data") data = next();
        else usage();
    }
    char dir_template[] = "/tmp/game_memory_bench.XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    std::string root = dir_template, home = root + "/Scrubwerk";
    std::string mkdir = "mkdir -p '" + home + "'";
    if (system(mkdir.c_str()) != 0) return 1;
    // The settings a player would have chosen: a window, and for the race
    // from the menus 20 expert robots in the first gates.
    std::string config = "video_mode=Windowed\ntrack=rabbithill\nskill=Expert\nlaps=5\n";
    for (int g = 0; g < 40; g++) {
        char line[32];
        snprintf(line, sizeof line, "slot%02d=%s\n", g, g < 20 ? "Robot" : "Empty");
        config += line;
    }
    std::ofstream(home + "/config") << config;
    // The menus: New Race, then Start (the item below Back). The race has
    // started once the start's loading delay is logged; the close comes
    // after the race's seconds.
    // The start-up race has started before the main loop does.
    std::string events = "wait 600 Main loop\n";
    if (!startup)
        events += "0.5 0x101C 1\n0.6 0x101C 0\n1.0 0x1150 1\n1.1 0x1150 0\n1.5 0x101C 1\n1.6 0x101C 0\n"
                  "wait 600 Max loading delay\n";
    events += std::to_string(seconds + 1) + ".0 0xDEAD 1\n";
    std::ofstream(root + "/events.txt") << events;

    std::string size = std::to_string(width), tall = std::to_string(height);
    std::vector<std::string> args = {game, "--width", size, "--height", tall, "--nosound", "--debug"};
    if (startup) args.insert(args.end(), {"--track", "rabbithill"});
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        setenv("ZR_HOME", data.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string options = "[msgbox:off][events:" + root + "/events.txt]";
        setenv("TROV_OPTIONS", options.c_str(), 1);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> argv_child;
        for (std::string& s : args) argv_child.push_back(s.data());
        argv_child.push_back(nullptr);
        execv(game.c_str(), argv_child.data());
        _exit(127);
    }
    using clock = std::chrono::steady_clock;
    auto begin = clock::now();
    double raced_from = -1, at_ten = 0, last = 0, peak = 0;
    std::vector<double> every_ten;  // the resident size at 10, 20, 30 ... s
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        double t = std::chrono::duration<double>(clock::now() - begin).count();
        if (t > seconds + 900) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        double now = resident_mb(pid, "VmRSS:");
        peak = std::max(peak, resident_mb(pid, "VmHWM:"));
        if (raced_from < 0) {
            std::string log = read_text(home + "/lastlog.txt");
            size_t loop = log.find("Main loop");
            if (loop != std::string::npos && (startup || log.find("Max loading delay", loop) != std::string::npos))
                raced_from = t;
        } else {
            if (t - raced_from <= 10) at_ten = now;
            if (t - raced_from <= seconds) last = now;
            if (t - raced_from >= 10.0 * (double)(every_ten.size() + 1) && t - raced_from <= seconds + 0.5)
                every_ten.push_back(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    printf("%s at %dx%d, %d s of racing\n", startup ? "start-up race" : "20 expert robots from the menus", width,
           height, seconds);
    if (raced_from < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printf("the race did not run to its end (exit status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 1;
    }
    printf("resident: %.0f MB 10 s in, %.0f MB at %d s (%+.1f%%), peak %.0f MB\n", at_ten, last, seconds,
           at_ten > 0 ? 100 * (last - at_ten) / at_ten : 0.0, peak);
    printf("every 10 s:");
    for (double mb : every_ten) printf(" %.0f", mb);
    printf(" MB\n");
    std::string rm = "rm -rf '" + root + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "can't remove %s\n", root.c_str());
    return 0;
}
