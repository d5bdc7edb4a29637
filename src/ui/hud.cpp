/*
 * Draws the race HUD and the console page over the 3D view with the draw2d batch and the text
 * functions. hud_draw takes one HudFrame and draws the viewed rider's tachometer and lean
 * indicator, then the track map with its rider marks, the suspension graphs and finally the text
 * lines. hud_graph_sample fills g_hud.graph one tick at a time. g_hud also holds the images from
 * hud_load_images and the running maxima of the render statistics. hud_needle_degrees,
 * hud_map_point, hud_map_marks and hud_lean_angle return their numbers without drawing.
 */
#include "ui/hud.h"
#include "core/config.h"
#include "core/messages.h"
#include "core/game_time.h"
#include "race/race.h"
#include "render/camera.h"
#include "render/gl_layer.h"
#include "render/texture.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "track/track.h"
#include "ui/commands.h"
#include "ui/console.h"
#include "ui/draw2d.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

HudState g_hud;

namespace {
constexpr float pi = 3.14159265f;
const Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1};

// A null sim or a slot outside 0..rider_slot_count-1, such as -1, gives no rider.
const Rider* rider_in(const Sim* sim, int slot) {
    return sim && slot >= 0 && slot < rider_slot_count ? sim->riders[slot] : nullptr;
}

// Rotates a direction given in the frame body's own axes into world axes with ODE.
void world_axis(const Rider* r, float x, float y, float z, float out[3]) {
    dVector3 v;
    dBodyVectorToWorld(r->body[body_frame], x, y, z, v);
    for (int k = 0; k < 3; k++) out[k] = (float)v[k];
}

// The dial: the image, the needle turned by the engine speed and the gear
// from the 3 x 3 gear image in the dial's open bottom.
void draw_tachometer(const Rider* r, int width, int height) {
    if (!g_hud.tach) return;
    // The dial is 30% of the window height, in the bottom right corner with a 2% margin.
    float size = height * 0.3f, margin = height * 0.02f;
    float x0 = width - size - margin, y0 = height - size - margin, cx = x0 + size / 2, cy = y0 + size / 2;
    draw2d_image(g_hud.tach, x0, y0, x0 + size, y0 + size, white);
    if (g_hud.shifter) {
        // A negative gear shows cell 0; gear 4 takes column 1, row 1, the image's middle ninth.
        int gear = std::max(0, r->gear);
        float col = (float)(gear % 3), row = (float)((gear / 3) % 3), g = size * 0.2f;
        float gx = cx - g / 2, gy = y0 + size * 0.74f;
        draw2d_quad(g_hud.shifter, gx, gy, gx + g, gy + g, col / 3, row / 3, (col + 1) / 3, (row + 1) / 3, white);
    }
    // Angle 0 points straight up and grows clockwise because screen y grows downward; the tip lies
    // at 43% of the dial and the base two half-widths behind the centre.
    float a = hud_needle_degrees(rider_rpm(r)) * pi / 180, dx = std::sin(a), dy = -std::cos(a), radius = size * 0.43f, half = size * 0.022f;
    draw2d_triangle(cx + dx * radius, cy + dy * radius, cx - dy * half - dx * half * 2, cy + dx * half - dy * half * 2,
                    cx + dy * half - dx * half * 2, cy - dx * half - dy * half * 2, Rgba{0.75f, 0, 0, 1});
}

// An arc band from angle FROM to TO (radians from straight up, clockwise).
void draw_arc(float cx, float cy, float inner, float outer, float from, float to, const Rgba& c) {
    // About 24 segments per radian and at least 2, so a half circle takes 75.
    int steps = std::max(2, (int)(std::fabs(to - from) * 24));
    for (int i = 0; i < steps; i++) {
        float a0 = from + (to - from) * i / steps, a1 = from + (to - from) * (i + 1) / steps;
        float s0 = std::sin(a0), c0 = -std::cos(a0), s1 = std::sin(a1), c1 = -std::cos(a1);
        draw2d_triangle(cx + s0 * inner, cy + c0 * inner, cx + s0 * outer, cy + c0 * outer, cx + s1 * outer,
                        cy + c1 * outer, c);
        draw2d_triangle(cx + s0 * inner, cy + c0 * inner, cx + s1 * outer, cy + c1 * outer, cx + s1 * inner,
                        cy + c1 * inner, c);
    }
}

