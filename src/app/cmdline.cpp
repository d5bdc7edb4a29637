/*
 * Parses the program's arguments against a fixed option table and writes each recognised option
 * into a CommandLine or straight into g_config. parse_command_line walks argv once, sorting each
 * argument into the single demo file or an option, and takes an option's value from "NAME=VALUE"
 * or from the next argument. find_option resolves names by exact match, and apply_option checks
 * the value against the option's kind, then acts by name and clamps numeric ranges. The first
 * error stops parsing and leaves its message in *error, and --open-home ends parsing as soon as it
 * is applied.
 */
#include "app/cmdline.h"
#include "core/config.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// no_value options take no argument and are refused in NAME=VALUE form; int_value and float_value
// are checked as numbers before anything is applied; text_value strings are passed through as
// given.
enum ValueKind { no_value, int_value, float_value, text_value };

// One accepted option: its full name including the leading dashes, and the kind of value it takes.
struct OptionSpec {
    const char* name;
    ValueKind kind;
};

// Every name a user may type; an argument that matches none of them is a parse error, and the
// entry's kind decides whether a value is consumed.
const OptionSpec option_table[] = {
    {"--fugly", no_value},         {"--nosound", no_value},
    {"--novertexarrays", no_value}, {"--learn", no_value},
    {"--nolearn", no_value},       {"--nommx", no_value},
    {"--debug", no_value},         {"--super-debug", no_value},
    {"--practice", no_value},      {"--warp", no_value},
    {"--texture-detail", int_value}, {"--ground-texture-detail", int_value},
    {"--roostfrequency", int_value}, {"--erode", float_value},
    {"--detail", float_value},     {"--max-detail-distance", float_value},
    {"--lod-scale", float_value},  {"--lod-bias", float_value},
    {"--lock-fps", float_value},   {"--fake-lag", float_value},
    {"--fake-loss", int_value},    {"--record-audio", text_value},
    {"--record-video", no_value},  {"--rotate-lineup", int_value},
    {"--editor", no_value},        {"--hidden-pause", no_value},
    {"--hidden-hud", no_value},    {"--bikes", text_value},
    {"--width", int_value},        {"--height", int_value},
    {"--depth", int_value},        {"--zdepth", int_value},
    {"--draw-fps", int_value},     {"--draw-time", int_value},
    {"--draw-ping", int_value},    {"--draw-speed", int_value},
    {"--draw-render-stats", int_value}, {"--accurate-skip", no_value},
    {"--track", text_value},       {"--connect", text_value},
    {"--password", text_value},    {"--chase-center", text_value},
    {"--open-home", no_value},     {"--glfinish", no_value},
    {"--glversion", text_value},   {"--print-orientation", no_value},
};

// Matches when the table name has exactly LENGTH characters equal to the first LENGTH of NAME, so
// for "--width=800" with LENGTH 7 it finds "--width", while "--wid" finds nothing.
const OptionSpec* find_option(const char* name, size_t length) {
    for (const OptionSpec& o : option_table)
        if (strlen(o.name) == length && strncmp(o.name, name, length) == 0) return &o;
    return nullptr;
}

