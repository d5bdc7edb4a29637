// The command line. Parsing fills CommandLine and applies the overrides that
// live in the configuration (--width, --track, --connect, ...); errors carry
// the exact text for standard error.
#pragma once

#include <string>

// Everything the command line asked for (settings it overrides go straight
// into the configuration).
struct CommandLine {
    bool fugly = false, nosound = false, practice = false, warp = false;
    int learn = -1;  // -1 unchanged, 0 --nolearn, 1 --learn
    int verbose = 0;
    int texture_detail = -1, ground_texture_detail = -1;  // -1 = not given
    int roost_frequency = -1;
    bool erode_given = false;
    int erode = 0;  // rate × 1024
    bool detail_given = false, max_detail_given = false, lod_scale_given = false, lod_bias_given = false;
    double detail = 0, max_detail_distance = 0, lod_scale = 1, lod_bias = 0;
    double lock_fps = 0;
    double fake_lag = 0;
    int fake_loss = 0;
    std::string record_audio;
    bool record_video = false;
    int rotate_lineup = 0;
    bool editor = false, hidden_pause = false, hidden_hud = false;
    int depth = 16, zdepth = 16;
    bool draw_render_stats = false;
    bool accurate_skip = false;
    std::string track, connect, password;
    float chase_center[3] = {0, 2.52f, 0.52f};
    bool open_home = false;
    bool glfinish = false;
    int gl_major = 3, gl_minor = 1;
    int gl_dialect = 1;  // 0 compatibility, 1 core, 2 es (GlDialect)
    bool print_orientation = false;
    std::string file;
};

enum ParseResult { parse_ok, parse_error, parse_open_home };

// What "scrubwerk --help" prints.
const char* command_line_usage();

// Parses argv[1..]; on parse_error, *error holds the text for standard error
// (with its newline). Settings overrides are written into g_config.
ParseResult parse_command_line(int argc, const char* const* argv, CommandLine* command_line, std::string* error);