void draw_lean_indicator(const Rider* r, int width, int height) {
    float a = hud_lean_angle(r);
    // A half ring around a point 3% of the height above the bottom centre, swept from straight
    // left through up to straight right.
    float cx = width / 2.0f, cy = height * 0.97f, outer = height * 0.12f, inner = outer * 0.84f;
    draw_arc(cx, cy, inner, outer, -pi / 2, pi / 2, Rgba{0, 0, 0, 0.25f});
    // Green within 0.6283185 rad (36 degrees) of zero, red beyond.
    Rgba c = std::fabs(a) <= 0.6283185f ? Rgba{0.3f, 1, 0.3f, 0.8f} : Rgba{1, 0.25f, 0.1f, 0.9f};
    float edge = a >= 0 ? pi / 2 : -pi / 2;
    // The band runs from the lean, clamped to the half ring, out to the end on its own side: a
    // lean of 0.3 fills from 0.3 to pi/2.
    draw_arc(cx, cy, inner, outer, std::clamp(a, -pi / 2, pi / 2), edge, c);
}

void draw_map(const HudFrame& f) {
    const LoadedTrack* t = f.track;
    if (!t || !t->map.id || t->terrain.world_size <= 0) return;
    // With height 600 and scale 1 the map is 0.4668 * 300, about 140 pixels square, placed 1.5/40
    // of the height plus the margin from the top.
    float scale = std::clamp(f.map_scale, 0.125f, 8.0f);
    float size = scale * 0.4668f * f.height / 2, margin = f.height * 0.02f;
    float left = f.width - size - margin, top = f.height / 40.0f * 1.5f + margin;
    draw2d_image(t->map.id, left, top, left + size, top + size, white);
    const Rider* viewed = rider_in(f.sim, f.viewed);
    // Room for an outline and a dot for every slot, the most hud_map_marks fills.
    static MapMark marks[2 * rider_slot_count];
    int n = hud_map_marks(f, left, top, size, marks, 2 * rider_slot_count);
    for (int i = 0; i < n; i++) {
        const MapMark& m = marks[i];
        draw2d_rect(m.x - m.half, m.y - m.half, m.x + m.half, m.y + m.half, m.colour);
    }
    float mx, my;
    if (viewed) {
        const dReal* p = dBodyGetPosition(viewed->body[body_frame]);
        float forward[3];
        world_axis(viewed, 0, 0, -1, forward);
        float len = std::hypot(forward[0], forward[2]);
        // The forward axis is flattened onto the ground plane; when it points straight up or down
        // it falls back to -z.
        float fx = len > 0 ? forward[0] / len : 0, fz = len > 0 ? forward[2] / len : -1;
        hud_map_point(t->terrain.world_size, (float)p[0], (float)p[2], left, top, size, &mx, &my);
        // The arrow is at least 7 pixels long; it is drawn enlarged in black and then in red,
        // which gives it an outline.
        float l = std::max(7.0f, size / scale / 16), w = l * 0.55f;
        // Map x follows world x and map y world z.
        auto tri = [&](float grow, const Rgba& c) {
            float tl = l + grow, tw = w + grow;
            draw2d_triangle(mx + fx * tl, my + fz * tl, mx - fx * tl * 0.6f - fz * tw, my - fz * tl * 0.6f + fx * tw,
                            mx - fx * tl * 0.6f + fz * tw, my - fz * tl * 0.6f - fx * tw, c);
        };
        tri(std::max(1.5f, l * 0.2f), black);
        tri(0, Rgba{1, 0.1f, 0.05f, 1});
    }
}

