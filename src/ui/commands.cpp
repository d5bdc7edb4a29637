/*
 * Implements the console's utility commands, the dispatch that finds them by name, the keyframe
 * camera list and the rider position log. Commands reach the game through g_command_hooks, whose
 * pointers may be null, so each command checks the hook it needs and either does nothing or shows
 * a message when it is missing. commands_run matches a typed line against the table in order with
 * command_find and hands the rest of the line to the command as arguments. Keyframes in g_keycam
 * stay sorted by tick because every insertion goes through keycam_add.
 */
#include "ui/commands.h"
#include "core/alloc.h"
#include "core/config.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/messages.h"
#include "race/race.h"
#include "render/free_camera.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/track.h"
#include "ui/console.h"
#include "ui/hud.h"
#include "ui/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Filled in elsewhere; each hook member dereferenced in this file is first checked for null.
CommandHooks g_command_hooks;
ConsoleState g_console_state;
KeyCam g_keycam;

namespace {
const char* skip_space(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    return s;
}

// A file name argument: the first word, cut to fit; false (and a message)
// when it is missing or would leave its folder.
bool file_argument(const char* args, char* out, int size, const char* what) {
    args = skip_space(args);
    int n = 0;
    while (args[n] && args[n] != ' ' && args[n] != '\t' && n < size - 1) n++;
    memcpy(out, args, n);
    out[n] = 0;
    if (!n) {
        show_message("Usage: %s <name>", what);
        return false;
    }
    if (!file_name_is_safe(out)) {
        show_message("Refused file name \"%.200s\"", out);
        return false;
    }
    return true;
}

bool track_loaded() { return g_command_hooks.track && g_command_hooks.track->loaded; }

int current_tick() { return g_command_hooks.sim ? g_command_hooks.sim->tick : 0; }

// False, leaving *out untouched, when no number starts the text; otherwise the value is clamped to
// plus or minus 1e9 so the int cast cannot overflow, e.g. 5000000000 becomes 1000000000.
bool read_int(const char* args, int* out) {
    char* end;
    args = skip_space(args);
    long v = strtol(args, &end, 10);
    if (end == args) return false;
    *out = (int)std::clamp(v, -1000000000L, 1000000000L);
    return true;
}

// Only the first word (up to 63 characters) is taken, and parse_finite decides whether it is
// accepted.
bool read_number(const char* args, double* out) {
    char word[64];
    if (sscanf(args, "%63s", word) != 1) return false;
    return parse_finite(word, out);
}

// Writes "@DIR.trackinfo" with the directory, display name, lap and gate counts and the digest as
// hex; messages print name + 1 to drop the leading '@'.
void cmd_savetrackinfo(const char*) {
    // Without a track there is nothing to describe.
    if (!track_loaded()) return;
    const LoadedTrack& track = *g_command_hooks.track;
    std::string name = "@" + track.dir + ".trackinfo";
    const TrackObjects& o = track.objects;
    ZFile* f = file_create_safe(name.c_str());
    if (!f) {
        show_message("Error writing %.900s", name.c_str() + 1);
        return;
    }
    file_printf(f, "dir=%s\n", track.dir.c_str());
    file_printf(f, "longname=%s\n", track.name.c_str());
    file_printf(f, "firstlap=%d\n", (int)o.first_lap.size());
    file_printf(f, "normallap=%d\n", (int)o.normal_lap.size());
    file_printf(f, "gatecount=%d\n", (int)o.gates.size());
    file_puts(f, "hash=");
    for (uint8_t b : track.digest) file_printf(f, "%02x", b);
    file_puts(f, "\n");
    // Write errors surface only at commit, which reports them with the same message as a failed
    // create.
    if (!file_commit(f)) {
        show_message("Error writing %.900s", name.c_str() + 1);
        return;
    }
    show_message("Track info saved to %.900s", name.c_str() + 1);
}

void cmd_renderstats(const char*) {
    // Resetting the kept maximum starts the peak values over together with the display.
    g_hud.render_stats = 1;
    g_hud.render_stats_max = RenderStatsLine{};
}
void cmd_togglespy(const char*) { message_toggle("Spy mode", &g_config.spy); }
void cmd_togglegraph(const char*) { message_toggle("Suspension graph", &g_hud.suspension_graph); }

void cmd_bbopt(const char* args) {
    // A missing or non-numeric argument keeps the current window and only reports it.
    read_int(args, &g_config.billboard_optimize_lookahead);
    show_message("Billboard optimization window is now %d", g_config.billboard_optimize_lookahead);
}

void cmd_pipe(const char* args) {
    const char* engine = g_command_hooks.viewed_engine ? g_command_hooks.viewed_engine() : nullptr;
    if (!engine || !g_command_hooks.set_pipe) return;
    // Defaults depend on the viewed engine: "250f" and "450f" use length 5, width 0.9182072 and
    // gain -0.85, any other engine 1.75, 0.3 and -0.75. Arguments override them left to right,
    // e.g. "pipe 4 0.5" gives length 4, width 0.5, the default gain and the band 0..15.
    bool four_stroke = !strcmp(engine, "250f") || !strcmp(engine, "450f");
    float length = four_stroke ? 5.0f : 1.75f, width = four_stroke ? 0.9182072f : 0.3f,
          gain = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    float v[3];
    int n = sscanf(args, "%f %f %f %d %d", &v[0], &v[1], &v[2], &first, &last);
    if (n >= 1 && std::isfinite(v[0])) length = v[0];
    if (n >= 2 && std::isfinite(v[1])) width = v[1];
    if (n >= 3 && std::isfinite(v[2])) gain = v[2];
    if (n < 4) first = 0;
    if (n < 5) last = 15;
    if (g_command_hooks.set_pipe(length, width, gain, first, last)) show_message("Pipe updated");
}

void cmd_namedemo(const char* args) {
    char name[256];
    if (!file_argument(args, name, sizeof name, "namedemo")) return;
    // A null hook and a false return from it both report that no demo is being recorded.
    if (!g_command_hooks.name_demo || !g_command_hooks.name_demo(name)) show_message("No demo is being recorded");
}

void cmd_camangle(const char* args) {
    float yaw, pitch;
    // Angles are typed in degrees and stored in radians: "camangle 90 -45" gives yaw pi/2 and
    // pitch -pi/4. Parsing is checked first, so a bad line shows the usage even without a free
    // camera.
    if (sscanf(args, "%f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        show_message("Usage: camangle <yaw> <pitch>");
        return;
    }
    if (!g_command_hooks.free_camera) return;
    g_command_hooks.free_camera->yaw = yaw * (float)M_PI / 180;
    g_command_hooks.free_camera->pitch = pitch * (float)M_PI / 180;
    show_message("Camera aimed");
}

void cmd_fov(const char* args) {
    double v;
    if (!read_number(args, &v)) {
        show_message("Usage: fov <degrees>");
        return;
    }
    number_setting_set(&g_config.fov, v);
    // The camera copies the setting's stored value after number_setting_set, not the typed v.
    if (g_command_hooks.free_camera) g_command_hooks.free_camera->fov = (float)g_config.fov.value;
    show_message("fov set");
}

void cmd_fpshist(const char*) {
    unsigned* h = g_command_hooks.frame_histogram;
    if (!h) return;
    char text[200];
    int n = 0;
    // Bucket i is labelled 128 >> i, so the labels run 128, 64, ..., 1; the counts are shown and
    // then zeroed.
    for (int i = 0; i < 8; i++) n += snprintf(text + n, sizeof text - n, "%d=%u ", 128 >> i, h[i]);
    show_message("%s", text);
    for (int i = 0; i < 8; i++) h[i] = 0;
}

void cmd_saveframetimes(const char*) {
    std::vector<float>* log = g_command_hooks.frame_log;
    // A missing log and a failed create give the same message; the log is cleared only after a
    // successful commit, so a failed write keeps the samples.
    ZFile* f = log ? file_create_safe("@frametimes.txt") : nullptr;
    if (!f) {
        show_message("Error opening \"frametimes.txt\" for writing");
        return;
    }
    for (float t : *log) file_printf(f, "%f\n", t);
    if (!file_commit(f)) {
        show_message("Error opening \"frametimes.txt\" for writing");
        return;
    }
    log->clear();
    show_message("Frame times saved to \"frametimes.txt\"");
}

void cmd_forcereload(const char*) {
    // Only sets the flag; the message is shown even when the hook is absent.
    if (g_command_hooks.force_reload) *g_command_hooks.force_reload = true;
    show_message("Track will be reloaded on next restart");
}

void cmd_readsetup(const char* args) {
    char name[256];
    if (!file_argument(args, name, sizeof name, "readsetup")) return;
    setup_read_file(&g_setup, name, g_command_hooks.sim);
}

void cmd_writesetup(const char* args) {
    char name[256];
    if (!file_argument(args, name, sizeof name, "writesetup")) return;
    setup_write_file(&g_setup, name);
}

void cmd_randdump(const char*) {}

void cmd_addkey(const char*) {
    const FreeCamera* c = g_command_hooks.free_camera;
    if (!c) return;
    CameraKey k;
    k.position[0] = c->x, k.position[1] = c->y, k.position[2] = c->z;
    float y = c->yaw, p = c->pitch;
    // Rotation quaternion from half angles of yaw and pitch: yaw 0 and pitch 0 give (0, 0, 0, 1),
    // yaw pi and pitch 0 give (0, 1, 0, 0).
    k.rotation[0] = std::cos(y / 2) * std::sin(p / 2);
    k.rotation[1] = std::sin(y / 2) * std::cos(p / 2);
    k.rotation[2] = -std::sin(y / 2) * std::sin(p / 2);
    k.rotation[3] = std::cos(y / 2) * std::cos(p / 2);
    k.fov = c->fov;
    // Stamped with the current sim tick, or 0 without a sim.
    k.tick = current_tick();
    keycam_add(k);
    show_message("Keyframe added");
}

void cmd_deletekey(const char*) {
    std::vector<CameraKey>& keys = g_keycam.keys;
    // With fewer than two keys the list is emptied. Otherwise the first key later than the current
    // tick goes, or the last key when none is later: with keys at ticks 10, 20 and 30, tick 15
    // removes the key at 20 and tick 40 removes the key at 30.
    if (keys.size() < 2) {
        keys.clear();
    } else {
        int now = current_tick();
        auto later = std::find_if(keys.begin(), keys.end(), [&](const CameraKey& k) { return k.tick > now; });
        keys.erase(later == keys.end() ? keys.end() - 1 : later);
    }
    show_message("Keyframe deleted");
}

void cmd_clearkeys(const char*) {
    g_keycam.keys.clear();
    show_message("Keyframes cleared");
}

void cmd_listkeys(const char*) {
    for (const CameraKey& k : g_keycam.keys)
        show_message("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
                     k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
                     k.tick * tick_seconds);
}

void cmd_readkeys(const char* args) {
    char name[256];
    if (!file_argument(args, name, sizeof name, "readkeys")) return;
    std::string path = std::string("@keycam/") + name;
    char* text = file_to_string(path.c_str());
    // Keys are parsed into a temporary list, so a bad file leaves the current keys untouched; the
    // buffer is freed with zr_free whether or not parsing worked.
    std::vector<CameraKey> keys;
    bool ok = text && camera_keys_parse(text, &keys);
    if (text) zr_free(text);
    if (!ok) {
        show_message("Error reading camera keys");
        return;
    }
    g_keycam.keys.clear();
    // Each key is re-inserted through keycam_add, so the list ends sorted by tick whatever order
    // the file had.
    for (const CameraKey& k : keys) keycam_add(k);
    show_message("Camera keys updated");
}

void cmd_writekeys(const char* args) {
    char name[256];
    if (!file_argument(args, name, sizeof name, "writekeys")) return;
    std::string path = std::string("@keycam/") + name;
    ZFile* f = file_create_safe(path.c_str());
    if (!f) {
        show_message("Error saving camera keys");
        return;
    }
    // One line per key in the nine-field layout camera_keys_parse reads back: position, rotation
    // quaternion, fov and tick.
    for (const CameraKey& k : g_keycam.keys)
        file_printf(f, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k.position[0], k.position[1], k.position[2],
                    k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3], k.fov, k.tick);
    // Success is known only after file_commit, which decides the message.
    show_message(file_commit(f) ? "Camera keys saved" : "Error saving camera keys");
}

void cmd_togglekeycam(const char*) { message_toggle("Keycam mode", &g_keycam.on); }
void cmd_togglefps(const char*) { message_toggle("FPS display", &g_config.draw_fps); }
void cmd_toggletime(const char*) { message_toggle("Time display", &g_config.draw_time); }
void cmd_toggleping(const char*) { message_toggle("Ping display", &g_config.draw_ping); }
void cmd_togglespam(const char*) { message_toggle("Hide spam", &messages_hide_spam); }
void cmd_togglespeed(const char*) { message_toggle("Speed display", &g_config.draw_speed); }

void cmd_sendfile(const char* args) {
    args = skip_space(args);
    // Only letters, digits, '_' and '.' pass; an empty name passes this loop but is refused before
    // the open.
    for (const char* p = args; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '.') {
            show_message("Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    // The 11 covers the ten-character "@outgoing/" prefix and a terminator, keeping the whole path
    // within 1024 bytes.
    if (strlen(args) + 11 > 1024) {
        show_message("Filename too long");
        return;
    }
    // Dots alone could still climb out of the folder.
    std::string path = std::string("@outgoing/") + args;
    ZFile* f = *args && file_name_is_safe(args) ? file_open(path.c_str(), "rb") : nullptr;
    if (!f) {
        show_message("Can't open file");
        return;
    }
    file_close(f);
    // Uploads go through the race server's connection.
    if (!console_connected || !console_connected()) {
        show_message("Not connected to server");
        return;
    }
    show_message("Sending file");
}

void cmd_listfiles(const char* args) {
    args = skip_space(args);
    const char* const* list = files_list();
    for (int i = 0; list && list[i]; i++) {
        // An empty argument lists every file; otherwise only names containing it, ignoring case.
        // Each name is shown with its control characters stripped.
        if (*args && !strcasestr(list[i], args)) continue;
        char clean[1024];
        text_strip_controls(list[i], clean, sizeof clean);
        show_message("%s", clean);
    }
}

void cmd_messagelines(const char* args) {
    int n = g_config.message_lines;
    // Without a valid number the current value is kept; either way the result is clamped to
    // 0..max_message_lines.
    read_int(args, &n);
    g_config.message_lines = std::clamp(n, 0, max_message_lines);
    show_message("Maximum showing messages is now %d", g_config.message_lines);
}

void cmd_demobackups(const char* args) {
    int n = g_config.demo_backups;
    // Same rule as messagelines, clamped to 0..100.
    read_int(args, &n);
    g_config.demo_backups = std::clamp(n, 0, 100);
    show_message("Now keeping %d demo backups", g_config.demo_backups);
}

void cmd_mapscale(const char* args) {
    double v;
    // Clamped to 0.125..8; an invalid argument only reports the current scale.
    if (read_number(args, &v)) g_config.map_scale = (float)std::clamp(v, 0.125, 8.0);
    show_message("Map scale set to %f", g_config.map_scale);
}

void cmd_hfvol(const char*) {
    // Sums every height sample of the loaded terrain; without a track the sum stays 0.
    double sum = 0;
    if (track_loaded())
        for (float h : g_command_hooks.track->terrain.heights) sum += h;
    show_message("%f\n", sum);
}

void cmd_toggledecals(const char*) {
    message_toggle("Hide decals", &g_console_state.hide_decals);
    // The terrain texture is rebuilt after the toggle so it follows the new setting.
    if (g_command_hooks.rebuild_terrain_texture) g_command_hooks.rebuild_terrain_texture();
}

void cmd_clearlog(const char*) { g_console_state.log_points.clear(); }

void cmd_log(const char* args) {
    args = skip_space(args);
    int flags = 0;
    // The first word is a flag string: each 'e' in it sets flag 1, the only flag
    // position_log_record checks, so "log e 5" records points more than 5 units apart and "log x"
    // stops recording.
    while (*args && *args != ' ' && *args != '\t')
        if (*args++ == 'e') flags |= 1;
    double spacing = 10;
    // A missing or negative spacing becomes 10.
    if (!read_number(args, &spacing) || spacing < 0) spacing = 10;
    g_console_state.log_flags = flags;
    g_console_state.log_spacing = (float)spacing;
    show_message("Logging 0x%x, spacing %f", flags, spacing);
}

void cmd_reportstutter(const char* args) {
    double v = 0;
    // Negative or missing values become 0.
    if (!read_number(args, &v) || v < 0) v = 0;
    if (g_command_hooks.stutter_threshold) *g_command_hooks.stutter_threshold = v;
    show_message("Stutter threshold set to %f", v);
}

// Searched in order and the first match wins. match_exact needs the line to be just the name;
// match_prefix hands on anything after the name, so "fov90" runs fov with "90"; match_word needs a
// space or the end of the line right after the name.
const ConsoleCommand commands[] = {
    {"savetrackinfo", match_exact, cmd_savetrackinfo},
    {"renderstats", match_exact, cmd_renderstats},
    {"togglespy", match_exact, cmd_togglespy},
    {"togglegraph", match_exact, cmd_togglegraph},
    {"bbopt", match_prefix, cmd_bbopt},
    {"pipe", match_prefix, cmd_pipe},
    {"namedemo", match_prefix, cmd_namedemo},
    {"camangle", match_prefix, cmd_camangle},
    {"fov", match_prefix, cmd_fov},
    {"fpshist", match_prefix, cmd_fpshist},
    {"saveframetimes", match_exact, cmd_saveframetimes},
    {"forcereload", match_exact, cmd_forcereload},
    {"readsetup", match_prefix, cmd_readsetup},
    {"writesetup", match_prefix, cmd_writesetup},
    {"randdump", match_exact, cmd_randdump},
    {"addkey", match_exact, cmd_addkey},
    {"deletekey", match_exact, cmd_deletekey},
    {"rmkey", match_exact, cmd_deletekey},
    {"clearkeys", match_exact, cmd_clearkeys},
    {"listkeys", match_exact, cmd_listkeys},
    {"readkeys", match_prefix, cmd_readkeys},
    {"writekeys", match_prefix, cmd_writekeys},
    {"togglekeycam", match_exact, cmd_togglekeycam},
    {"togglefps", match_exact, cmd_togglefps},
    {"toggletime", match_exact, cmd_toggletime},
    {"toggleping", match_exact, cmd_toggleping},
    {"togglespam", match_exact, cmd_togglespam},
    {"togglespeed", match_exact, cmd_togglespeed},
    {"sendfile", match_word, cmd_sendfile},
    {"listfiles", match_word, cmd_listfiles},
    {"messagelines", match_word, cmd_messagelines},
    {"demobackups", match_word, cmd_demobackups},
    {"mapscale", match_word, cmd_mapscale},
    {"hfvol", match_exact, cmd_hfvol},
    {"toggledecals", match_exact, cmd_toggledecals},
    {"clearlog", match_word, cmd_clearlog},
    {"log", match_word, cmd_log},
    {"reportstutter", match_word, cmd_reportstutter},
};
}  // namespace

void keycam_add(const CameraKey& key) {
    // upper_bound places the key after any key with the same tick, so equal ticks keep their
    // insertion order and the list stays sorted.
    auto at = std::upper_bound(g_keycam.keys.begin(), g_keycam.keys.end(), key.tick,
                               [](int tick, const CameraKey& k) { return tick < k.tick; });
    g_keycam.keys.insert(at, key);
}

// Returns the first entry whose name starts the line and whose rule accepts the rest. For
// match_word the single space after the name is skipped, so "log e" passes "e" and "log" passes
// "". Null when nothing matches, and *args is then not set.
const ConsoleCommand* command_find(const ConsoleCommand* table, int count, const char* line, const char** args) {
    for (int i = 0; i < count; i++) {
        const ConsoleCommand& c = table[i];
        size_t n = strlen(c.name);
        if (strncmp(line, c.name, n) != 0) continue;
        const char* rest = line + n;
        if (c.match == match_exact && *rest) continue;
        if (c.match == match_word && *rest && *rest != ' ') continue;
        *args = c.match == match_word && *rest ? rest + 1 : rest;
        return &c;
    }
    return nullptr;
}

const ConsoleCommand* console_commands(int* count) {
    *count = (int)(sizeof commands / sizeof commands[0]);
    return commands;
}

void commands_run(const char* line) {
    const char* args;
    // Lines that match no command are ignored without a message.
    if (const ConsoleCommand* c = command_find(commands, (int)(sizeof commands / sizeof commands[0]), line, &args))
        c->run(args);
}

void position_log_record(const Rider* r) {
    ConsoleState& s = g_console_state;
    // Records the frame body's position only while flag 1 is set and a rider is given.
    if (!(s.log_flags & 1) || !r) return;
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    if (!s.log_points.empty()) {
        const ConsoleState::LogPoint& last = s.log_points.back();
        float dx = (float)p[0] - last.x, dy = (float)p[1] - last.y, dz = (float)p[2] - last.z;
        // A point is added only if the rider moved more than log_spacing since the last one: with
        // spacing 10, a move of (6, 8, 0) gives 100 squared, not above 100, so it is skipped.
        if (dx * dx + dy * dy + dz * dz <= s.log_spacing * s.log_spacing) return;
    }
    if (s.log_points.size() >= 100000) return;  // a bound for a forgotten log
    ConsoleState::LogPoint point;
    point.x = (float)p[0], point.y = (float)p[1], point.z = (float)p[2];
    const WheelContact& f = r->wheel[0];
    const WheelContact& b = r->wheel[1];
    // Each point carries both wheels' refresh_depth and tile, cut to fit the text buffer.
    snprintf(point.text, sizeof point.text, "front %.3f tile %d / rear %.3f tile %d", f.refresh_depth, f.tile,
             b.refresh_depth, b.tile);
    s.log_points.push_back(point);
}

// One key per non-blank line with nine fields. A short line or a non-finite float fails the whole
// parse and leaves *keys untouched; empty text gives no keys and true.
bool camera_keys_parse(const char* file_text, std::vector<CameraKey>* keys) {
    std::vector<CameraKey> read;
    const char* p = file_text;
    while (*p) {
        const char* end = strchr(p, '\n');
        std::string line(p, end ? end - p : strlen(p));
        // A last line without LF moves p onto the terminator, ending the loop.
        p = end ? end + 1 : p + line.size();
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        CameraKey k;
        float* f[8] = {&k.position[0], &k.position[1], &k.position[2], &k.rotation[0],
                       &k.rotation[1], &k.rotation[2], &k.rotation[3], &k.fov};
        if (sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %d", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                   &k.tick) != 9)
            return false;
        for (float* v : f)
            if (!std::isfinite(*v)) return false;
        read.push_back(k);
    }
    *keys = read;
    return true;
}
