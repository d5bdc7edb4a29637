// The menus as a newcomer meets them: started with no arguments the game
// shows the title with the main menu; New Race sets up a one-lap race of
// five robots on rabbithill and starts it, the race runs to its final
// results, Quit ends the game, and the next start finds every choice
// again. A game controller
// alone reaches a race and comes back to the menus and out.
#include "image/png.h"
#include "platform/input.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// Key codes: 0x1000 + the set-1 scan code.
constexpr unsigned key_esc = 0x1001, key_enter = 0x101C, key_up = 0x1148, key_down = 0x1150, key_left = 0x114B,
                   key_right = 0x114D, key_s = 0x101F, key_q = 0x1010;

struct Script {
    double t = 2.0;
    std::string events;
    // A press (and its release) at the current time, then STEP seconds on.
    void press(unsigned code, double step = 0.15) {
        char line[64];
        snprintf(line, sizeof line, "%.3f 0x%X 1\n%.3f 0x%X 0\n", t, code, t + 0.05, code);
        events += line;
        t += step;
    }
    void presses(unsigned code, int n) {
        for (int i = 0; i < n; i++) press(code);
    }
    // Typed characters, as the window reports them.
    void type(const char* text) {
        char line[64];
        for (const char* c = text; *c; c++) {
            snprintf(line, sizeof line, "%.3f %d 1\n", t, (unsigned char)*c);
            events += line;
            t += 0.15;
        }
    }
    void wait(double seconds) { t += seconds; }
    // The events after this wait until the game logs a line containing
    // TEXT (at most LIMIT seconds); their times count from then.
    void wait_for(const char* text, double limit) {
        char line[160];
        snprintf(line, sizeof line, "wait %.3f %s\n", limit, text);
        events += line;
        t = 0.5;
    }
    // The script with the window closed FALLBACK seconds on (should the
    // menus' quit go astray).
    std::string done(double fallback = 45) const {
        char line[64];
        snprintf(line, sizeof line, "%.3f 0xDEAD 1\n", t + fallback);
        return events + line;
    }
};

// Runs the game and tells whether it ended before the script's fallback
// close (which the events hook logs).
struct TimedRun {
    RunResult result;
    bool quit_by_menu = false;
};
TimedRun run_timed(const std::string& home, const std::vector<std::string>& args, const Script& s,
                   const std::vector<std::string>& env, double timeout) {
    TimedRun run;
    run.result = run_game(home, test_data_dir(), args, s.done(), env, timeout);
    std::string log = read_file(home + "/Scrubwerk/lastlog.txt");
    run.quit_by_menu = !log.empty() && log.find("Event script: closing the window") == std::string::npos;
    return run;
}

std::vector<std::string> screenshots(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("screenshot", 0) == 0) names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Image decode(const std::string& path) {
    std::string png = read_file(path);
    Image image;
    std::string error;
    EXPECT_TRUE(png_decode((const uint8_t*)png.data(), png.size(), &image, nullptr, &error)) << path << error;
    return image;
}

// Bright pixels (text, all channels above 120 over the dimmed view) in the
// rows Y0..Y1 of the image.
int bright_pixels(const Image& image, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < image.width; x++) {
            const uint8_t* p = &image.pixels[((size_t)y * image.width + x) * 3];
            if (p[0] > 120 && p[1] > 120 && p[2] > 120) n++;
        }
    return n;
}
}  // namespace