void draw_graph_panel(const float* rings[3], const char* const labels[3], float x0, float y0, float w, float h) {
    static const Rgba colours[3] = {{1, 1, 0.3f, 0.9f}, {0.3f, 0.8f, 1, 0.9f}, {1, 0.4f, 0.8f, 0.9f}};
    draw2d_rect(x0, y0, x0 + w, y0 + h, Rgba{0, 0, 0, 0.45f});
    draw2d_rect(x0, y0 + h / 2, x0 + w, y0 + h / 2 + 1, Rgba{1, 1, 1, 0.3f});
    int n = std::min(g_hud.graph.write, suspension_graph_ticks);
    static float xy[2 * suspension_graph_ticks];
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < n; i++) {
            // Points are spread over the full ring length, so the trace grows from the left until
            // the ring is full.
            xy[2 * i] = x0 + w * i / (float)(suspension_graph_ticks - 1);
            // Values are clamped to -1..1, which fills half the panel above or below the centre
            // line.
            xy[2 * i + 1] = y0 + h / 2 - std::clamp(rings[k][i], -1.0f, 1.0f) * h / 2;
        }
        draw2d_line_strip(xy, n, colours[k]);
    }
    // The label size is what hud_line_size gives for a window four panels high, and the labels are
    // stacked in the panel's top left.
    float s = hud_line_size((int)(h * 4));
    for (int k = 0; k < 3; k++) text_draw_shadowed(font_text, labels[k], x0, y0 + k * s, s, colours[k]);
}