// Inclusive clamps used to keep option values inside their documented ranges.
int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
double clamp_double(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// The common error text, e.g. "Bad arg for --width" plus newline.
std::string bad_arg(const char* name) { return std::string("Bad arg for ") + name + "\n"; }

// Applies one option with its value (null for flags). False sets *error.
bool apply_option(const OptionSpec& o, const char* value, CommandLine* s, std::string* error) {
    // Zero-initialised because only int and float options fill them; flags and text options never
    // read them.
    int iv = 0;
    double fv = 0;
    // sscanf takes a leading number and ignores the rest, so "12abc" gives 12, while "abc" or ""
    // is an error.
    if (o.kind == int_value && sscanf(value, "%d", &iv) != 1) {
        *error = bad_arg(o.name);
        return false;
    }
    // A value that parse_finite refuses is an error before any setting changes.
    if (o.kind == float_value && !parse_finite(value, &fv)) {
        *error = bad_arg(o.name);
        return false;
    }
    const char* n = o.name;
    // NAME comes from the table, so it matches exactly one branch; an option whose kind passed the
    // checks above but has no branch here returns true without changing anything.
    if (!strcmp(n, "--fugly")) s->fugly = true;
    else if (!strcmp(n, "--nosound")) s->nosound = true;
    else if (!strcmp(n, "--learn")) s->learn = 1;
    else if (!strcmp(n, "--nolearn")) s->learn = 0;
    else if (!strcmp(n, "--debug")) s->verbose = 1;
    else if (!strcmp(n, "--super-debug")) s->verbose = 2;
    else if (!strcmp(n, "--practice")) s->practice = true;
    else if (!strcmp(n, "--warp")) s->warp = true;
    else if (!strcmp(n, "--texture-detail")) s->texture_detail = s->ground_texture_detail = clamp_int(iv, 0, 4);
    else if (!strcmp(n, "--ground-texture-detail")) s->ground_texture_detail = clamp_int(iv, 0, 4);
    else if (!strcmp(n, "--roostfrequency")) s->roost_frequency = clamp_int(iv, 0, 1000);
    else if (!strcmp(n, "--erode")) {
        // The *_given flags record that the user asked, so a value of 0 can still be told apart
        // from "not given".
        s->erode_given = true;
        // Stored as fixed point times 1024: 2.5 becomes 2560, and anything above 100 becomes
        // 102400.
        s->erode = (int)(clamp_double(fv, 0, 100) * 1024);
    } else if (!strcmp(n, "--detail")) {
        s->detail_given = true;
        s->detail = fv;
    } else if (!strcmp(n, "--max-detail-distance")) {
        s->max_detail_given = true;
        s->max_detail_distance = fv;
    } else if (!strcmp(n, "--lod-scale")) {
        s->lod_scale_given = true;
        // Kept within 1e-6..1e6 so the scale is never zero or negative.
        s->lod_scale = clamp_double(fv, 1e-6, 1e6);
    } else if (!strcmp(n, "--lod-bias")) {
        s->lod_bias_given = true;
        s->lod_bias = fv;
    } else if (!strcmp(n, "--lock-fps")) s->lock_fps = fv;
    else if (!strcmp(n, "--fake-lag")) s->fake_lag = clamp_double(fv * 0.001, 0, 1);
    else if (!strcmp(n, "--fake-loss")) s->fake_loss = clamp_int(iv, 0, 100);
    else if (!strcmp(n, "--record-audio")) s->record_audio = value;
    else if (!strcmp(n, "--record-video")) s->record_video = true;
    else if (!strcmp(n, "--rotate-lineup")) s->rotate_lineup = iv;
    else if (!strcmp(n, "--editor")) s->editor = true;
    else if (!strcmp(n, "--hidden-pause")) s->hidden_pause = true;
    else if (!strcmp(n, "--hidden-hud")) s->hidden_hud = true;
    else if (!strcmp(n, "--bikes")) fputs("--bikes doesn't do anything anymore\n", stderr);
    else if (!strcmp(n, "--width")) g_config.xres = iv;
    else if (!strcmp(n, "--height")) g_config.yres = iv;
    else if (!strcmp(n, "--depth")) s->depth = iv;
    else if (!strcmp(n, "--zdepth")) s->zdepth = iv;
    else if (!strcmp(n, "--draw-fps")) g_config.draw_fps = iv;
    else if (!strcmp(n, "--draw-time")) g_config.draw_time = iv;
    else if (!strcmp(n, "--draw-ping")) g_config.draw_ping = iv;
    else if (!strcmp(n, "--draw-speed")) g_config.draw_speed = iv;
    else if (!strcmp(n, "--draw-render-stats")) s->draw_render_stats = iv != 0;
    else if (!strcmp(n, "--accurate-skip")) s->accurate_skip = true;
    else if (!strcmp(n, "--track")) s->track = value;
    else if (!strcmp(n, "--connect")) {
        // A leading "scrubwerk:" scheme is stripped: "scrubwerk:host:4000" connects to
        // "host:4000".
        const char* address = value;
        if (!strncmp(address, "scrubwerk:", 10)) address += 10;
        s->connect = address;
        // The configured server name keeps at most 127 characters of the address, and the same
        // text goes into the server history.
        snprintf(g_config.server_name.text, sizeof g_config.server_name.text, "%.127s", address);
        config_add_server_history(g_config.server_name.text);
    } else if (!strcmp(n, "--password")) s->password = value;
    else if (!strcmp(n, "--chase-center")) {
        // Needs three comma-separated finite numbers such as "0,2.5,0.5"; "1,2" or "nan,0,0" is an
        // error, and text after the third number is ignored.
        float x, y, z;
        if (sscanf(value, "%f,%f,%f", &x, &y, &z) != 3 || !std::isfinite(x) || !std::isfinite(y) ||
            !std::isfinite(z)) {
            *error = bad_arg(n);
            return false;
        }
        s->chase_center[0] = x;
        s->chase_center[1] = y;
        s->chase_center[2] = z;
    } else if (!strcmp(n, "--open-home")) s->open_home = true;
    else if (!strcmp(n, "--glfinish")) s->glfinish = true;
    else if (!strcmp(n, "--glversion")) {
        int major, minor;
        char dialect[16] = "";
        // "3.3core" reads major 3, minor 3, dialect "core"; "4.6" stops after two fields. %15s
        // leaves room for the terminator in the 16-byte buffer.
        int got = sscanf(value, "%d.%d%15s", &major, &minor, dialect);
        if (got < 2) {
            *error = "bad arg for --glversion\n";
            return false;
        }
        int d;
        // A version with no dialect text means compatibility (0), not the structure's core default
        // (1).
        if (got < 3 || !strcmp(dialect, "compatibility")) d = 0;
        else if (!strcmp(dialect, "core")) d = 1;
        else if (!strcmp(dialect, "es")) d = 2;
        else {
            *error = "unknown OpenGL dialect for --glversion (must be 'compatibility', 'core' or 'es')\n";
            return false;
        }
        // Written only after the whole value is accepted, so a bad dialect leaves the previous
        // version in place.
        s->gl_major = major;
        s->gl_minor = minor;
        s->gl_dialect = d;
    } else if (!strcmp(n, "--print-orientation")) s->print_orientation = true;
    return true;
}
}  // namespace

