/*
 * Builds the terrain's ground tile table from either a tileinfo file or a texture list, and fills
 * in defaults for tiles, roost types and erosion parameters. In a tileinfo file each line is split
 * into a key and a value, handle_tileinfo_line updates the TileBlock in progress, and "addtile"
 * hands it to store_tile, which sorts the curve points, fills in the erosion limits and appends a
 * copy. Only blocks closed by "addtile" reach the table. Both readers clear the table first, stop
 * at max_ground_tiles and finish with tiles_compute_transitions, which needs the whole table
 * because it looks names up across all tiles.
 */
#include "track/tiles.h"
#include "core/files.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "track/reading.h"
#include "track/terrain.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Ceiling for a friction point's slip speed; handle_tileinfo_line clamps larger values down to it.
constexpr float max_friction_slip = 1048575.0f;
// Floor for a roll_resist point's speed (2^-20), so a speed read as 0 or below is stored as this
// small positive value.
constexpr float min_roll_speed = 0x1p-20f;
const char* const default_roost_texture = "@roost.png";

// Roost types keep only the texture id, so the reference is loaded and just its id is returned.
unsigned load_texture_id(const char* name) {
    TextureRef ref;
    texture_ref_load(&ref, name);
    return ref.id;
}

// A roost parameter: strtod's number, or 0 with the warning when none (or
// none a float holds) can be read. A double beyond a float's range would be
// stored as an infinity that every particle then computes with.
float roost_number(const char* key, const char* value) {
    char* end = nullptr;
    double v = strtod(value, &end);
    // For example "abc" leaves end at value and "1e39" parses to a finite double above FLT_MAX;
    // both give 0 and the warning.
    if (end == value || !std::isfinite(v) || std::fabs(v) > FLT_MAX) {
        show_message("tileinfo warning: bad %s\n", key);
        return 0;
    }
    return (float)v;
}

// Stores a colour byte: the value truncated, kept within a byte.
uint8_t colour_byte(float v) { return (uint8_t)std::fmin(255.0f, std::fmax(0.0f, std::trunc(v))); }
// Stores a fade rate given per second as a signed per-tick byte.
int8_t fade_byte(float per_second) {
    // The rate is scaled to one tick, truncated toward zero and clamped to -128..127, so a
    // per-tick value of 3.7 is stored as 3 and -200 as -128.
    double v = std::trunc(per_second * tick_seconds);
    return (int8_t)std::fmin(127.0, std::fmax(-128.0, v));
}

// Splits a roost value into words at blanks, tabs, CR, LF, FF and BS; a
// double quote starts a section (up to the next quote) in which separators
// are ordinary characters. The quotes are removed.
template <typename Fn>
void for_each_word(const char* text, Fn fn) {
    // For example, texture="@a b.png" count=5 gives the two words texture=@a b.png and count=5. A
    // lone "" gives an empty word, which apply_roost_word then reports as unknown.
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\b'; };
    const char* p = text;
    std::string word;
    while (*p) {
        while (*p && separator(*p)) p++;
        if (!*p) break;
        word.clear();
        bool quoted = false;
        // The loop toggles on each quote, so an unclosed quote keeps the rest of the text in one
        // word.
        for (; *p && (quoted || !separator(*p)); p++) {
            if (*p == '"')
                quoted = !quoted;
            else
                word += *p;
        }
        fn(word);
    }
}

