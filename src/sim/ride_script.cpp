/*
 * Parses text control scripts into lines, each holding a tick range, a control index and a value,
 * and replays them onto a rider one tick at a time. The parser looks up each control name in a
 * fixed table of name and setter pairs, so applying a line only indexes that table and calls the
 * setter. Malformed lines, unknown names and unusable values are reported and skipped without
 * stopping the parse. At a given tick the active lines run in file order, so for overlapping lines
 * of one control the later line's value is the one left in place.
 */
#include "sim/ride_script.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void set_flag(Rider* r, unsigned bits, bool on) { r->flags = on ? r->flags | bits : r->flags & ~bits; }
// Gear and shift take whole numbers (the fraction dropped); anything far out
// of range is as good as the end of the range and never overflows an int.
int whole(float v) { return (int)(v < -16 ? -16 : v > 16 ? 16 : v); }

struct Control {
    const char* name;
    void (*apply)(Rider* r, float v);
};
// A line's stored control index is its position in this table, and ride_script_apply calls through
// that same position. The flag entries treat any value above 0 as on, and 0 or any negative value
// as off.
const Control controls[] = {
    {"throttle", rider_set_throttle},
    {"front_brake", rider_set_front_brake},
    {"rear_brake", rider_set_rear_brake},
    {"clutch", rider_set_clutch_engagement},
    {"clutch_lever", rider_set_clutch_control},
    {"steer", rider_set_steer},
    {"back_up", rider_set_back_up},
    {"shift", [](Rider* r, float v) { rider_shift(r, whole(v)); }},
    {"gear", [](Rider* r, float v) { rider_set_gear(r, whole(v)); }},
    {"lean", rider_set_lean},
    {"sit", rider_set_sit},
    {"auto_shift", [](Rider* r, float v) { set_flag(r, flag_auto_shift, v > 0); }},
    {"auto_dab", [](Rider* r, float v) { set_flag(r, flag_auto_dab, v > 0); }},
    {"arcade", [](Rider* r, float v) { rider_set_arcade(r, v > 0); }},
    {"antilock", [](Rider* r, float v) { set_flag(r, flag_front_antilock | flag_rear_antilock, v > 0); }},
};
constexpr int control_count = (int)(sizeof controls / sizeof controls[0]);

// Exact, case-sensitive match found by a linear scan; -1 when no entry has the name.
int control_index(const char* name) {
    for (int i = 0; i < control_count; i++)
        if (!strcmp(controls[i].name, name)) return i;
    return -1;
}
}  // namespace

RideScript ride_script_parse(const std::string& text, std::vector<std::string>* errors) {
    RideScript s;
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Steps past the newline; the last line, with no newline, ends at the text's size and the
        // loop stops there.
        pos = end + 1;
        // Blank and comment lines are counted too, so error messages give the line's place in the
        // text.
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        // What is left after the '#' cut is checked, so a line holding only a comment or
        // whitespace is skipped without an error.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        ScriptLine l{};
        char name[16], value[32];
        int used = 0;
        // The pattern wants two integers, a name of at most 15 lowercase letters or underscores,
        // '=' and a value of at most 31 non-space characters; comparing %n against the line length
        // rejects anything after them, e.g. "0 10 throttle=1 x", or a value longer than 31
        // characters whose remainder is left unread.
        if (sscanf(line.c_str(), " %d %d %15[a-z_]=%31s %n", &l.from_tick, &l.to_tick, name, value, &used) < 4 ||
            used != (int)line.size()) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": " + line);
            continue;
        }
        l.control = control_index(name);
        if (l.control < 0) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": unknown control " + name);
            continue;
        }
        char* stop;
        // stop is left on the first character strtod did not use, so "0.5x" leaves it on 'x' and
        // the line is refused; "inf" and "nan" parse but fail the finiteness test.
        double v = strtod(value, &stop);
        // The value is kept as a float: one past its range would be an infinity.
        if (*stop || !std::isfinite(v) || std::fabs(v) > FLT_MAX) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": bad value");
            continue;
        }
        l.value = (float)v;
        s.lines.push_back(l);
    }
    return s;
}

// Each line applies on every tick of its half-open range; a line whose from_tick is not below its
// to_tick never applies.
void ride_script_apply(const RideScript* s, Rider* r, int tick) {
    for (const ScriptLine& l : s->lines)
        if (tick >= l.from_tick && tick < l.to_tick) controls[l.control].apply(r, l.value);
}