void draw_graph(int width, int height) {
    const SuspensionGraph& g = g_hud.graph;
    float w = width * 0.45f, h = height * 0.2f, x0 = height * 0.02f;
    const float* fork[3] = {g.fork_position, g.fork_high, g.fork_low};
    const float* shock[3] = {g.shock_position, g.shock_high, g.shock_low};
    static const char* const fork_labels[3] = {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"};
    static const char* const shock_labels[3] = {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"};
    draw_graph_panel(fork, fork_labels, x0, height * 0.3f, w, h);
    // The shock panel sits below the fork panel with a gap of 15% of a panel.
    draw_graph_panel(shock, shock_labels, x0, height * 0.3f + h * 1.15f, w, h);
}
}  // namespace

void hud_load_images() {
    // A zero tach id makes draw_tachometer draw nothing, and a zero shifter id leaves out the
    // gear.
    g_hud.tach = texture_load("!@tach.png");
    g_hud.shifter = texture_load("!@shifter.png");
    g_hud.pitboard = texture_load("!@pitboard.png");
}

// A 34th of the window height, never below 11 pixels: 480 gives about 14.1 and 300 gives 11.
float hud_line_size(int height) { return std::max(11.0f, height / 34.0f); }

int hud_text_lines(const HudFrame& f, char (*lines)[256], int max) {
    int n = 0;
    auto add = [&](const char* format, auto... args) {
        if (n < max) snprintf(lines[n++], 256, format, args...);
    };
    const Rider* r = rider_in(f.sim, f.viewed);
    if (g_config.draw_fps) add("FPS - %d", f.frame_time > 0 ? (int)(1 / f.frame_time) : 0);
    if (g_config.draw_time && f.sim) {
        int ticks = std::max(f.sim->tick - f.gate_drop_tick, 0);
        // The clock runs from the gate drop, never negative, in tenths: 754 tenths format as
        // 1:15.4.
        int tenths = (int)(ticks * tick_seconds * 10);
        add("Time - %d:%02d.%d ", tenths / 600, tenths / 10 % 60, tenths % 10);
    }
    if (g_config.draw_ping && f.connected) add("Ping - %dms (%dms offset)", f.ping_ms, f.ping_offset_ms);
    if (g_config.draw_speed && r) add("Speed - %.2f", rider_speed(r) * 0.6818182);
    if (g_hud.render_stats) {
        const RenderStatsLine& s = f.stats;
        // The maxima persist in g_hud across frames.
        RenderStatsLine& m = g_hud.render_stats_max;
        m.ground_polygons = std::max(m.ground_polygons, s.ground_polygons);
        m.model_polygons = std::max(m.model_polygons, s.model_polygons);
        m.billboards = std::max(m.billboards, s.billboards);
        m.decals = std::max(m.decals, s.decals);
        m.texture_changes = std::max(m.texture_changes, s.texture_changes);
        m.shader_changes = std::max(m.shader_changes, s.shader_changes);
        add("Ground polygons - %d max=%d", s.ground_polygons, m.ground_polygons);
        add("Model polygons - %d max=%d", s.model_polygons, m.model_polygons);
        add("Billboards - %d max=%d", s.billboards, m.billboards);
        add("Decals - %d max=%d", s.decals, m.decals);
        add("Texture Changes - %d max=%d", s.texture_changes, m.texture_changes);
        add("Shader Changes - %d max=%d", s.shader_changes, m.shader_changes);
        add("Terrain texture age - %d", f.terrain_texture_age);
        add("Reshades pending - %d", f.reshades_pending);
        add("Erode buffered - %d", f.erode_buffered);
    }
    if (f.dabbing) add("Dabbing!");
    int shown = std::clamp(messages_shown(), 0, max_message_lines);
    // Oldest shown message first, so the newest ends at the bottom.
    for (int i = shown - 1; i >= 0; i--)
        if (const char* m = message_recent(i)) add("%s", m);
    return n;
}

void hud_draw_text_lines(const HudFrame& f) {
    static char lines[64][256];
    int n = hud_text_lines(f, lines, 64);
    // Below the running order bar and the lapping notice.
    float s = hud_line_size(f.height), x = s * 0.5f, y = f.height / 40.0f * 3.3f;
    for (int i = 0; i < n; i++, y += s * 1.05f) text_draw_shadowed(font_text, lines[i], x, y, s, white);
}

void hud_draw(const HudFrame& f) {
    const Rider* r = rider_in(f.sim, f.viewed);
    if (r) {
        draw_tachometer(r, f.width, f.height);
        if (f.lean_indicator) draw_lean_indicator(r, f.width, f.height);
    }
    draw_map(f);
    if (g_hud.suspension_graph) draw_graph(f.width, f.height);
    // Text is drawn last so it lies over the dial, map and graphs.
    hud_draw_text_lines(f);
}

void hud_draw_centre_text(const char* text, float size, int width, int height) {
    // SIZE is given for a 480-pixel window, so 24 at height 960 draws 48 pixels high, centred
    // vertically.
    float s = size * height / 480.0f;
    text_draw_centred(font_text, text, 0, (float)width, (height - s) / 2, s, white);
}

void hud_draw_rider_name(const char* name, int width, int height) {
    float s = hud_line_size(height) * 1.3f;
    text_draw_centred(font_text, name, 0, (float)width, height * 0.12f, s, white);
}

void console_draw(const Console& c, int width, int height) {
    float s = hud_line_size(height), pad = s * 0.4f;
    draw2d_rect(0, 0, (float)width, (float)height, Rgba{0, 0, 0, 0.75f});
    // The log above the line, the newest at the bottom; what does not fit
    // under the top of the window is not seen.
    const char* lines[console_page_lines];
    int n = console_page_view(c, lines);
    // The log starts one line above the edit line and climbs; the loop stops once a line would lie
    // wholly above the window.
    float y = height - pad - 2 * s * 1.05f;
    for (int i = n - 1; i >= 0 && y > -s; i--, y -= s * 1.05f)
        text_draw_shadowed(font_text, lines[i], pad, y, s, Rgba{0.85f, 0.85f, 0.85f, 1});
    float py = height - pad - s * 1.05f;
    draw2d_rect(0, py - pad * 0.5f, (float)width, py - pad * 0.5f + 1, Rgba{1, 1, 1, 0.4f});
    // Room for the "> " prompt, a full 119-character line and the terminator.
    char line[console_line_max + 3];
    snprintf(line, sizeof line, "> %s", c.line);
    text_draw_shadowed(font_text, line, pad, py, s, white);
    // The cursor: a bar after the characters before it.
    char before[console_line_max + 3];
    // %.*s takes only the characters before the cursor, so its width gives the bar's x.
    snprintf(before, sizeof before, "> %.*s", c.cursor, c.line);
    float cx = pad + text_width(font_text, before, s);
    draw2d_rect(cx, py + s * 0.15f, cx + std::max(1.0f, s * 0.08f), py + s * 0.8f, Rgba{1, 0.85f, 0.2f, 1});
}

void hud_draw_world_labels(const Camera& c, const Projection& p, const WorldLabel* labels, int count) {
    // A projection without positive tx and ty cannot place anything, and both divide below.
    if (count <= 0 || p.tx <= 0 || p.ty <= 0) return;
    // In front of the camera, the farthest first and the nearest last.
    struct Seen {
        const WorldLabel* label;
        float ex, ey, ez;
    };
    static std::vector<Seen> seen;
    seen.clear();
    for (int i = 0; i < count; i++) {
        const WorldLabel& l = labels[i];
        float rel[3] = {l.x - c.position[0], l.y - c.position[1], l.z - c.position[2]};
        // Dot products with the rows of the camera's axes put the label in camera space, where in
        // front means negative z.
        float ex = rel[0] * c.axes[0] + rel[1] * c.axes[1] + rel[2] * c.axes[2];
        float ey = rel[0] * c.axes[3] + rel[1] * c.axes[4] + rel[2] * c.axes[5];
        float ez = rel[0] * c.axes[6] + rel[1] * c.axes[7] + rel[2] * c.axes[8];
        // Kept only at least one unit in front and with finite coordinates.
        if (ez <= -1 && std::isfinite(ex) && std::isfinite(ey)) seen.push_back(Seen{&l, ex, ey, ez});
    }
    // Most negative depth first draws far labels under near ones; the stable sort keeps the given
    // order at equal depths.
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.ez < b.ez; });
    for (const Seen& v : seen) {
        const WorldLabel& l = *v.label;
        float sx = v.ex / -v.ez, sy = v.ey / -v.ez;
        // x in -tx..tx maps onto 0..width and y is flipped: with tx 1 and width 800, sx 0.5 lands
        // at 600.
        float px = (sx + p.tx) / (2 * p.tx) * p.width, py = (p.ty - sy) / (2 * p.ty) * p.height;
        // The label's world height in pixels at its depth, on the same scale as py.
        float size = l.height / -v.ez / (2 * p.ty) * p.height;
        if (size < l.min_size) continue;  // too far to read
        size = std::min(size, l.max_size);
        float w = text_width(font_text, l.text, size);
        // Centred on the point horizontally, with y moved up by the text size.
        if (l.shadowed) text_draw_shadowed(font_text, l.text, px - w / 2, py - size, size, l.colour);
        else text_draw(font_text, l.text, px - w / 2, py - size, size, l.colour);
    }
}