// A word is key=value; a word without '=' cannot match any key and ends in the unknown-parameter
// warning.
void apply_roost_word(RoostType* r, const std::string& word) {
    size_t eq = word.find('=');
    std::string key = eq == std::string::npos ? word : word.substr(0, eq);
    const char* value = eq == std::string::npos ? "" : word.c_str() + eq + 1;
    struct NumberKey {
        const char* name;
        float RoostType::*field;
    };
    static const NumberKey numbers[] = {
        {"count", &RoostType::count},           {"dig", &RoostType::dig},
        {"slip_threshold", &RoostType::slip_threshold}, {"slow_angle", &RoostType::slow_angle},
        {"fast_angle", &RoostType::fast_angle}, {"slow_speed", &RoostType::slow_speed},
        {"fast_speed", &RoostType::fast_speed}, {"size", &RoostType::size},
        {"grow", &RoostType::grow},             {"drag", &RoostType::drag},
        {"vscale", &RoostType::vscale},         {"randomize", &RoostType::randomize},
    };
    static const char* const colours[4] = {"r", "g", "b", "a"};
    static const char* const fades[4] = {"fade_r", "fade_g", "fade_b", "fade_a"};
    if (eq != std::string::npos) {
        if (key == "texture") {
            r->texture = load_texture_id(value);
            return;
        }
        if (key == "splash") {
            // A non-zero splash value switches the kind to roost_splash; zero leaves the kind the
            // caller set (roost_dig).
            if (roost_number("splash", value) != 0) r->kind = roost_splash;
            return;
        }
        for (const NumberKey& k : numbers)
            if (key == k.name) {
                // The table's member pointer selects which float field of the roost type is
                // written.
                r->*k.field = roost_number(k.name, value);
                return;
            }
        for (int i = 0; i < 4; i++) {
            if (key == colours[i]) {
                // r, g, b and a map to colour[0..3] in order; for example r=300 is stored as 255
                // and a=-5 as 0.
                r->colour[i] = colour_byte(roost_number(colours[i], value));
                return;
            }
            if (key == fades[i]) {
                r->fade[i] = fade_byte(roost_number(fades[i], value));
                return;
            }
        }
    }
    show_message("tileinfo warning: unknown roost parameter '%.40s'\n", word.c_str());
}

// The tile being built from a tileinfo block.
struct TileBlock {
    GroundTile tile;
    int friction_given = 0;
    int roll_given = 0;
    int roost_given = 0;
    int limits_given = 0;
    bool name_given = false;

    // Every tile starts from ground_tile_defaults, so any key a block leaves out keeps its default
    // value.
    void reset() {
        tile = GroundTile();
        ground_tile_defaults(&tile);
        friction_given = roll_given = roost_given = limits_given = 0;
        name_given = false;
    }
};

// Orders only the first n points by slip speed, smallest first; the points past n keep their
// default values.
void sort_friction(FrictionPoint* p, int n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (p[j].slip_speed < p[i].slip_speed) std::swap(p[i], p[j]);
}

void sort_roll(RollResistPoint* p, int n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (p[j].speed < p[i].speed) std::swap(p[i], p[j]);
}

struct ErodeKey {
    const char* name;
    float ErodeParams::*field;
};
const ErodeKey erode_keys[] = {
    {"erode_depth", &ErodeParams::depth},
    {"erode_lower", &ErodeParams::lower},
    {"erode_upper", &ErodeParams::upper},
    {"erode_displacement", &ErodeParams::displacement},
    {"erode_radius", &ErodeParams::radius},
    {"erode_inner_depth", &ErodeParams::inner_depth},
    {"erode_inner_radius", &ErodeParams::inner_radius},
    {"erode_min_slope", &ErodeParams::min_slope},
    {"erode_max_slope", &ErodeParams::max_slope},
    {"erode_off_speed", &ErodeParams::off_speed},
    {"erode_on_speed", &ErodeParams::on_speed},
    {"erode_slip_lower", &ErodeParams::slip_lower},
    {"erode_slip_upper", &ErodeParams::slip_upper},
    {"erode_slip_base_scale", &ErodeParams::slip_base_scale},
    {"erode_slip_scale", &ErodeParams::slip_scale},
    {"erode_downhill_scale", &ErodeParams::downhill_scale},
    {"erode_project_to_ground", &ErodeParams::project_to_ground},
    {"erode_lateral_scale", &ErodeParams::lateral_scale},
    {"erode_front_scale", &ErodeParams::front_scale},
};

void store_tile(Terrain* t, TileBlock* block) {
    GroundTile& tile = block->tile;
    // With no name line, the tile takes its texture's name, truncated to the size of the name
    // field.
    if (!block->name_given) snprintf(tile.name, sizeof tile.name, "%s", tile.texture.name.c_str());
    sort_friction(tile.friction, block->friction_given);
    sort_roll(tile.roll_resist, block->roll_given);
    // With no erode_limit lines, the tile gets the single limit that erode_params_defaults also
    // sets: depth 0, a 1, b 1.
    if (block->limits_given == 0) {
        tile.erode.limit_depth[0] = 0;
        tile.erode.limit_a[0] = 1;
        tile.erode.limit_b[0] = 1;
        tile.erode.limit_count = 1;
    } else {
        tile.erode.limit_count = block->limits_given;
    }
    t->tiles.push_back(tile);
    t->tile_count = (int)t->tiles.size();
}

