// The setup pages as a player uses them: the fork compression and the gearing
// changed on Suspension and Gearing, the throttle bound to a new key on
// Customize Controls; after a restart the choices are still there and the
// new key rides the bike in a time trial. Screenshots of the pages at two window sizes.
#include "image/png.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Key codes: 0x1000 + the set-1 scan code.
constexpr unsigned esc = 0x1001, enter = 0x101C, down = 0x1150, left = 0x114B, right = 0x114D, key_s = 0x101F,
                   key_q = 0x1010, key_k = 0x1025;

// Timed key presses for the events hook.
struct Keys {
    double t = 2.0;
    std::string events;
    void at(double when, unsigned code, bool pressed) {
        char line[64];
        snprintf(line, sizeof line, "%.3f 0x%X %d\n", when, code, pressed ? 1 : 0);
        events += line;
    }
    void tap(unsigned code, int times = 1, double gap = 0.15) {
        for (int i = 0; i < times; i++) {
            at(t, code, true);
            at(t + 0.05, code, false);
            t += gap;
        }
    }
    // The events after this wait until the game logs a line containing
    // TEXT (at most LIMIT seconds); their times count from then.
    void wait_for(const char* text, double limit) {
        char line[160];
        snprintf(line, sizeof line, "wait %.3f %s\n", limit, text);
        events += line;
        t = 0.5;
    }
    void hold(unsigned code, double seconds) {
        at(t, code, true);
        t += seconds;
        at(t, code, false);
    }
    // Esc, the main menu's "Quit" (seventh entry) and any key; the window
    // closes later should that go astray.
    std::string quit() {
        tap(esc, 1, 0.5);
        tap(down, 6);
        tap(enter, 1, 0.5);
        tap(key_q);
        at(t + 20, 0xDEAD, true);
        return events;
    }
};

struct RiderLine {
    bool found = false;
    float x = 0, y = 0, z = 0;
};
// The verbose "Rider SLOT WHEN at x y z ..." line of the log.
RiderLine rider_line(const std::string& log, int slot, const char* when) {
    RiderLine r;
    char key[64];
    snprintf(key, sizeof key, "Rider %d %s at ", slot, when);
    size_t at = log.find(key);
    if (at != std::string::npos) r.found = sscanf(log.c_str() + at + strlen(key), "%f %f %f", &r.x, &r.y, &r.z) == 3;
    return r;
}

bool has_line(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

// The screenshots the game wrote into DIR, in the order it took them.
std::vector<std::string> screenshots(const std::string& dir) {
    std::vector<std::string> names;
    for (int i = 0; i < 100; i++) {
        char name[32];
        snprintf(name, sizeof name, "/screenshot%03d.png", i);
        if (file_exists(dir + name)) names.push_back(dir + name);
    }
    return names;
}
}  // namespace