void hud_draw_position_log(const Camera& c, const Projection& p) {
    const auto& points = g_console_state.log_points;
    static std::vector<WorldLabel> labels;
    // The vector is reused across frames; each label's text points into the log point it was built
    // from, and its other fields keep WorldLabel's defaults.
    labels.clear();
    for (const ConsoleState::LogPoint& point : points) {
        WorldLabel l;
        l.x = point.x, l.y = point.y, l.z = point.z;
        l.text = point.text;
        labels.push_back(l);
    }
    hud_draw_world_labels(c, p, labels.data(), (int)labels.size());
}

void hud_graph_sample(const Rider* r) {
    if (!g_hud.suspension_graph || !r) return;
    SuspensionGraph& g = g_hud.graph;
    // When the ring is full the whole graph is cleared, so the trace restarts at the left instead
    // of scrolling.
    if (g.write >= suspension_graph_ticks) g = SuspensionGraph{};
    int i = g.write++;
    float fork_rate = (float)dJointGetSliderPositionRate(r->joint[joint_fork_slider]);
    float shock_rate = (float)dJointGetHingeAngleRate(r->joint[joint_swingarm_pivot]);
    // Positions over their travel; speeds in ft/s (rad/s), the low-speed
    // part what the slow circuit handles (within +-0.5).
    g.fork_position[i] = rider_fork_position(r) * 2 + 1;
    g.fork_high[i] = fork_rate / 8;
    g.fork_low[i] = std::clamp(fork_rate, -0.5f, 0.5f) * 2;
    g.shock_position[i] = rider_swingarm_angle(r) * 4 + 1;
    g.shock_high[i] = shock_rate / 8;
    g.shock_low[i] = std::clamp(shock_rate, -0.5f, 0.5f) * 2;
}