void handle_tileinfo_line(Terrain* t, TileBlock* block, const char* key, const char* value) {
    GroundTile& tile = block->tile;
    // The fields read so far belong to the tile stored here; the lines after it start a new tile
    // from the defaults.
    if (!strcmp(key, "addtile")) {
        store_tile(t, block);
        block->reset();
    } else if (!strcmp(key, "name")) {
        snprintf(tile.name, sizeof tile.name, "%.47s", value);
        block->name_given = true;
    } else if (!strcmp(key, "texture")) {
        texture_ref_load(&tile.texture, value);
    } else if (!strcmp(key, "friction")) {
        float v[2];
        // Two values, a coefficient and a slip speed: the coefficient is floored at 0 and the slip
        // speed capped at max_friction_slip.
        if (sscanf(value, "%f %f", &v[0], &v[1]) != 2 || !finite_all(v, 2)) {
            show_message("tileinfo warning: bad friction parameters\n");
        } else if (block->friction_given >= tile_curve_points) {
            show_message("tileinfo warning: too many friction points\n");
        } else {
            FrictionPoint& p = tile.friction[block->friction_given++];
            p.coefficient = std::fmax(v[0], 0.0f);
            p.slip_speed = std::fmin(v[1], max_friction_slip);
        }
    } else if (!strcmp(key, "slip_function")) {
        int kind = 0;
        if (sscanf(value, "%d", &kind) != 1) {
            show_message("tileinfo warning: bad slip_function\n");
        } else {
            // An out-of-range kind is warned about but still stored; ground_tile_slip_function
            // reads it as 0.
            if (kind < 0 || kind > 2) show_message("tileinfo warning: bad slip_function\n");
            tile.slip_function = kind;
        }
    } else if (!strcmp(key, "roll_resist")) {
        float v[3];
        if (sscanf(value, "%f %f %f", &v[0], &v[1], &v[2]) != 3 || !finite_all(v, 3)) {
            show_message("tileinfo warning: bad roll_resist parameters\n");
        } else if (block->roll_given >= tile_curve_points) {
            show_message("tileinfo warning: too many roll_resist points\n");
        } else {
            RollResistPoint& p = tile.roll_resist[block->roll_given++];
            p.value_a = std::fmax(v[0], 0.0f);
            p.value_b = std::fmax(v[1], 0.0f);
            p.speed = std::fmax(v[2], min_roll_speed);
        }
    } else if (!strcmp(key, "roost")) {
        // Each roost line adds one roost type, which starts from the defaults as a digging type
        // with the default texture before its words override fields.
        if (block->roost_given >= roost_types_per_tile) {
            show_message("tileinfo warning: too many roost types\n");
            return;
        }
        RoostType* r = &tile.roost[block->roost_given++];
        roost_type_defaults(r);
        r->kind = roost_dig;
        r->texture = load_texture_id(default_roost_texture);
        for_each_word(value, [&](const std::string& word) { apply_roost_word(r, word); });
    } else if (!strcmp(key, "erode_limit")) {
        float v[3];
        ErodeParams& e = tile.erode;
        if (sscanf(value, "%f %f %f", &v[0], &v[1], &v[2]) != 3 || !finite_all(v, 3)) {
            show_message("tileinfo warning: bad erode_limit\n");
        } else if (block->limits_given >= max_erode_limits) {
            show_message("tileinfo warning: too many erode limits\n");
        } else {
            int i = block->limits_given;
            e.limit_depth[i] = v[0];
            e.limit_a[i] = v[1];
            e.limit_b[i] = v[2];
            // Depths must rise strictly. A depth that does not is written into slot i but not
            // counted, so the next accepted limit overwrites it; with depths 0, 2, 1 the third one
            // warns and slot 2 stays free.
            if (i > 0 && !(v[0] > e.limit_depth[i - 1]))
                show_message("tileinfo warning: erode_limit depth <= prev depth\n");
            else
                block->limits_given++;
        }
    } else {
        // Any other key is matched exactly against the erode_ names; a match takes one finite
        // float.
        for (const ErodeKey& k : erode_keys)
            if (!strcmp(key, k.name)) {
                float v;
                if (sscanf(value, "%f", &v) != 1 || !std::isfinite(v))
                    show_message("tileinfo warning: bad %s\n", key);
                else
                    tile.erode.*k.field = v;
                return;
            }
        show_message("tileinfo warning: Unknown identifier '%.950s'\n", key);
    }
}
}  // namespace

