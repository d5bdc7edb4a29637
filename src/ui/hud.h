// The head-up display over the 3D view: the text lines at the top left
// (FPS, time, ping, speed, render statistics, "Dabbing!" and the shown
// messages), the tachometer with the gear, the lean indicator, the track
// map with the riders, the suspension graph, and the big centred texts
// ("Paused", the warm-up notice). Sizes follow the window height, so the
// HUD looks the same at any resolution.
#pragma once

#include "core/slots.h"
#include "ui/draw2d.h"

struct Sim;
struct Rider;
struct LoadedTrack;

// One frame's render statistics (the display's lines and their maxima).
struct RenderStatsLine {
    int ground_polygons = 0, model_polygons = 0, billboards = 0, decals = 0, texture_changes = 0,
        shader_changes = 0;
};

constexpr int suspension_graph_ticks = 1024;
struct SuspensionGraph {
    // Fork and shock: position, and the damper speed split into its high-
    // and low-speed parts, one sample per tick.
    float fork_position[suspension_graph_ticks], fork_high[suspension_graph_ticks], fork_low[suspension_graph_ticks];
    float shock_position[suspension_graph_ticks], shock_high[suspension_graph_ticks],
        shock_low[suspension_graph_ticks];
    int write = 0;
};

struct HudState {
    int render_stats = 0;  // console "renderstats" or --draw-render-stats
    RenderStatsLine render_stats_max;
    int suspension_graph = 0;  // console "togglegraph"
    SuspensionGraph graph;
    unsigned tach = 0, shifter = 0, pitboard = 0;  // images; 0 leaves the element out
};
extern HudState g_hud;

// What the app tells the HUD about this frame.
struct HudFrame {
    int width = 0, height = 0;
    double frame_time = 0;  // the last frame's period; 0 when none is known
    const Sim* sim = nullptr;
    const LoadedTrack* track = nullptr;
    int gate_drop_tick = 0;  // the race's (the time line counts from it)
    int viewed = no_slot;
    bool connected = false;
    int ping_ms = 0, ping_offset_ms = 0;
    bool dabbing = false;         // a sticky sit/dab is on
    bool lean_indicator = true;   // the rider setup's "Lean Indicator"
    RenderStatsLine stats;
    int terrain_texture_age = 0, reshades_pending = 0, erode_buffered = 0;
    // The running order (slots, leader first), which riders have finished
    // and which are hidden.
    const int* order = nullptr;
    int order_count = 0;
    const bool* finished = nullptr;  // by slot; null: none
    const bool* hidden = nullptr;    // by slot; null: none
    float map_scale = 1;
};

// The HUD images: "!@tach.png", "!@shifter.png", "!@pitboard.png".
void hud_load_images();

// The text size of the HUD's lines for a window HEIGHT pixels high.
float hud_line_size(int height);

// The HUD of the viewed rider: instruments, map, graph and the text lines.
void hud_draw(const HudFrame& f);
// Only the text lines (views without a rider: TV camera, editor, title).
void hud_draw_text_lines(const HudFrame& f);
// The lines, as drawn (tests): up to MAX lines of LINE_SIZE bytes; returns
// the count.
int hud_text_lines(const HudFrame& f, char (*lines)[256], int max);
// The tachometer needle's turn from straight up for RPM, degrees clockwise:
// -135 at 0 rpm, +135 at 16000 rpm, on past them as the engine goes.
float hud_needle_degrees(float rpm);

// The squares the track map shows (map at LEFT, TOP, SIZE pixels on a side),
// in drawing order: every rider that is not hidden as a black square of
// half-size (1/64)/map_scale map units, then, from the last of the running
// order to the first, a coloured square half that size (dark grey finished,
// green for the leader, white otherwise). The viewed rider is among them
// (its arrow is drawn over them). Their size on the screen is the same
// whatever the map's scale. Fills up to MAX; the count.
struct MapMark {
    float x, y, half;
    Rgba colour;
};
int hud_map_marks(const HudFrame& f, float left, float top, float size, MapMark* out, int max);

// TEXT centred on the window at SIZE (in 640 x 480 pixels, scaled to the
// window): "Paused" and the warm-up notice use 30.
void hud_draw_centre_text(const char* text, float size, int width, int height);
// The viewed rider's name centred near the top (remote riders, TV camera).
void hud_draw_rider_name(const char* name, int width, int height);

// The console page: the message log (scrolled back by the console's
// scroll), then the prompt "> " with the line and its cursor.
struct Console;
void console_draw(const Console& c, int width, int height);

// A text at a place in the world, drawn facing the viewer HEIGHT feet high
// (at least MIN_SIZE pixels, else not at all; at most MAX_SIZE pixels).
struct WorldLabel {
    float x = 0, y = 0, z = 0;
    const char* text = "";
    float height = 0.5f;
    float min_size = 4, max_size = 1e9f;
    Rgba colour{1, 1, 1, 1};
    bool shadowed = false;
};
// LABELS as CAMERA sees them through PROJECTION, the nearest drawn last.
struct Camera;
struct Projection;
void hud_draw_world_labels(const Camera& camera, const Projection& projection, const WorldLabel* labels, int count);
// The position log's points as half-foot white labels where they lie.
void hud_draw_position_log(const Camera& camera, const Projection& projection);

// The race tick's sample of the viewed rider for the suspension graph
// (while it is shown); the rings restart when full.
void hud_graph_sample(const Rider* r);

// The figures of the HUD's map: where a world point (x, z) lands on a map
// of SIZE pixels whose top left is (LEFT, TOP), for a terrain WORLD_SIZE
// wide; and the lean angle of a rider (radians, + towards its right).
void hud_map_point(float world_size, float x, float z, float left, float top, float size, float* mx, float* my);
float hud_lean_angle(const Rider* r);
