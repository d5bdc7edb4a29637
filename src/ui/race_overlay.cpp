/*
 * Draws the race overlay that a RaceOverlayFrame describes, using draw2d rectangles and images and
 * the text functions, with every size taken from a unit of one fortieth of the screen height.
 * race_overlay_draw calls the pieces in a fixed order: running order bar, lapping band, pit board,
 * intro and results table, so each later piece covers the earlier ones. The order bar scrolls with
 * the game clock through the riders plus one empty slot, and it draws all boxes before any text.
 * The results table shrinks its lines until it fits below the bar.
 */
#include "ui/race_overlay.h"
#include "ui/draw2d.h"
#include "ui/hud.h"
#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const Rgba white{1, 1, 1, 1}, black{0, 0, 0, 1};
// An entry's width in units: at 800 pixels high a unit is 20, so an entry is 430 pixels wide.
constexpr float entry_units = 21.5f;  // running order entry width, the screen 40 high

// For example, a frame 600 high gives a unit of 15 pixels.
float unit(const RaceOverlayFrame& f) { return f.height / 40.0f; }

// A checkered flag filling the rectangle.
void checkered(float x0, float y0, float x1, float y1) {
    // Cell (r, c) is black when r + c is odd, so the top-left cell is white and the colours
    // alternate along rows and columns.
    const int cols = 6, rows = 3;
    float w = (x1 - x0) / cols, h = (y1 - y0) / rows;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            draw2d_rect(x0 + c * w, y0 + r * h, x0 + (c + 1) * w, y0 + (r + 1) * h, (r + c) % 2 ? black : white);
}

// One entry of the bar at X: its boxes (TEXT false), or its position,
// number, name and gap (TEXT true); boxes and texts go in two passes so
// that the texture changes only once.
void draw_entry(const RaceOverlayFrame& f, const OverlayEntry& e, int position, float x, float y, float h, bool text_pass) {
    // The text is 78% of the row height, and ty centres it vertically in the row.
    float u = unit(f), s = h * 0.78f, ty = y + (h - s) / 2;
    if (!text_pass) {
        // The dark box stops 0.2 units short of the entry width, leaving a gap before the next
        // entry.
        draw2d_rect(x, y, x + entry_units * u - u * 0.2f, y + h, Rgba{0, 0, 0, 0.55f});
        // The grey box is 2.2 units wide, and the position is centred inside it in the text pass.
        draw2d_rect(x, y, x + 2.2f * u, y + h, Rgba{0.55f, 0.55f, 0.58f, 0.95f});
        return;
    }
    char text[64];
    snprintf(text, sizeof text, "%d", position);
    text_draw_centred(font_text, text, x, x + 2.2f * u, ty, s, white);
    // "%3s" right-aligns numbers of up to three characters so they line up from entry to entry.
    snprintf(text, sizeof text, "%3s", e.number);
    text_draw_shadowed(font_text, text, x + 2.5f * u, ty, s, Rgba{1, 0.85f, 0.2f, 1});
    text_draw_shadowed(font_text, e.name, x + 5.2f * u, ty, s, white);
    // The leader never shows a gap; the gap is right-aligned 0.6 units inside the entry's end.
    if (position > 1 && e.has_gap) {
        snprintf(text, sizeof text, "%7.3f", e.gap);
        text_draw_right(font_text, text, x + (entry_units - 0.6f) * u, ty, s, Rgba{0.75f, 0.9f, 1, 1});
    }
}
}  // namespace