// The structure is value-initialised first, so fields not named here start at zero.
void roost_type_defaults(RoostType* r) {
    *r = RoostType();
    r->kind = roost_none;
    r->texture = 0;
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    r->slow_angle = 1.5707964f;
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    for (int i = 0; i < 4; i++) r->colour[i] = 255;
    r->fade[0] = r->fade[1] = r->fade[2] = 0;
    r->fade[3] = -2;
}

void erode_params_defaults(ErodeParams* e) {
    *e = ErodeParams();
    e->depth = 1;
    e->lower = 50;
    e->upper = 150;
    e->displacement = 2;
    e->radius = 4;
    e->inner_depth = 0.125f;
    e->inner_radius = 2;
    e->min_slope = -0.5f;
    e->max_slope = 0.5f;
    e->off_speed = 10;
    e->on_speed = 15;
    e->slip_lower = 0;
    e->slip_upper = 5;
    e->slip_base_scale = 1;
    e->slip_scale = 1.5f;
    e->downhill_scale = 0;
    e->limit_depth[0] = 0;
    e->limit_a[0] = 1;
    e->limit_b[0] = 1;
    e->project_to_ground = 1;
    e->lateral_scale = 1;
    e->front_scale = 1;
    e->limit_count = 1;
}

// Only the first friction point carries a real slip speed; the others hold friction_end_marker.
// Only the first roll point has speed 1, and the rest have 0.
void ground_tile_defaults(GroundTile* tile) {
    tile->name[0] = 0;
    tile->texture = TextureRef();
    tile->slip_function = 0;
    tile->friction[0] = {1.0f, 1.0f};
    for (int i = 1; i < tile_curve_points; i++) tile->friction[i] = {1.0f, friction_end_marker};
    tile->roll_resist[0] = {5, 15, 1};
    for (int i = 1; i < tile_curve_points; i++) tile->roll_resist[i] = {5, 15, 0};
    for (RoostType& r : tile->roost) roost_type_defaults(&r);
    erode_params_defaults(&tile->erode);
    tile->transition = 0;
}

// Any value outside 0..2 (a tileinfo file can store one) is treated as function 0.
int ground_tile_slip_function(const GroundTile* tile) {
    return tile->slip_function >= 0 && tile->slip_function <= 2 ? tile->slip_function : 0;
}

int tiles_read_tileinfo(Terrain* t, ZFile* f) {
    t->tiles.clear();
    t->tile_count = 0;
    TileBlock block;
    block.reset();
    char line[1024];
    // Lines after the table reaches max_ground_tiles are never read.
    while (t->tile_count < max_ground_tiles && file_gets(f, line, sizeof line)) {
        char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) continue;
        char* key = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
        // When the key runs to the end of the line, p stays on the terminating zero and the value
        // is empty.
        if (*p) *p++ = 0;
        while (*p == ' ' || *p == '\t') p++;
        char* value = p;
        // The value keeps inner blanks; only the line ending is cut off.
        value[strcspn(value, "\r\n")] = 0;
        handle_tileinfo_line(t, &block, key, value);
    }
    tiles_compute_transitions(t);
    return t->tile_count;
}