// A static literal, so the returned pointer stays valid for the whole run.
const char* command_line_usage() {
    return "usage: scrubwerk [options] [demo-file]\n"
           "       scrubwerk --open-home | --help | --version\n"
           "A motocross racing simulator. Without options it starts at the title with the menus;\n"
           "a demo file given plays on its own track.\n"
           "\n"
           "  --track NAME             load this track at start and watch a robot ride it\n"
           "  --editor                 the track editor joins the views that Tab cycles\n"
           "  --connect HOST[:PORT]    join a race server at start (--password TEXT)\n"
           "  --width N, --height N    the window's size in windowed mode\n"
           "  --nosound                no audio output\n"
           "  --record-audio FILE      write the mixed sound to FILE (raw 8-bit stereo)\n"
           "  --record-video           write every frame as a PPM image to standard output\n"
           "  --erode RATE             dig ruts at this rate (0..100) in offline races\n"
           "  --roostfrequency N       roost particles in percent (0..1000)\n"
           "  --practice, --learn, --nolearn   robot riders: all testers; learn lines or not\n"
           "  --warp                   race as fast as possible, restarting finished races\n"
           "  --rotate-lineup N        move New Race's gates on by N after each start\n"
           "  --accurate-skip          skip old demos by racing on\n"
           "  --fake-lag MS, --fake-loss PERCENT   impair the network (testing)\n"
           "  --lock-fps FPS           cap the frame rate\n"
           "  --texture-detail N, --ground-texture-detail N, --detail F, --max-detail-distance F,\n"
           "  --lod-scale F, --lod-bias F, --fugly, --glfinish, --glversion M.N[compat|core|es],\n"
           "  --depth N, --zdepth N     graphics detail and the GL context\n"
           "  --draw-fps N, --draw-time N, --draw-ping N, --draw-speed N, --draw-render-stats N,\n"
           "  --hidden-hud, --hidden-pause, --chase-center X,Y,Z   what the screen shows\n"
           "  --debug, --super-debug   more in the log\n"
           "  --open-home              open the home folder in the file browser and exit\n"
           "\n"
           "Files: $XDG_DATA_HOME/Scrubwerk (config, setups, demos, results, lastlog.txt);\n"
           "the game data comes from $ZR_HOME, else beside the program or in ../share/scrubwerk.\n";
}

// Stops at the first error with its message in *error; options applied before that have already
// changed CommandLine or g_config.
ParseResult parse_command_line(int argc, const char* const* argv, CommandLine* s, std::string* error) {
    bool options_done = false;
    bool have_file = false;
    // Starts at 1 so the program name is never taken as a file.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // After "--", or for any argument not starting with '-' (including an empty one), the
        // argument is the demo file; a lone "-" goes on to the option lookup and fails there.
        if (options_done || arg[0] != '-') {
            // Only one file is allowed; a second one is an error even when it comes after "--".
            if (have_file) {
                *error = "Too many files!\n";
                return parse_error;
            }
            s->file = arg;
            have_file = true;
            continue;
        }
        if (!strcmp(arg, "--")) {
            options_done = true;
            continue;
        }
        // An exact match is tried first; only then is the text before the first '=' tried, so
        // "--password=a=b" gives the value "a=b".
        const char* eq = strchr(arg, '=');
        const OptionSpec* o = find_option(arg, strlen(arg));
        const char* value = nullptr;
        if (!o && eq) {
            o = find_option(arg, (size_t)(eq - arg));
            // A flag given a value, such as "--nosound=1", is reported as a bad option.
            if (o && o->kind == no_value) o = nullptr;
            if (o) value = eq + 1;
        }
        if (!o) {
            *error = std::string("bad option '") + arg + "'\n";
            return parse_error;
        }
        // Without "=VALUE" the next argument is consumed whatever it looks like: "--track
        // --editor" loads a track named "--editor".
        if (o->kind != no_value && !value) {
            if (i + 1 >= argc) {
                // A trailing --bikes with nothing after it only warns, since the option has no
                // effect anyway.
                if (!strcmp(o->name, "--bikes")) {
                    fputs("--bikes doesn't do anything anymore\n", stderr);
                    continue;
                }
                *error = bad_arg(o->name);
                return parse_error;
            }
            value = argv[++i];
        }
        // Flags get an empty string so apply_option never receives null.
        if (!apply_option(*o, value ? value : "", s, error)) return parse_error;
        // Returns at once: arguments after --open-home are neither checked nor applied.
        if (s->open_home) return parse_open_home;
    }
    if (s->open_home) return parse_open_home;
    return parse_ok;
}