TEST(Menus, ANewcomerRacesFiveRobotsOneLapFromTheTitleToTheFinalResultsAndFindsTheChoicesAgain) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    // The clock runs eight times as fast (below): the keys wait for the
    // menus, and the race takes as long as the machine needs to simulate it.
    Script s;
    s.wait_for("Main loop: menus open", 600);
    s.press(key_enter, 1.0);  // "New Race"
    // Items: Back, Start, Track, Record Demo, Robot Skill, Minutes, Laps,
    // then Gate 1..40 (gate 20, item 26, is the player's).
    s.presses(key_down, 2);
    s.type("rabbit");  // the track by its long name, "Rabbit Hill"
    s.presses(key_down, 2);
    s.presses(key_right, 2);  // Robot Skill: "Expert"
    s.presses(key_down, 2);
    s.presses(key_left, 4);  // Laps: 5 -> 1
    s.presses(key_down, 20);
    s.press(key_left);  // Gate 20: "Human" -> "Empty"; five robots remain
    s.presses(key_up, 25);
    s.press(key_enter, 1.0);  // "Start"
    // The robots race their lap (the player watches: nobody waits for an
    // unfinished player); once every one is in, the final results show.
    // Then a screenshot, Esc, "Quit", any key.
    s.wait_for("Final results", 2400);
    s.press(key_s, 1.0);
    s.press(key_esc, 1.0);
    s.presses(key_down, 6);
    s.press(key_enter, 1.0);
    s.press(key_q);
    TimedRun run = run_timed(home, {"--width", "160", "--height", "120", "--nosound", "--debug"}, s,
                             {"TROV_OPTIONS=[clockrate:8]"}, 420);
    const RunResult& r = run.result;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(run.quit_by_menu);
    // Five robots behind gates 18, 19, 21, 22 and 23; nobody at the player's gate.
    std::string log = read_file(game_home + "/lastlog.txt");
    for (int slot : {17, 18, 20, 21, 22}) {
        std::string placed = "Rider " + std::to_string(slot) + " placed";
        EXPECT_NE(log.find(placed), std::string::npos) << placed << "\n" << log;
    }
    EXPECT_EQ(log.find("Rider 19 placed"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading heights"), std::string::npos);
    // The race ended with the final results of the five, written out, and
    // the screenshot was taken over them.
    size_t final_results = log.find("Final results: 5 riders");
    ASSERT_NE(final_results, std::string::npos) << log;
    EXPECT_NE(log.find("Saved \"screenshot", final_results), std::string::npos) << log;
    std::vector<std::string> results = split_lines(read_file(game_home + "/results.txt"));
    ASSERT_GT(results.size(), 7u);
    EXPECT_EQ(results[0].substr(0, results[0].find("|Date=")), "Time=0.00|Laps=1|Track=rabbithill");
    for (int row = 2; row < 7; row++) EXPECT_NE(results[(size_t)row].find("|    1 |"), std::string::npos) << results[(size_t)row];

    // Restarted: the choices are still there.
    std::string config = read_file(game_home + "/config");
    for (const char* line : {"\ntrack=rabbithill\n", "\nskill=Expert\n", "\nlaps=1.000000\n", "\nslot19=Empty\n",
                             "\nslot17=Robot\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line << config;
    Script again;
    again.press(key_esc, 0.5);
    RunResult second = run_game(home, test_data_dir(), {"--width", "320", "--height", "240", "--nosound"},
                                again.done(0.5), {}, 120);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    std::string after = read_file(game_home + "/config");
    for (const char* line : {"\nskill=Expert\n", "\nlaps=1.000000\n", "\nslot19=Empty\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << after;
}

// The main menu (entries in the middle, the disclaimer at the bottom) and
// New Race (down to its last row of gates) as the screenshot key takes them.
TEST(Menus, MainMenuAndNewRaceScreenshots) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    Script s;
    s.press(key_s, 1.0);
    s.press(key_enter, 1.0);  // "New Race"
    s.press(key_s, 1.0);
    RunResult r = run_game(home, test_data_dir(), {"--width", "640", "--height", "480", "--nosound"}, s.done(1), {}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> shots = screenshots(game_home);
    ASSERT_EQ(shots.size(), 2u);
    Image main_menu = decode(shots[0]), new_race = decode(shots[1]);
    ASSERT_EQ(main_menu.width, 640);
    ASSERT_EQ(new_race.height, 480);
    EXPECT_GT(bright_pixels(main_menu, 200, 400), 1000);
    EXPECT_GT(bright_pixels(main_menu, 440, 470), 200);
    EXPECT_GT(bright_pixels(new_race, 400, 470), 500);
    EXPECT_LT(bright_pixels(new_race, 472, 480), 20);  // nothing below the last gates
}

// A game controller alone: A opens New Race, the D-pad moves to "Start",
// A starts the race; Start brings the main menu over it, B does nothing
// there, the D-pad goes down to "Quit" and A twice ends the game.
TEST(Menus, AGameControllerReachesARaceAndComesBack) {
    TempDir root;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/config", "video_mode=Windowed\n");
    unsigned pad = device_id_for_name("XInputGamepad0", nullptr, 0);
    Script s;
    s.press(pad | pad_a, 1.0);  // "New Race"
    s.press(pad | pad_dpad_down);
    s.press(pad | pad_a, 8.0);  // "Start": the track loads, the race begins
    s.press(pad | pad_start, 1.0);
    s.press(pad | pad_b);
    s.presses(pad | pad_dpad_down, 6);
    s.press(pad | pad_a, 1.0);  // "Quit"
    s.press(pad | pad_a);
    TimedRun run = run_timed(home, {"--width", "320", "--height", "240", "--nosound", "--debug"}, s,
                             {"TROV_OPTIONS=[virtualpad:on]"}, 120);
    const RunResult& r = run.result;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(run.quit_by_menu);  // by the quit confirmation, not the fallback close
    std::string log = read_file(game_home + "/lastlog.txt");
    ASSERT_NE(log.find("XInputGamepad0 found"), std::string::npos) << log;
    // The default line-up: the player at gate 20 among five robots.
    EXPECT_NE(log.find("Rider 19 placed"), std::string::npos) << log;
    EXPECT_NE(log.find("Rider 22 placed"), std::string::npos) << log;
}

// Playback Race: the demos of the home directory are its entries. Racing
// against the default demo with "Record Demo" on puts the player at the
// New Race's "Human" gate and turns the recording off (it would write over
// the file being played); "Playback Only" just watches.
TEST(Menus, PlaybackRaceWatchesOrRacesAgainstADemo) {
    TempDir root;
    std::string recorder_home = root / "recorder";
    RunResult rec = run_program(test_build_dir() + "/zr_race",
                                {"--data", test_data_dir(), "--home", recorder_home, "--track", "rabbithill", "--riders",
                                 "2", "--laps", "1", "--max-seconds", "20", "--demo", "--quiet", "--centreline"},
                                {});
    ASSERT_TRUE(file_exists(recorder_home + "/demos/default.zrdemo")) << rec.out << rec.err;
    std::string home = root / "xdg", game_home = root / "xdg/Scrubwerk";
    write_file(game_home + "/demos/default.zrdemo", read_file(recorder_home + "/demos/default.zrdemo"));
    for (const char* mode : {"Race Against", "Playback Only"}) {
        write_file(game_home + "/config",
                   std::string("video_mode=Windowed\nrecord=Yes\nplayback_mode=") + mode + "\n");
        Script s;
        s.press(key_down);
        s.press(key_enter, 1.0);  // "Playback Race": Cancel, Playback Mode, Prev Page, the demo, Next Page
        s.presses(key_down, 3);
        s.press(key_enter, 5.0);
        RunResult r = run_game(home, test_data_dir(), {"--width", "160", "--height", "120", "--nosound", "--debug"},
                               s.done(0), {}, 120);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string log = read_file(game_home + "/lastlog.txt");
        EXPECT_NE(log.find("@rabbithill/"), std::string::npos) << mode << ": the demo's track loaded\n" << log;
        bool against = std::string(mode) == "Race Against";
        EXPECT_EQ(log.find("Rider 19 placed") != std::string::npos, against) << mode << "\n" << log;
        EXPECT_EQ(log.find("Can't record and play from same file - recording disabled") != std::string::npos, against)
            << mode << "\n" << log;
    }
}