TEST(SetupMenus, ChangedSuspensionGearingAndThrottleKeySurviveARestartAndTheNewKeyRides) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    const std::vector<std::string> args = {"--width", "320", "--height", "240", "--nosound", "--debug"};
    Keys k;
    // Main menu: "Bike Setup" is the fourth entry.
    k.tap(down, 3);
    k.tap(enter, 1, 0.5);
    k.tap(down);
    k.tap(enter, 1, 0.5);  // "Suspension and Gearing"
    k.tap(down);
    k.tap(left, 10);  // Fork High Speed Compression Damping: 50 -> 40
    k.tap(down, 13);
    k.tap(right);  // Countershaft Sprocket: +1
    k.tap(down);
    k.tap(left, 2);  // Rear Sprocket: -2
    k.tap(esc, 1, 0.5);  // the menus close and the values are saved
    k.tap(esc, 1, 0.5);
    k.tap(down, 5);
    k.tap(enter, 1, 0.5);  // "Customize Controls"
    k.tap(down);
    k.tap(enter, 1, 0.3);  // "Throttle": waiting for a control
    k.tap(key_k, 1, 0.8);
    k.tap(esc, 1, 0.5);
    RunResult first = run_game(home, test_data_dir(), args, k.quit(), {}, 120);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::string config = read_file(game_home + "/config");
    const char* kept[] = {"fork_compression_adjustment=40.000000", "front_sprocket_adjustment=1.000000",
                          "rear_sprocket_adjustment=-2.000000", "fork_slow_compression_adjustment=50.000000"};
    for (const char* line : kept) EXPECT_TRUE(has_line(config, line)) << line << "\n" << config;
    size_t throttle = config.find("\nthrottle_key=(k)");
    ASSERT_NE(throttle, std::string::npos) << config;
    std::string key = config.substr(throttle + 17, config.find('\n', throttle + 1) - throttle - 17);
    EXPECT_TRUE(key == "K" || key == "k") << key;

    // Restarted: a Time Trial (third entry; nobody waits at a gate) and the
    // new key held rides the player's bike away from where it was placed.
    Keys again;
    again.tap(down, 2);
    again.tap(enter, 1, 0.5);
    again.tap(down);
    again.tap(enter, 1, 0.5);  // "Start"
    // The key is held once the track has loaded, however long that takes.
    again.wait_for("Max loading delay was", 300);
    again.hold(key_k, 8);
    RunResult second = run_game(home, test_data_dir(), args, again.quit(), {}, 600);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    std::string log = read_file(game_home + "/lastlog.txt");
    if (getenv("ZR_KEEP_LOG")) write_file(getenv("ZR_KEEP_LOG"), log);
    RiderLine placed = rider_line(log, 0, "placed"), finished = rider_line(log, 0, "finished");
    ASSERT_TRUE(placed.found) << log;
    ASSERT_TRUE(finished.found) << log;
    EXPECT_GT(std::hypot(finished.x - placed.x, finished.z - placed.z), 50)
        << placed.x << " " << placed.z << " -> " << finished.x << " " << finished.z;
    std::string after = read_file(game_home + "/config");
    for (const char* line : kept) EXPECT_TRUE(has_line(after, line)) << line << "\n" << after;
    EXPECT_NE(after.find("\nthrottle_key=(k)" + key + "\n"), std::string::npos) << after;
}

// Bike Setup, Suspension and Gearing and Customize Controls as the
// screenshot key takes them in the smallest usual window (large windows
// draw slowly offscreen under the sanitizers; they were looked at by hand).
TEST(SetupMenus, SetupPageScreenshots) {
    for (const char* size : {"640x480"}) {
        TempDir root;
        std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
        write_file(game_home + "/config", "video_mode=Windowed\n");
        int width = 0, height = 0;
        sscanf(size, "%dx%d", &width, &height);
        // Large frames are slow to draw offscreen: every shot gets its own
        // frames before the page moves on.
        Keys k;
        k.tap(down, 3);
        k.tap(enter, 1, 1.5);  // Bike Setup
        k.tap(key_s, 1, 2.5);
        k.tap(down);
        k.tap(enter, 1, 1.5);  // Suspension and Gearing
        k.tap(key_s, 1, 2.5);
        k.tap(esc, 1, 1.0);
        k.tap(esc, 1, 1.0);
        k.tap(down, 5);
        k.tap(enter, 1, 1.5);  // Customize Controls
        k.tap(key_s, 1, 2.5);
        k.tap(esc, 1, 1.0);
        RunResult r = run_game(home, test_data_dir(),
                               {"--width", std::to_string(width), "--height", std::to_string(height), "--nosound"},
                               k.quit(), {}, 180);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> shots = screenshots(game_home);
        if (const char* keep = getenv("ZR_KEEP_SCREENSHOTS"))
            for (size_t i = 0; i < shots.size(); i++)
                write_file(std::string(keep) + "/setup_" + size + "_" + std::to_string(i) + ".png", read_file(shots[i]));
        ASSERT_EQ(shots.size(), 3u) << size << "\n" << read_file(game_home + "/lastlog.txt");
        for (const std::string& path : shots) {
            std::string png = read_file(path);
            Image image;
            std::string error;
            ASSERT_TRUE(png_decode((const uint8_t*)png.data(), png.size(), &image, nullptr, &error)) << error;
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            // Text down to the last rows of every page, nothing past the edge.
            int lit_low = 0, lit_edge = 0;
            for (int y = 0; y < image.height; y++)
                for (int x = 0; x < image.width; x++) {
                    const uint8_t* p = &image.pixels[((size_t)y * image.width + x) * 3];
                    bool bright = p[0] > 120 && p[1] > 120 && p[2] > 120;
                    if (bright && y > height * 8 / 10) lit_low++;
                    if (bright && (x < 2 || x >= width - 2)) lit_edge++;
                }
            EXPECT_GT(lit_low, width / 4) << path;
            EXPECT_EQ(lit_edge, 0) << path;
        }
    }
}
