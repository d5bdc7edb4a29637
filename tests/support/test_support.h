// Helpers shared by the tests: temporary directories, small files, and
// running the game as a child process with its own home and data.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed (recursively) when the object dies.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> split_lines(const std::string& text);

// Where the build put things.
std::string test_data_dir();    // the generated default data
std::string test_game_path();   // the scrubwerk executable
std::string test_build_dir();

struct RunResult {
    int exit_code = -1;
    std::string out, err;
};
// Runs PROGRAM with ARGS and extra environment "KEY=VALUE" entries (added to
// the current environment); standard input is /dev/null. Kills it after
// TIMEOUT seconds (exit_code -1 then).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, double timeout_seconds = 120);
// As run_program, and sends SIGNAL_NUMBER to the child after SIGNAL_AFTER seconds.
RunResult run_program_signalled(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, double signal_after, int signal_number,
                                double timeout_seconds = 120);
// As run_program, and WATCH(pid, seconds since the start) is called about
// every 0.2 s while the child runs (to read its /proc entries, say).
using ChildWatch = std::function<void(int pid, double elapsed)>;
RunResult run_program_watched(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const ChildWatch& watch,
                              double timeout_seconds = 120);
// The environment run_game gives the game (headless, sanitizer settings).
std::vector<std::string> game_env(const std::string& home_dir, const std::string& data_dir);

// Runs the game with HOME_DIR as the XDG data home (so the game's home is
// HOME_DIR/Scrubwerk) and DATA_DIR as ZR_HOME, headless. EVENTS, when not
// empty, is written to a file and given to the events hook.
RunResult run_game(const std::string& home_dir, const std::string& data_dir, const std::vector<std::string>& args,
                   const std::string& events = "", const std::vector<std::string>& extra_env = {},
                   double timeout_seconds = 120, const ChildWatch& watch = nullptr);
