// Control scripts for headless rides (the ride tool, tests, benchmarks):
// lines "from_tick to_tick control=value" set a rider's inputs directly
// while the tick lies in [from_tick, to_tick). Controls: throttle,
// front_brake, rear_brake, clutch (engagement 0-1), clutch_lever (the lever
// 0-1, engaging over a quarter second), steer (-1..1, positive turns right),
// shift (-1, 0, +1 each tick), gear (set directly), auto_shift (0/1),
// auto_dab (0/1), arcade (0/1), antilock (0/1, both brakes), lean, sit,
// back_up.
#pragma once

#include <string>
#include <vector>

struct Rider;

struct ScriptLine {
    int from_tick, to_tick;
    int control;  // index into the parser's table of controls
    float value;
};

struct RideScript {
    std::vector<ScriptLine> lines;
};

// Parses TEXT; bad lines are reported in ERRORS (one text per line) and
// skipped. Comments start with '#'.
RideScript ride_script_parse(const std::string& text, std::vector<std::string>* errors);
// Applies the lines active at TICK to the rider.
void ride_script_apply(const RideScript* s, Rider* r, int tick);
