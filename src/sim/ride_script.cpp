#include "sim/ride_script.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

void ride_script_apply(RideScript* s, Rider* r, int tick) {
    for (const ScriptLine& l : s->lines) {
        if (tick < l.from_tick || tick >= l.to_tick) continue;
        const char* c = l.control;
        if (!strcmp(c, "throttle")) rider_set_throttle(r, l.value);
        else if (!strcmp(c, "front_brake")) rider_set_front_brake(r, l.value);
        else if (!strcmp(c, "rear_brake")) rider_set_rear_brake(r, l.value);
        else if (!strcmp(c, "clutch")) rider_set_clutch_engagement(r, l.value);
        else if (!strcmp(c, "steer")) s->bar_target = l.value;
        else if (!strcmp(c, "shift")) rider_shift(r, (int)l.value);
        else if (!strcmp(c, "gear")) rider_set_gear(r, (int)l.value);
        else if (!strcmp(c, "lean")) rider_set_lean(r, l.value);
        else if (!strcmp(c, "sit")) rider_set_sit(r, l.value);
        else if (!strcmp(c, "auto_shift")) r->flags = l.value > 0 ? r->flags | flag_auto_shift : r->flags & ~flag_auto_shift;
        else if (!strcmp(c, "antilock"))
            r->flags = l.value > 0 ? r->flags | flag_front_antilock | flag_rear_antilock
                                   : r->flags & ~(flag_front_antilock | flag_rear_antilock);
    }
}

void ride_hold_bars(Rider* r, float target) {
    float sigma = rider_steering_angle(r);
    rider_apply_steering_torque(r, 1.5f * -50 * (sigma - target * 0.7853982f));
}