void format_tenths(float seconds, char* out, int size) {
    // Negative times become 0, and the tenths are truncated, not rounded: 83.47 s gives 834
    // tenths, so 834/600 = 1, 83 % 60 = 23 and 4, which prints "1:23.4".
    int tenths = (int)(std::max(seconds, 0.0f) * 10);
    snprintf(out, (size_t)size, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
}

void format_millis(float seconds, char* out, int size) {
    // Truncates to whole milliseconds: 83.4567 s gives 83456 ms and prints "1:23.456".
    int ms = (int)(std::max(seconds, 0.0f) * 1000);
    snprintf(out, (size_t)size, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}

int order_bar_first(double clock, int count, float* shift) {
    // The bar moves one entry every 2 seconds: clock 7 gives c = 3.5, shift 0.5 and first entry 3.
    // The cycle has count + 1 places, so with 4 riders clock 9 gives place 4, the empty slot after
    // the last rider.
    double c = 0.5 * clock, whole = std::floor(c);
    *shift = (float)(c - whole);
    return (int)std::fmod(whole, (double)(count + 1));
}

void race_overlay_intro(const RaceOverlayFrame& f) {
    // The intro shows only for race times from 0 up to 3 s.
    if (f.race_seconds >= 3 || f.race_seconds < 0) return;
    // Alpha stays at 1 for the first 2 s and fades over the last second, e.g. 0.5 at 2.5 s; the
    // title is 2.2 units high.
    float alpha = (float)std::min(3 - f.race_seconds, 1.0), s = unit(f) * 2.2f;
    Rgba c{1, 1, 1, alpha};
    float y = f.height * 0.3f;
    text_draw_centred(font_text, f.track_name, 0, (float)f.width, y, s, c);
    text_draw_centred(font_text, f.length_text, 0, (float)f.width, y + s * 1.1f, s * 0.8f, c);
}

void race_overlay_order_bar(const RaceOverlayFrame& f) {
    if (f.order_count <= 0) return;
    float u = unit(f), h = u * 1.3f, y = u * 0.2f;
    // The lap sign at the right end, the bar scrolling under the rest.
    float sign_w = f.total_laps > 0 ? 6 * u : 0, sign_x = f.width - sign_w;
    float shift;
    int first = order_bar_first(f.game_clock, f.order_count, &shift);
    // Boxes first and texts second, so the texture changes only once.
    for (bool text_pass : {false, true}) {
        float x = -shift * entry_units * u;
        // The row starts shift entries to the left of the screen edge and continues until it
        // reaches the sign. k wraps over count + 1 places, and place count is the blank gap that
        // is skipped.
        for (int k = first; x < sign_x; k = (k + 1) % (f.order_count + 1), x += entry_units * u)
            if (k < f.order_count) draw_entry(f, f.order[k], k + 1, x, y, h, text_pass);
    }
    // Without laps there is no lap sign and no backing.
    if (f.total_laps <= 0) return;
    draw2d_rect(sign_x, 0, (float)f.width, y + h + u * 0.2f, Rgba{0, 0, 0, 0.7f});
    // Once the leader has completed every lap, a checkered flag replaces the lap number.
    if (f.leader_laps >= f.total_laps) {
        checkered(sign_x + u * 0.5f, y, f.width - u * 0.5f, y + h);
        return;
    }
    // The leader's next lap is the last one, e.g. 4 of 5 laps done shows a white "Lap 5" in black;
    // earlier laps are green with white text.
    bool last_lap = f.leader_laps + 1 >= f.total_laps;
    Rgba sign = last_lap ? white : Rgba{0.1f, 0.65f, 0.2f, 1};
    draw2d_rect(sign_x + u * 0.3f, y, f.width - u * 0.3f, y + h, sign);
    char text[32];
    snprintf(text, sizeof text, "Lap %d", f.leader_laps + 1);
    Rgba ink = last_lap ? black : white;
    // Centred in the sign using the measured width of the text.
    text_draw(font_text, text, sign_x + (sign_w - text_width(font_text, text, h * 0.8f)) / 2, y + h * 0.1f, h * 0.8f, ink);
}

void race_overlay_pit_board(const RaceOverlayFrame& f) {
    const RaceOverlayFrame::PitBoard& p = f.pit;
    // Drawn only when the frame asks for it and the board image is loaded.
    if (!p.show || !g_hud.pitboard) return;
    // A square about 31% of the screen height, placed in the bottom-left corner with a margin of
    // 2% of the height.
    float size = 0.6227f * f.height / 2, margin = f.height * 0.02f;
    float x0 = margin, y0 = f.height - size - margin;
    draw2d_image(g_hud.pitboard, x0, y0, x0 + size, y0 + size, white);
    // The board's inside: 16..240 by 16..188 of the 256-pixel image.
    float bx0 = x0 + size * 22 / 256, bx1 = x0 + size * 234 / 256, by = y0 + size * 20 / 256;
    // The 164-pixel height of the board's inside is split into 5.2 lines.
    float line = size * 164 / 256 / 5.2f;
    const Rgba yellow{1, 0.9f, 0.25f, 1};
    char text[64];
    // The number font, when usable, draws the rider number 1.4 lines tall; otherwise the text font
    // draws it one line tall.
    if (font_usable(font_numbers)) {
        text_draw(font_numbers, p.number, bx0, by, line * 1.4f, yellow);
        by += line * 1.4f;
    } else {
        text_draw(font_text, p.number, bx0, by, line, yellow);
        by += line;
    }
    // A time trial shows only the position, and a race shows the lap and the position.
    if (p.time_trial) snprintf(text, sizeof text, "P%d", p.position);
    else snprintf(text, sizeof text, "L%d P%d", p.lap, p.position);
    text_draw(font_text, text, bx0, by, line, white);
    by += line;
    if (p.has_gap) {
        // "%+" always prints the sign. A negative gap, behind the rider ahead, is red, and a lead
        // is green.
        snprintf(text, sizeof text, "%+.1f ", p.gap);
        text_draw(font_text, text, bx0, by, line, p.gap < 0 ? Rgba{1, 0.45f, 0.4f, 1} : Rgba{0.5f, 1, 0.5f, 1});
    }
    by += line;
    // Each row advances whether or not it is drawn, so the rows keep their places on the board.
    char time[32];
    // A time of 0 means no lap yet, and its row stays empty.
    if (p.last_lap > 0) {
        format_tenths(p.last_lap, time, sizeof time);
        snprintf(text, sizeof text, "Last - %s ", time);
        text_draw(font_text, text, bx0, by, line * 0.85f, white);
    }
    by += line * 0.9f;
    if (p.best_lap > 0) {
        format_tenths(p.best_lap, time, sizeof time);
        snprintf(text, sizeof text, "Best - %s", time);
        text_draw(font_text, text, bx0, by, line * 0.85f, white);
    }
    (void)bx1;
}

void race_overlay_results(const RaceOverlayFrame& f) {
    if (!f.results) return;
    // Text is at least 12 pixels high, and a row is 1.25 text heights.
    float u = unit(f), s = std::max(12.0f, u * 1.1f), row_h = s * 1.25f;
    int rows = f.row_count, penalties = 0;
    // The final table adds one line per penalized row.
    for (int i = 0; i < rows; i++) penalties += f.rows[i].penalized;
    // A long table (many riders, penalties) gets smaller lines so that all
    // of it fits below the running order bar.
    float lines = rows + 2.6f + (f.results_final ? 1 + penalties : 0);
    // Room below the running order bar, which is 2.2 units tall, less a 0.3-unit margin.
    float room = f.height - u * 2.2f - u * 0.3f;
    // The panel is lines × 1.25 s + s high, so solving for s gives the largest size that fits,
    // with a floor of 6. For example, 225 pixels of room and 25.6 lines give s = 225 / 33 ≈ 6.8.
    if (row_h * lines + s > room) {
        s = std::max(6.0f, room / (lines * 1.25f + 1));
        row_h = s * 1.25f;
    }
    // The panel is 30 text sizes wide, capped at 94% of the screen, and centred.
    float w = std::min((float)f.width * 0.94f, std::max(s, u * 1.1f) * 30), x0 = (f.width - w) / 2;
    float h = row_h * lines + s;
    // Centred vertically but never above the bottom of the order bar.
    float y = std::max(u * 2.2f, (f.height - h) / 2);
    draw2d_rect(x0, y, x0 + w, y + h, Rgba{0, 0, 0, 0.6f});
    y += s * 0.4f;
    text_draw_centred(font_text, f.results_final ? "Final Results" : "Unofficial Results", x0, x0 + w, y, s * 1.3f,
                      Rgba{1, 0.85f, 0.2f, 1});
    y += s * 1.6f;
    // Column right edges (the name-less layout of the table) in widths of s.
    const float pos_r = 2.6f, no_r = 6.2f, lap_r = 9.6f, gap_r = 16.6f, best_r = 24.6f, blap_r = 28.6f;
    // The columns are laid out for a width of 30 sizes; k stretches them to the panel's actual
    // width.
    float k = w / 30;  // stretch to the panel
    // Cells on the dark panel need no shadow.
    auto right = [&](const char* text, float edge, float yy, const Rgba& c) {
        // Right-aligns the text so that it ends 0.3 s past the scaled column edge.
        text_draw(font_text, text, x0 + edge * k + s * 0.3f - text_width(font_text, text, s), yy, s, c);
    };
    const Rgba head{0.7f, 0.85f, 1, 1};
    right("Pos.", pos_r, y, head);
    right("No.", no_r, y, head);
    right("Lap", lap_r, y, head);
    right("Gap", gap_r, y, head);
    right("Best Time", best_r, y, head);
    right("BLap", blap_r, y, head);
    y += row_h;
    char text[64];
    // The bands of all rows, then their texts (one texture change).
    for (int i = 0; i < rows; i++) {
        float by = y + i * row_h;
        // The local rider's band is orange, and other bands alternate between two faint whites.
        Rgba band = f.rows[i].local ? Rgba{0.9f, 0.6f, 0.1f, 0.55f} : Rgba{1, 1, 1, i % 2 ? 0.08f : 0.16f};
        draw2d_rect(x0 + s * 0.3f, by - s * 0.1f, x0 + w - s * 0.3f, by + s * 1.1f, band);
    }
    // The band loop left y unchanged; this loop advances it one row at a time.
    for (int i = 0; i < rows; i++, y += row_h) {
        const OverlayEntry& e = f.rows[i];
        Rgba c = e.local ? Rgba{1, 0.95f, 0.6f, 1} : white;
        snprintf(text, sizeof text, "%d", i + 1);
        right(text, pos_r, y, c);
        snprintf(text, sizeof text, "%3s", e.number);
        right(text, no_r, y, c);
        snprintf(text, sizeof text, "L%d", e.laps);
        right(text, lap_r, y, c);
        // Rows without a gap, such as the leader's, print 0.000.
        snprintf(text, sizeof text, "%7.3f", e.has_gap ? e.gap : 0.0f);
        right(text, gap_r, y, c);
        // Best time and its lap are shown only when a best lap exists.
        if (e.best_lap > 0) {
            format_millis(e.best_time, text, sizeof text);
            right(text, best_r, y, c);
            snprintf(text, sizeof text, "(%d)", e.best_lap);
            right(text, blap_r, y, c);
        }
    }
    // The total time and the penalty lines appear only in the final results.
    if (!f.results_final) return;
    y += row_h * 0.3f;
    char time[32];
    format_millis(f.total_time, time, sizeof time);
    snprintf(text, sizeof text, "Total Race Time: %s", time);
    text_draw_shadowed(font_text, text, x0 + s * 0.6f, y, s, white);
    y += row_h;
    for (int i = 0; i < rows; i++) {
        const OverlayEntry& e = f.rows[i];
        if (!e.penalized) continue;
        char line[160];
        // n accumulates the written length. For example, number 12 with one lap off gives " 12
        // penalized 1 lap 5.00 seconds for cutting track".
        int n = snprintf(line, sizeof line, "%3s penalized ", e.number);
        if (e.laps_off > 0) n += snprintf(line + n, sizeof line - n, "%d %s ", e.laps_off, e.laps_off == 1 ? "lap" : "laps");
        snprintf(line + n, sizeof line - n, "%.2f seconds for cutting track", e.penalty);
        text_draw_shadowed(font_text, line, x0 + s * 0.6f, y, s, Rgba{1, 0.2f, 0.15f, 1});
        y += row_h;
    }
}

void race_overlay_draw(const RaceOverlayFrame& f) {
    race_overlay_order_bar(f);
    // The lapping band, just under the order bar, is drawn only when the notice is not empty.
    if (f.lapping[0]) {
        float u = unit(f), s = u * 1.1f, y = u * 1.7f;
        draw2d_rect(0, y, (float)f.width, y + s * 1.3f, Rgba{0, 0.5f, 1, 0.5f});
        text_draw_centred(font_text, f.lapping, 0, (float)f.width, y + s * 0.15f, s, white);
    }
    race_overlay_pit_board(f);
    // The intro and results come last so they draw over the bar and the pit board.
    race_overlay_intro(f);
    race_overlay_results(f);
}