float hud_needle_degrees(float rpm) { return (rpm * 4.6875e-5f - 0.375f) * 360; }

int hud_map_marks(const HudFrame& f, float left, float top, float size, MapMark* out, int max) {
    const LoadedTrack* t = f.track;
    if (!t || t->terrain.world_size <= 0) return 0;
    // The map spans one map unit: a dot of a fixed fraction of the unit
    // over the map's scale keeps its size on the screen.
    float scale = std::clamp(f.map_scale, 0.125f, 8.0f);
    // With size 140 and scale 1 the outlines are 2.19 and the dots 1.09 pixels half-wide.
    float outer = size / 64 / scale, inner = size / 128 / scale;
    auto at = [&](int slot, float* mx, float* my) {
        const Rider* r = rider_in(f.sim, slot);
        // Missing riders and those flagged in HIDDEN get no mark.
        if (!r || (f.hidden && f.hidden[slot])) return false;
        const dReal* p = dBodyGetPosition(r->body[body_frame]);
        hud_map_point(t->terrain.world_size, (float)p[0], (float)p[2], left, top, size, mx, my);
        return true;
    };
    int n = 0;
    float mx, my;
    // All outlines go in before all dots, so no outline covers another rider's dot.
    for (int k = 0; k < f.order_count && n < max; k++)
        if (at(f.order[k], &mx, &my)) out[n++] = MapMark{mx, my, outer, black};
    // Last to first, so the leader's colour lies on top.
    for (int k = f.order_count - 1; k >= 0 && n < max; k--) {
        int slot = f.order[k];
        if (!at(slot, &mx, &my)) continue;
        // Finished riders are grey, the leader (first in order) green and the rest white.
        Rgba c = f.finished && f.finished[slot] ? Rgba{0.25f, 0.25f, 0.25f, 1} : k == 0 ? Rgba{0, 1, 0, 1} : white;
        out[n++] = MapMark{mx, my, inner, c};
    }
    return n;
}

// World x maps to map x and z to map y, clamped to the map's edges: world size 1000, x 250, z
// 1200, left 10, top 20 and size 140 give (45, 160).
void hud_map_point(float world_size, float x, float z, float left, float top, float size, float* mx, float* my) {
    *mx = left + std::clamp(x / world_size, 0.0f, 1.0f) * size;
    *my = top + std::clamp(z / world_size, 0.0f, 1.0f) * size;
}

float hud_lean_angle(const Rider* r) {
    float up[3], forward[3], normal[3];
    world_axis(r, 0, 1, 0, up);
    world_axis(r, 0, 0, -1, forward);
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    const Terrain* t = r->sim ? r->sim->terrain : nullptr;
    // Without a terrain or its vertices the ground is taken as flat.
    if (t && t->verts) terrain_normal_at(t, (float)p[0], (float)p[2], normal);
    else normal[0] = 0, normal[1] = 1, normal[2] = 0;
    // Both seen along the forward axis: their parts across it.
    auto across = [&](float v[3]) {
        float d = v[0] * forward[0] + v[1] * forward[1] + v[2] * forward[2];
        for (int k = 0; k < 3; k++) v[k] -= d * forward[k];
    };
    across(up);
    across(normal);
    // Normal × up points along forward with the sine of the angle between them; neither is
    // normalised, but both lengths cancel in atan2, which leaves the signed lean in -pi..pi, 0
    // when upright to the ground.
    float c[3] = {normal[1] * up[2] - normal[2] * up[1], normal[2] * up[0] - normal[0] * up[2],
                  normal[0] * up[1] - normal[1] * up[0]};
    float sine = c[0] * forward[0] + c[1] * forward[1] + c[2] * forward[2];
    float cosine = normal[0] * up[0] + normal[1] * up[1] + normal[2] * up[2];
    return std::atan2(sine, cosine);
}