// Each non-blank line is either "friction a b name" or just a name. For example, "0.8 4 12
// grass.png" gives friction 0.8, roll resistance 4 and 12, and texture "@grass.png".
int tiles_read_texturelist(Terrain* t, ZFile* f) {
    t->tiles.clear();
    t->tile_count = 0;
    char line[1024];
    while (t->tile_count < max_ground_tiles && file_gets(f, line, sizeof line)) {
        if (line[strspn(line, " \t\r\n")] == 0) continue;
        float v[3];
        int consumed = 0;
        const char* name = line;
        // The trailing space in the format skips the blanks after the third number, so consumed
        // points at the start of the name.
        if (sscanf(line, "%f %f %f %n", &v[0], &v[1], &v[2], &consumed) == 3 && consumed > 0 && finite_all(v, 3)) {
            name = line + consumed;
        } else {
            // When three finite numbers cannot be read, the whole line is the name and the values
            // 1, 5, 15 are used.
            v[0] = 1, v[1] = 5, v[2] = 15;
        }
        // The name runs to the end of the line; only the line ending is cut
        // (a last line without a newline keeps its last character).
        std::string texture = std::string("@") + name;
        while (!texture.empty() && (texture.back() == '\n' || texture.back() == '\r')) texture.pop_back();
        GroundTile tile;
        ground_tile_defaults(&tile);
        texture_ref_load(&tile.texture, texture.c_str());
        float friction = std::fmax(v[0], 0.0f);
        for (int i = 0; i < tile_curve_points; i++) {
            // Every point gets the same coefficient; only point 0 has slip speed 1, so the curve
            // is a single point.
            tile.friction[i] = {friction, i == 0 ? 1.0f : friction_end_marker};
            tile.roll_resist[i] = {std::fmax(v[1], 0.0f), std::fmax(v[2], 0.0f), i == 0 ? 1.0f : 0.0f};
        }
        // Each listed tile digs a roost with the default roost texture; its other roost types stay
        // at roost_none.
        tile.roost[0].kind = roost_dig;
        tile.roost[0].texture = load_texture_id(default_roost_texture);
        t->tiles.push_back(tile);
        t->tile_count = (int)t->tiles.size();
    }
    tiles_compute_transitions(t);
    return t->tile_count;
}

// For example, "@tiles/grass-sand-0110.png" becomes "grass-sand-0110.png".
std::string tile_short_name(const std::string& path) {
    std::string s = !path.empty() && path[0] == '@' ? path.substr(1) : path;
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Each code holds tile j in bits 16-23, tile l in bits 8-15 and a 4-bit mask below. With
// "grass.png" at 0, "sand.png" at 1 and "grass-sand-0110.png" at 2, tile 2 gets j 0, l 1 and mask
// 0b0110, so its code is 0x106 (262).
void tiles_compute_transitions(Terrain* t) {
    int count = t->tile_count;
    std::vector<std::string> names((size_t)count);
    for (int i = 0; i < count; i++) names[(size_t)i] = tile_short_name(t->tiles[(size_t)i].texture.name);
    // The first tile whose short name is STEM followed by ".".
    auto find_tile = [&](const std::string& stem) {
        // Requiring the dot means "grass" matches "grass.png" but not "grassy.png" or
        // "grass-sand.png".
        std::string prefix = stem + ".";
        for (int j = 0; j < count; j++)
            if (names[(size_t)j].compare(0, prefix.size(), prefix) == 0) return j;
        return -1;
    };
    for (int i = 0; i < count; i++) {
        const std::string& s = names[(size_t)i];
        // A plain tile names itself in both bytes and has a zero mask.
        uint32_t own = (uint32_t)i << 16 | (uint32_t)i << 8;
        uint32_t& code = t->tiles[(size_t)i].transition;
        size_t dash = s.find('-');
        int j = dash == std::string::npos ? -1 : find_tile(s.substr(0, dash));
        // A name without a dash, or whose first stem is not a tile, is treated as a plain tile.
        if (j < 0) {
            code = own;
            continue;
        }
        std::string rest = s.substr(dash + 1);
        // A name such as "grass-alt2.png" is a variant and takes the same code a plain "grass.png"
        // tile gets.
        if (rest.size() > 3 && rest.compare(0, 3, "alt") == 0 && isdigit((unsigned char)rest[3])) {
            code = (uint32_t)j << 16 | (uint32_t)j << 8;
            continue;
        }
        size_t dash2 = rest.find('-');
        int l = find_tile(rest.substr(0, dash2));
        // The second stem must also name a tile; otherwise the code is transition_unknown.
        if (l < 0) {
            code = transition_unknown;
            continue;
        }
        uint32_t mask = 0;
        // The mask needs four characters after the second dash; any character other than 0 or 1
        // leaves the mask at 0.
        if (dash2 != std::string::npos && rest.size() >= dash2 + 5) {
            for (int k = 0; k < 4; k++) {
                char c = rest[dash2 + 1 + (size_t)k];
                if (c != '0' && c != '1') {
                    mask = 0;
                    break;
                }
                mask = mask << 1 | (uint32_t)(c - '0');
            }
        }
        code = (uint32_t)j << 16 | (uint32_t)l << 8 | mask;
    }
}
