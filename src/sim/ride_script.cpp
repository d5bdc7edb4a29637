#include "sim/ride_script.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const char* const control_names[] = {"throttle", "front_brake", "rear_brake", "clutch", "clutch_lever", "steer",
                                     "back_up", "shift", "gear", "lean", "sit", "auto_shift", "auto_dab", "arcade",
                                     "antilock"};

bool known_control(const char* name) {
    for (const char* c : control_names)
        if (!strcmp(c, name)) return true;
    return false;
}

void set_flag(Rider* r, unsigned bits, bool on) { r->flags = on ? r->flags | bits : r->flags & ~bits; }
}  // namespace

RideScript ride_script_parse(const std::string& text, std::vector<std::string>* errors) {
    RideScript s;
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        ScriptLine l{};
        char value[32];
        int used = 0;
        if (sscanf(line.c_str(), " %d %d %15[a-z_]=%31s %n", &l.from_tick, &l.to_tick, l.control, value, &used) < 4 ||
            used != (int)line.size()) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": " + line);
            continue;
        }
        if (!known_control(l.control)) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": unknown control " + l.control);
            continue;
        }
        double v;
        char* stop;
        v = strtod(value, &stop);
        if (*stop || !std::isfinite(v)) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": bad value");
            continue;
        }
        l.value = (float)v;
        s.lines.push_back(l);
    }
    return s;
}

void ride_script_apply(const RideScript* s, Rider* r, int tick) {
    for (const ScriptLine& l : s->lines) {
        if (tick < l.from_tick || tick >= l.to_tick) continue;
        const char* c = l.control;
        if (!strcmp(c, "throttle")) rider_set_throttle(r, l.value);
        else if (!strcmp(c, "front_brake")) rider_set_front_brake(r, l.value);
        else if (!strcmp(c, "rear_brake")) rider_set_rear_brake(r, l.value);
        else if (!strcmp(c, "clutch")) rider_set_clutch_engagement(r, l.value);
        else if (!strcmp(c, "clutch_lever")) rider_set_clutch_control(r, l.value);
        else if (!strcmp(c, "steer")) rider_set_steer(r, l.value);
        else if (!strcmp(c, "back_up")) rider_set_back_up(r, l.value);
        else if (!strcmp(c, "shift")) rider_shift(r, (int)l.value);
        else if (!strcmp(c, "gear")) rider_set_gear(r, (int)l.value);
        else if (!strcmp(c, "lean")) rider_set_lean(r, l.value);
        else if (!strcmp(c, "sit")) rider_set_sit(r, l.value);
        else if (!strcmp(c, "auto_shift")) set_flag(r, flag_auto_shift, l.value > 0);
        else if (!strcmp(c, "auto_dab")) set_flag(r, flag_auto_dab, l.value > 0);
        else if (!strcmp(c, "arcade")) rider_set_arcade(r, l.value > 0);
        else if (!strcmp(c, "antilock"))
            set_flag(r, flag_front_antilock | flag_rear_antilock, l.value > 0);
    }
}
