/*
 * Helpers shared by the tests: a temporary directory removed on destruction, whole-file read and
 * write, and child process runs. run_child forks the child with /dev/null as its input and pipes
 * for its output and errors, in the current environment overridden by the given entries. The
 * parent then polls both pipes every 200 ms, sending the optional signal, the timeout kill and the
 * watch callback from the same loop, and reaps the child once both pipes close. run_game builds
 * its environment from game_env plus merged platform options, and main pins the Mesa libraries and
 * sets headless defaults before running the tests.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

TempDir::TempDir() {
    // mkdtemp fills in the XXXXXX. If it fails, path is "/tmp", and the destructor checks for
    // exactly that so it never deletes /tmp itself.
    char pattern[] = "/tmp/zrtest.XXXXXX";
    char* p = mkdtemp(pattern);
    path = p ? p : "/tmp";
}

// FTW_DEPTH visits a directory's contents before the directory, so remove finds it empty. FTW_PHYS
// removes symbolic links rather than following them. 16 caps the descriptors nftw keeps open.
static int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }

TempDir::~TempDir() {
    if (path != "/tmp") nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
    // Every parent directory is created in turn; starting at 1 skips a leading '/', and errors
    // such as an existing directory are ignored.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    FILE* f = fopen(path.c_str(), "wb");
    // A file that cannot be opened is skipped without any report.
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    // A missing file reads as empty, so callers that must tell the two apart use file_exists.
    if (!f) return "";
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A trailing newline adds no empty last line, but "a\n\nb" gives "a", "", "b". Empty text gives no
// lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// ZR_TEST_BUILD_DIR is a string macro supplied at build time, joined here with the literal.
std::string test_data_dir() { return ZR_TEST_BUILD_DIR "/data"; }
std::string test_game_path() { return ZR_TEST_BUILD_DIR "/scrubwerk"; }
std::string test_build_dir() { return ZR_TEST_BUILD_DIR; }

namespace {
RunResult run_child(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, double signal_after, int signal_number,
                    double timeout_seconds, const ChildWatch& watch);
}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, double timeout_seconds) {
    // A negative signal_after means no signal is sent.
    return run_child(program, args, env, -1, 0, timeout_seconds, nullptr);
}

RunResult run_program_signalled(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, double signal_after, int signal_number,
                                double timeout_seconds) {
    return run_child(program, args, env, signal_after, signal_number, timeout_seconds, nullptr);
}

RunResult run_program_watched(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const ChildWatch& watch, double timeout_seconds) {
    return run_child(program, args, env, -1, 0, timeout_seconds, watch);
}

namespace {
RunResult run_child(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, double signal_after, int signal_number,
                    double timeout_seconds, const ChildWatch& watch) {
    RunResult result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    // The current environment, with ENV's entries replacing those of the same
    // name (the last entry for a name wins).
    auto key_of = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) env_strings.push_back(*e);
    // Each extra entry drops every earlier one with the same key and is appended after them.
    // {"A=1", "A=2"} leaves only A=2.
    for (const std::string& extra : env) {
        std::string key = key_of(extra);
        std::vector<std::string> kept;
        for (const std::string& entry : env_strings)
            if (key_of(entry) != key) kept.push_back(entry);
        kept.push_back(extra);
        env_strings.swap(kept);
    }
    pid_t pid = fork();
    // The child reads /dev/null, writes to the pipes, and closes the read ends. execve does no
    // PATH search, so program must be a path; 127 means it could not be run.
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes the write ends, so each read reaches end of file once the child's copies
    // close. Otherwise the loop would never end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    bool killed = false;
    bool signalled = false;
    // The loop ends when both pipes reach end of file, not when the child exits. The signal and
    // timeout checks can run up to about 200 ms late.
    while (open_fds > 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double elapsed = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9;
        if (signal_after >= 0 && elapsed > signal_after && !signalled) {
            kill(pid, signal_number);
            signalled = true;
        }
        // The kill is sent once, and the loop keeps reading so any output written before it is
        // kept.
        if (elapsed > timeout_seconds && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (watch) watch((int)pid, elapsed);
        // A poll timeout or an interrupted poll just goes round again to recheck the timers.
        if (poll(fds, 2, 200) <= 0) continue;
        for (pollfd& p : fds) {
            // POLLHUP counts too, so a closed pipe is read to end of file and then dropped. poll
            // ignores descriptors set to -1.
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                open_fds--;
                continue;
            }
            (p.fd == out_pipe[0] ? result.out : result.err).append(buf, (size_t)n);
        }
    }
    int status = 0;
    // The wait is retried on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout kill gives -1 even if the child had already exited. Death by any signal also gives
    // -1.
    result.exit_code = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}
}  // namespace

std::vector<std::string> sanitizer_env();

std::vector<std::string> game_env(const std::string& home_dir, const std::string& data_dir) {
    // run_game appends its own TROV_OPTIONS later. Because the last entry for a key wins in
    // run_child, that later entry replaces this one.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + home_dir, "ZR_HOME=" + data_dir, "SDL_VIDEODRIVER=offscreen",
                                    "SDL_AUDIODRIVER=dummy", "TROV_OPTIONS=[msgbox:off]"};
    for (const std::string& e : sanitizer_env()) env.push_back(e);
    return env;
}

RunResult run_game(const std::string& home_dir, const std::string& data_dir, const std::vector<std::string>& args,
                   const std::string& events, const std::vector<std::string>& extra_env, double timeout_seconds,
                   const ChildWatch& watch) {
    std::vector<std::string> env = game_env(home_dir, data_dir);
    std::string options = "[msgbox:off]";
    if (!events.empty()) {
        std::string events_path = home_dir + "/events.txt";
        write_file(events_path, events);
        options += "[events:" + events_path + "]";
    }
    // Platform options among the extra entries join the events hook's.
    for (const std::string& e : extra_env)
        if (e.rfind("TROV_OPTIONS=", 0) == 0) options += e.substr(13);
    env.push_back("TROV_OPTIONS=" + options);
    // Other extras come after game_env's entries, so SDL_AUDIODRIVER=no_such_driver replaces
    // dummy.
    for (const std::string& e : extra_env)
        if (e.rfind("TROV_OPTIONS=", 0) != 0) env.push_back(e);
    return run_program_watched(test_game_path(), args, env, watch, timeout_seconds);
}

// Sanitizer defaults for every test program: leaks are reported, except what
// the system's GL and SDL libraries keep for the life of the process.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:allocator_may_return_null=1"; }
// These patterns match library names in leak stacks. They apply to the test program itself.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libGLX\nleak:libEGL\nleak:libgallium\nleak:libLLVM\nleak:libglapi\n"
           "leak:libdbus\nleak:libX11\nleak:libdrm\nleak:swrast_dri\nleak:_dri.so\n";
}

// Leak detection is turned off in the game child, while the file suppressions are still supplied.
std::vector<std::string> sanitizer_env() {
    // Mesa unloads its driver before the leak check, which hides where its
    // own leftovers came from; the game is leak-checked through the unit tests.
    return {"ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1",
            "LSAN_OPTIONS=suppressions=" ZR_TEST_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"};
}

// RTLD_NODELETE keeps each library mapped after any unload. A library that is missing just makes
// dlopen return null, which is ignored.
int main(int argc, char** argv) {
    // Keep Mesa's driver loaded to the end, so what it keeps for the life of
    // the process can be attributed to it (and suppressed) at exit.
    for (const char* lib : {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    // Overwrite 0 keeps any value already set in the outer environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("TROV_OPTIONS", "[msgbox:off]", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
