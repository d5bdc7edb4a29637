#include "robots/robot.h"
#include "core/game_time.h"
#include "core/log.h"
#include "core/messages.h"
#include "race/race.h"
#include "race/timing.h"
#include "sim/catalogue.h"
#include "sim/contact.h"
#include "sim/dab.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/rider_controls.h"
#include "sim/steering.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const RobotPersonality robot_personality_table[robot_personality_total] = {
    {"empty", 0, 0, 0, 0, 0},      {"vell", 0, 0, 1, 0.2f, 0.4f},   {"dorran", 2, 1, 10, 0.2f, 0.4f},
    {"pask", 1, 0, 10, 0, 0.1f},   {"tester", 3, 3, 1, 0.2f, 0.4f},
};

namespace {
constexpr double pi = 3.14159265358979323846;
constexpr int ticks_per_second = 128;
constexpr int sample_interval = 32;    // ticks between recorded samples (0.25 s)
constexpr int ready_tick = 5 * ticks_per_second;  // the robots are ready at the gate
constexpr int start_window = 5 * ticks_per_second;  // the start sequence runs until this long after the drop
constexpr int first_reached_tick = 30 * ticks_per_second;
// Close behind a slower rider a robot slows to its speed, but not below a
// crawl: behind a rider that has stopped it edges past instead of waiting
// (a pack at the first corner would otherwise stand still).
constexpr double traffic_crawl = 6;
// A rider is followed only once it is this far ahead along the robot's way
// (ft, about a bike length). Side by side, with neither clearly ahead,
// the two would take turns being "ahead" from tick to tick and each slow
// to the other's speed, and the pair would crawl round the lap together.
constexpr double traffic_ahead = 5;
// Recovery turns toward a target more than 45 degrees off at a walk
// (ft/s): at 15 ft/s the bike circled a point beside it at a radius wider
// than the 30 ft within which the point counts as reached; at a walk the
// rider's foot goes down and the bike is turned round toward the point.
// Toward a target ahead it rides at 15 ft/s even when leaning: crawling at
// 5 ft/s the bike hardly turns and ran beside its path for half a minute.
constexpr double recovery_turn_speed = 3;
// A robot in recovery that has not come this much nearer (ft) its target
// for this long (ticks) is stuck.
constexpr double recovery_gain = 4;
constexpr int recovery_stuck_time = 3 * ticks_per_second;

// The roster: riders "20".."99"; two in four ride as "dorran", one "vell",
// one "pask"; bikes and paints go round their lists. The paints are the
// alternative paints the data generator makes: rider bodies, helmets and
// wheels, and each bike's white bodywork.
const char* const roster_bikes[] = {"kx125", "yz125", "cr125", "rm125", "crf250", "kx250f", "rmz250", "yz250f",
                                    "yz250f_se(2006)"};
const char* const roster_personality_of[4] = {"dorran", "vell", "dorran", "pask"};
const char* const body_paints[] = {nullptr, "@rider_body-red.png", "@rider_body-green.png", "@rider_body-black.png"};
const char* const head_paints[] = {nullptr, "@rider_head-red.png", "@rider_head-black.png"};
const char* const wheel_paints[] = {nullptr, "@wheels-gold.png", "@wheels-silver.png"};

struct RosterTable {
    RosterEntry e[robot_roster_size];
    char numbers[robot_roster_size][4];
    char bike_paints[robot_roster_size][48];
    RosterTable() {
        for (int i = 0; i < robot_roster_size; i++) {
            snprintf(numbers[i], sizeof numbers[i], "%d", 20 + i);
            const char* bike = roster_bikes[i % 9];
            snprintf(bike_paints[i], sizeof bike_paints[i], "@%swhite.png",
                     bike_paint_prefix(bike_find(bike_alias(bike))));
            e[i] = {numbers[i], roster_personality_of[i % 4], bike,
                    {body_paints[i % 4], head_paints[(i / 4) % 3], i % 3 == 0 ? bike_paints[i] : nullptr,
                     wheel_paints[(i / 2) % 3]}};
        }
    }
};
// Built on first use: the bike catalogue names the paints.
const RosterTable& roster_table() {
    static const RosterTable table;
    return table;
}

// Draws from the race's generator.
double uniform(Race* race) { return (double)(race->random() & 0x7fffffffu) * (1.0 / 2147483648.0); }
int seconds_ticks(double s) { return (int)(s * ticks_per_second); }
double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
// V with the band -W..W taken out (and the rest moved toward 0 by W).
double dead_band(double v, double w) { return v > w ? v - w : v < -w ? v + w : 0; }

// The timing-gate reference of gate index K (what the track's sequences hold).
int gate_reference(const Race* race, long long k) {
    const TrackObjects* o = race->objects;
    if (!o || k < 0) return -1;
    long long first = (long long)o->first_lap.size(), normal = (long long)o->normal_lap.size();
    if (k < first) return o->first_lap[(size_t)k];
    if (normal <= 0) return -1;
    return o->normal_lap[(size_t)((k - first) % normal)];
}
bool is_line_gate(const Race* race, long long k) {
    int ref = gate_reference(race, k);
    return ref >= 0 && ref < gate_no_learn;
}
// Line gates among the gate indices below PASSED.
int line_gates_before(const Race* race, long long passed) {
    int n = 0;
    for (long long k = 0; k < passed && k < max_gate_history; k++) n += is_line_gate(race, k);
    return n;
}
// The gate indices of the last three line gates at or below index K (-1: none).
void last_line_gates(const Race* race, long long k, long long out[3]) {
    out[0] = out[1] = out[2] = -1;
    int found = 0;
    for (long long i = k; i >= 0 && found < 3; i--)
        if (is_line_gate(race, i)) out[2 - found++] = i;
}

// The frame: position, rotation (3x4, row-major) and velocity.
struct Frame {
    double p[3], x_axis[3], y_axis[3], z_axis[3], v[3], w[3];
    double speed, fx, fz;  // |v|; the horizontal forward direction
};
Frame frame_of(const Rider* r) {
    Frame f;
    dBodyID b = r->body[body_frame];
    const dReal* p = dBodyGetPosition(b);
    const dReal* R = dBodyGetRotation(b);
    const dReal* v = dBodyGetLinearVel(b);
    const dReal* w = dBodyGetAngularVel(b);
    for (int i = 0; i < 3; i++) {
        f.p[i] = p[i], f.v[i] = v[i], f.w[i] = w[i];
        f.x_axis[i] = R[4 * i + 0], f.y_axis[i] = R[4 * i + 1], f.z_axis[i] = R[4 * i + 2];
    }
    f.speed = std::sqrt(f.v[0] * f.v[0] + f.v[1] * f.v[1] + f.v[2] * f.v[2]);
    double fx = -f.z_axis[0], fz = -f.z_axis[2], l = std::hypot(fx, fz);
    if (l > 1e-9) f.fx = fx / l, f.fz = fz / l;
    else f.fx = 0, f.fz = -1;
    return f;
}

double along(const LinePoint& pt, const Frame& f) { return (pt.x - f.p[0]) * f.fx + (pt.z - f.p[2]) * f.fz; }
double flat_distance(const LinePoint& pt, double x, double z) { return std::hypot(pt.x - x, pt.z - z); }

LinePoint path_at(const std::vector<LinePoint>& path, int i) {
    int n = (int)path.size();
    return path[(size_t)std::clamp(i, 0, n - 1)];
}
// The point at fractional position Q along the path.
LinePoint path_interpolated(const std::vector<LinePoint>& path, double q) {
    int l = (int)std::floor(q);
    LinePoint a = path_at(path, l), b = path_at(path, l + 1);
    float t = (float)clampd(q - l, 0, 1);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.speed + (b.speed - a.speed) * t,
            a.lean + (b.lean - a.lean) * t};
}

int running_position(const Race* race, int slot) {
    for (int i = 0; i < race->order_count; i++)
        if (race->order[i].slot == slot) return i;
    return -1;
}

// The robot's lead in ticks (0 unless it leads).
int lead_ticks(const Race* race, int slot) {
    if (race->order_count < 2 || race->order[0].slot != slot) return 0;
    int second = race->order[1].slot;
    if (second < 0 || second >= rider_slot_count) return 0;
    int k = race->next_gate[second] - 1;
    int t2 = race_gate_tick(race, second, k), t1 = race_gate_tick(race, slot, k);
    if (t1 > 0 && t2 > 0 && t1 < t2) return t2 - t1;
    return 0;
}

bool group_has_lines(const LineGroup& g) {
    for (const LineSlot& s : g.slots)
        if (!s.vacant()) return true;
    return false;
}

// While teaching: a spoiled lap of GROUP stays as its fallback when it is
// the fastest spoiled lap of that stretch so far.
void keep_spoiled(Robots* robots, int group, const std::vector<LinePoint>& points, int t1, int t2) {
    if (group < 0 || group >= (int)robots->spoiled.size() || points.empty() || t2 < 0) return;
    LineSlot& kept = robots->spoiled[(size_t)group];
    if (!kept.vacant() && kept.time2 <= t2) return;
    kept = LineSlot{};
    kept.points.assign(points.begin(), points.begin() + std::min<size_t>(points.size(), max_line_points));
    kept.time1 = std::clamp(t1, 0, line_time_never);
    kept.time2 = std::clamp(t2, 0, line_time_never);
}

// Appends to PATH points along the course's centreline from FROM (x, z) to
// just short of TO, every 10 ft, at the lower of the two ends' speeds (a
// stretch no line covers is ridden with care). Nothing when TO lies more
// than half a lap on (it is behind) or the track has no centreline.
void bridge_by_centreline(const CentrelinePath& c, float from_x, float from_y, float from_z, float from_speed,
                          const LinePoint& to, std::vector<LinePoint>* path) {
    int n = c.point_count();
    if (n < 2) return;
    int a = centreline_nearest(c, from_x, from_z, -1, n / 2);
    int b = centreline_nearest(c, to.x, to.z, -1, n / 2);
    int steps = (b - a + n) % n;
    if (steps > n / 2) return;
    float speed = std::min(std::fabs(from_speed), std::fabs(to.speed));
    if (speed < 15) speed = 15;
    constexpr int spacing = 5;  // centreline points are 2 ft apart
    for (int i = spacing; i + spacing <= steps; i += spacing) {
        int k = (a + i) % n;
        float u = (float)i / (float)steps;
        path->push_back({c.x[(size_t)k], from_y + (to.y - from_y) * u, c.z[(size_t)k], speed, 0});
    }
}

// The centreline autopilot takes over from the robot's own controls (which
// may have the clutch out and the brakes on).
void ride_centreline(Race* race, Rider* r) {
    rider_set_arcade(r, true);
    rider_set_clutch_engagement(r, 1);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    rider_set_sit(r, 0);
    pilot_steer(&race->pilot[r->slot], race->pilot_path, r);
}

void set_hold(Rider* r) {
    bool crashed = r->crash_counter != 0;
    rider_set_throttle(r, 0);
    rider_set_clutch_engagement(r, 0);
    rider_set_front_brake(r, 1);
    rider_set_rear_brake(r, 1);
    rider_set_steer(r, 0);
    rider_set_sit(r, crashed ? 0 : 1);
}

// Speed control toward S* (the throttle before the limiter).
void speed_control(Rider* r, const Frame& f, double target) {
    bool crashed = r->crash_counter != 0;
    double v = f.speed;
    if (!wheel_touching(r, 1)) {
        rider_set_clutch_engagement(r, 0.125f);
        rider_set_front_brake(r, 0);
        rider_set_rear_brake(r, 0);
        double pitch = f.w[0] * f.x_axis[0] + f.w[1] * f.x_axis[1] + f.w[2] * f.x_axis[2];
        double front_y = dBodyGetPosition(r->body[body_front_wheel])[1];
        double rear_y = dBodyGetPosition(r->body[body_rear_wheel])[1];
        if ((front_y < rear_y && pitch < 0) || pitch < -pi / 4) {
            rider_set_throttle(r, crashed ? 0 : 1);
        } else {
            rider_set_throttle(r, 0);
            if (front_y > rear_y + 1 && pitch >= -pi / 8) {
                rider_set_clutch_engagement(r, 0);
                rider_set_rear_brake(r, 1);
            }
        }
        return;
    }
    float throttle, brake;
    if (v < target - 1) throttle = 1, brake = 0;
    else if (v < target) throttle = (float)(target - v), brake = 0;
    else throttle = 0, brake = (float)std::min(1.0, v - target);
    rider_set_throttle(r, crashed ? 0 : throttle);
    rider_set_front_brake(r, brake);
    rider_set_rear_brake(r, brake);
    float clutch = 1;
    if (r->gear == 0) clutch = (float)clampd((rider_rpm(r) - (r->record->shift_down_rpm - 1000)) / 1000, 0, 1);
    rider_set_clutch_engagement(r, clutch);
}

// A box 4 ft wide from 4 ft behind a rider to (speed + 4) ft ahead along its
// velocity: its four sides (left, rear, right, front) as segments.
struct Box {
    double side[4][4];
};
Box traffic_box(const Rider* r) {
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    const dReal* v = dBodyGetLinearVel(r->body[body_frame]);
    double speed = std::hypot(v[0], v[2]);
    double ux = speed > 1e-6 ? v[0] / speed : 0, uz = speed > 1e-6 ? v[2] / speed : -1;
    double lx = -uz, lz = ux;
    double back = -4, front = speed + 4;
    auto corner = [&](double a, double s, double* out) {
        out[0] = p[0] + ux * a + lx * s;
        out[1] = p[2] + uz * a + lz * s;
    };
    double bl[2], br[2], fl[2], fr[2];
    corner(back, -2, bl), corner(back, 2, br), corner(front, -2, fl), corner(front, 2, fr);
    Box b;
    auto set = [&](int i, const double* a, const double* c) {
        b.side[i][0] = a[0], b.side[i][1] = a[1], b.side[i][2] = c[0], b.side[i][3] = c[1];
    };
    set(0, bl, fl), set(1, bl, br), set(2, br, fr), set(3, fl, fr);
    return b;
}
bool segments_cross(const double* s, const double* t) {
    auto side = [](const double* a, double x, double z) {
        return (a[2] - a[0]) * (z - a[1]) - (a[3] - a[1]) * (x - a[0]) >= 0;
    };
    return side(s, t[0], t[1]) != side(s, t[2], t[3]) && side(t, s[0], s[1]) != side(t, s[2], s[3]);
}
}  // namespace

int robot_personality_find(const char* name) {
    for (int i = 1; i < robot_personality_total; i++)
        if (name && !strcmp(robot_personality_table[i].name, name)) return i;
    log_printf("auto pilot personality '%s' not found\n", name ? name : "");
    return 1;
}

const RosterEntry& robot_roster_entry(int i) { return roster_table().e[std::clamp(i, 0, robot_roster_size - 1)]; }

bool robots_entrant(Race* race, int pick, Entrant* out) {
    int placed = 0;
    for (int s = 0; s < rider_slot_count; s++) placed += race->slot_kind[s] == slot_robot;
    int chosen = -1;
    if (pick >= pick_robot_number) {
        for (int i = 0; i < robot_roster_size && chosen < 0; i++)
            if (atoi(robot_roster_entry(i).number) == pick - pick_robot_number) chosen = i;
    } else {
        const char* want = pick == pick_robot_2_stroke ? "125" : pick == pick_robot_4_stroke ? "250" : nullptr;
        // The next of the shuffled roster (wrapping: a field of more than 80 repeats riders).
        for (int k = 0; k < robot_roster_size && chosen < 0; k++) {
            int i = race->robot_personalities[(placed + k) % robot_roster_size] % robot_roster_size;
            if (!want || strstr(robot_roster_entry(i).bike, want)) chosen = i;
        }
    }
    if (chosen < 0) return false;
    const RosterEntry& e = robot_roster_entry(chosen);
    *out = Entrant{};
    snprintf(out->number, sizeof out->number, "%s", e.number);
    snprintf(out->bike, sizeof out->bike, "%s", bike_alias(e.bike));
    snprintf(out->name, sizeof out->name, "Roborider");
    for (int k = 0; k < 4; k++) snprintf(out->paints[k], sizeof out->paints[k], "%s", e.paints[k] ? e.paints[k] : "");
    return true;
}

void robots_reset(Robots* robots, const Race* race) {
    for (int s = 0; s < rider_slot_count; s++) {
        RobotRider& rr = robots->rider[s];
        rr = RobotRider{};
        if (race->slot_kind[s] != slot_robot) continue;
        if (robots->practice) {
            rr.personality = robot_personality_find("tester");
            continue;
        }
        rr.personality = 1;
        for (int i = 0; i < robot_roster_size; i++)
            if (!strcmp(robot_roster_entry(i).number, race->entrant[s].number))
                rr.personality = robot_personality_find(robot_roster_entry(i).personality);
    }
}

void robots_remember_lines(Robots* robots) {
    if (!robots->learn || !robots->loaded) return;
    if (lines_save(&robots->lines, robots->track_dir.c_str(), robots->skill)) log_printf("Remembering lines\n");
}

int robots_fill_empty_groups(Robots* robots) {
    LineSet& set = robots->lines;
    int filled = 0;
    for (int g = 0; g < lines_group_count(set) && g < (int)robots->spoiled.size(); g++) {
        if (group_has_lines(set.groups[(size_t)g])) continue;
        const LineSlot& lap = robots->spoiled[(size_t)g];
        if (lap.vacant()) continue;
        filled += lines_learn(&set, g, lap.points, false, lap.time1, lap.time2) == learn_stored;
    }
    return filled;
}

void robots_load_lines(Robots* robots, const char* track_dir, int skill, int first, int normal) {
    robots_remember_lines(robots);
    robots->skill = skill;
    robots->track_dir = track_dir;
    log_printf("Analyzing lines\n");
    lines_load(&robots->lines, track_dir, skill, first, normal);
    robots->loaded = true;
}

double robot_path_position(const RobotRider& rr, double x, double z, double fx, double fz) {
    int n = std::min(rr.next, (int)rr.path.size());
    if (n <= 0) return 0;
    auto ahead = [&](int i) {
        const LinePoint& p = rr.path[(size_t)i];
        return (p.x - x) * fx + (p.z - z) * fz;
    };
    if (ahead(n - 1) < 0) return n;
    for (int j = n - 2; j >= 0; j--) {
        double a = -ahead(j);
        if (a <= 0) continue;
        double b = ahead(j + 1);
        double t = a + b > 1e-9 ? a / (a + b) : 0;
        return clampd(j + 1 + t, j + 1, j + 2);
    }
    return 0;
}

bool robot_point_reached(const RobotRider& rr, int n, double x, double z, double fx, double fz, int recovery) {
    if (n < 0 || n >= (int)rr.path.size()) return false;
    const LinePoint& p = rr.path[(size_t)n];
    double d = std::hypot(p.x - x, p.z - z);
    if (d >= (recovery == 3 ? 30 : 60)) return false;
    if (d > 4 && n > 0) {
        const LinePoint& q = rr.path[(size_t)n - 1];
        double sx = p.x - q.x, sz = p.z - q.z;
        // The step points backward when it runs along the frame's +z (against forward).
        if (std::hypot(sx, sz) >= 1 && sx * -fx + sz * -fz > 0) return false;
    }
    return true;
}

void robot_join_path(std::vector<LinePoint>* path_out, int i, int j, const double start[2], const double forward[2]) {
    std::vector<LinePoint>& path = *path_out;
    if (i < 0 || !(i < j) || j + 1 >= (int)path.size() || path[(size_t)i].speed < 0 || path[(size_t)j].speed < 0) return;
    double span = j - i;
    double p0[2], m0[2];
    if (i == 0) {
        p0[0] = start[0], p0[1] = start[1];
        m0[0] = 7.5 * span * forward[0], m0[1] = 7.5 * span * forward[1];
    } else {
        const LinePoint &a = path[(size_t)i], &b = path[(size_t)i - 1];
        p0[0] = a.x, p0[1] = a.z;
        m0[0] = (a.x - b.x) * span, m0[1] = (a.z - b.z) * span;
    }
    const LinePoint &pj = path[(size_t)j], &pn = path[(size_t)j + 1];
    double m1[2] = {(pn.x - pj.x) * span, (pn.z - pj.z) * span};
    LinePoint from = path[(size_t)i];
    for (int k = i + 1; k < j; k++) {
        double u = (k - i) / span, u2 = u * u, u3 = u2 * u;
        double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        LinePoint& q = path[(size_t)k];
        float own_speed = q.speed;
        q.x = (float)(h00 * p0[0] + h10 * m0[0] + h01 * pj.x + h11 * m1[0]);
        q.z = (float)(h00 * p0[1] + h10 * m0[1] + h01 * pj.z + h11 * m1[1]);
        q.y = (float)(from.y + (pj.y - from.y) * u);
        q.speed = (float)std::min<double>(from.speed + (pj.speed - from.speed) * u, std::fabs(own_speed));
        q.lean = (float)(from.lean + (pj.lean - from.lean) * u);
    }
}

bool robot_pick(Robots* robots, Race* race, Rider* r) {
    RobotRider& rr = robots->rider[r->slot];
    LineSet& set = robots->lines;
    int s = rr.picking;
    int g = lines_group_of(set, s);
    if (g < 0) return false;
    // Groups without lines (no clean lap came in over their stretch) are
    // passed over: the path runs along the centreline to the next group
    // that has lines, and the skipped segments score no line.
    int skipped = 0;
    while (!group_has_lines(set.groups[(size_t)g])) {
        if (++skipped >= lines_group_count(set)) return false;
        rr.ring[s & 3] = 0;
        g = lines_group_of(set, ++s);
    }
    LineGroup& group = set.groups[(size_t)g];
    if (skipped > 0) {
        const LinePoint* to = nullptr;
        for (const LineSlot& slot : group.slots)
            if (!slot.vacant()) {
                to = &slot.points[0];
                break;
            }
        if (rr.path.empty()) {
            const dReal* p = dBodyGetPosition(r->body[body_frame]);
            LinePoint here{(float)p[0], (float)p[1], (float)p[2], to->speed, 0};
            for (int k = 0; k < 5; k++) rr.path.push_back(here);
        }
        const LinePoint end = rr.path.back();
        bridge_by_centreline(race->pilot_path, end.x, end.y, end.z, end.speed, *to, &rr.path);
    }
    const RobotPersonality& pers = robot_personality_table[std::clamp(rr.personality, 0, 4)];
    int now = race->now;

    // 1. The line mode: far when leading comfortably.
    int mode = pers.mode_near;
    if (race->order_count > 1 && running_position(race, r->slot) == 0 &&
        lead_ticks(race, r->slot) * tick_seconds > pers.lead_threshold)
        mode = pers.mode_far;

    // 2. Base scores from the chain search eight groups ahead.
    constexpr int L = lines_per_group;
    std::vector<int64_t> cost;
    lines_chain_search(set, s, 8, mode, &cost, nullptr);
    double base[L];
    int64_t best_all = -1, best_of[L];
    for (int a = 0; a < L; a++) {
        best_of[a] = -1;
        for (int b = 0; b < L; b++) {
            int64_t c = cost[a * L + b];
            if (c >= 0 && (best_of[a] < 0 || c < best_of[a])) best_of[a] = c;
        }
        if (best_of[a] >= 0 && (best_all < 0 || best_of[a] < best_all)) best_all = best_of[a];
    }
    for (int a = 0; a < L; a++) {
        if (best_of[a] < 0) base[a] = 0;
        else if (best_of[a] <= 0) base[a] = 1;
        else base[a] = (double)best_all / (double)best_of[a];
        // 3. The preferred chain's line comes to score 1 over the race's first minute.
        if (mode < preferred_mode_count && group.slots[a].id != 0 && group.slots[a].id == set.preferred[mode][(size_t)g])
            base[a] += (1 - base[a]) * clampd((now * tick_seconds - 40) * 0.05, 0, 1);
        // 4. The first pick of the race.
        if (s == 0) base[a] = 0.8 + 0.2 * base[a];
    }

    // 5. Match: how well each line continues the path.
    const Frame f = frame_of(r);
    double match[L] = {};
    int len = (int)rr.path.size();
    for (int a = 0; a < L; a++) {
        const LineSlot& slot = group.slots[a];
        if (slot.vacant()) continue;
        if (len < 3) {
            double d = flat_distance(slot.points[0], f.p[0], f.p[2]);
            double m = clampd((100 - d) / 96, 0, 1);
            match[a] = 10 * m * m * m;
        } else if (slot.points.size() >= 2) {
            double cx, cz;
            lines_circle_centre(rr.path[(size_t)len - 3], rr.path[(size_t)len - 2], rr.path[(size_t)len - 1], &cx, &cz);
            const LinePoint& last = rr.path[(size_t)len - 1];
            double R = flat_distance(last, cx, cz), w = std::fabs(last.speed);
            double d0 = flat_distance(slot.points[0], cx, cz), d1 = flat_distance(slot.points[1], cx, cz);
            double ma = clampd((3 - std::fabs(d1 - d0)) / 2, 0, 1), mb = clampd((5 - std::fabs(R - d0)) / 3.5, 0, 1);
            double mc = clampd((15 + std::fabs(slot.points[0].speed) - w) / 5, 0, 1);
            match[a] = std::pow(ma * mb, 3) * mc;
        }
    }

    // 6. Totals with recency: the first largest total above 0 wins, slot 0
    // when none is (an empty slot 0 adds nothing: the pick is made again
    // next tick, when the lines just taken by others count again).
    int winner = 0;
    double best_total = 0;
    for (int a = 0; a < L; a++) {
        if (group.slots[a].vacant()) continue;
        double since = (double)(now - group.slots[a].last_picked) * tick_seconds;
        double total = base[a] * clampd(since / 3, 0, 1) + match[a];
        if (total > best_total) best_total = total, winner = a;
    }
    if (g_verbose)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", winner, base[winner], match[winner],
                   (now - group.slots[winner].last_picked) * tick_seconds);
    LineSlot& won = group.slots[winner];
    if (won.vacant()) return false;
    // 7. Recency for the winner and every line ending where it ends.
    const LinePoint& end = won.points.back();
    for (LineSlot& o : group.slots)
        if (!o.vacant() && std::hypot(o.points.back().x - end.x, o.points.back().z - end.z) <= 3) o.last_picked = now;
    won.last_picked = now;

    // 8. Append the line to the path.
    rr.ring[s & 3] = won.id;
    rr.picking = s + 1;
    if (rr.next > 30) {
        int drop = rr.next - 30;
        rr.path.erase(rr.path.begin(), rr.path.begin() + drop);
        rr.next = 30;
    }
    int old_len = (int)rr.path.size();
    if (rr.path.empty())
        for (int k = 0; k < 5; k++) rr.path.push_back(won.points[0]);
    int j = (int)rr.path.size();
    for (const LinePoint& p : won.points) rr.path.push_back(p);

    // 9. Join smoothly: a Hermite curve from point i to the line's first point j.
    const double here[2] = {f.p[0], f.p[2]}, heading[2] = {f.fx, f.fz};
    robot_join_path(&rr.path, std::max(old_len - 5, rr.next), j, here, heading);

    // 10. The first pick of the race starts past the bike's own spot.
    if (s == 0) {
        int n = 0;
        const LinePoint& p0 = rr.path[0];
        while (n < (int)rr.path.size() && std::hypot(rr.path[(size_t)n].x - p0.x, rr.path[(size_t)n].z - p0.z) <= 10) n++;
        rr.next = std::min(n, (int)rr.path.size());
        rr.last_reached = first_reached_tick;
    }
    return true;
}

void robot_counter_steer(Rider* r, const SteeringState& st, double omega) {
    rider_set_arcade(r, false);
    // The lock the bars may take at speed: 1 degree holding a line, up to 5
    // when the robot wants to roll fast.
    rider_set_assist(r, assist_full_lock_speed, 1);
    rider_set_assist(r, assist_restricted_lock_speed, 50);
    rider_set_assist(r, assist_restricted_lock,
                     (float)std::min((1 + 4 * std::min(std::fabs(omega) / pi, 1.0)) * pi / 180, pi / 4));
    // The castor term: the bars follow the front wheel's own direction.
    double w = dead_band(clampd(st.castor - st.steering_angle, -0.25, 0.25), 1.0 / 32);
    double z = dead_band(8 * w - st.steering_rate, 1.0 / 2400);
    double castor = z < -4.0 / 3 ? -2.0 / 3 : z > 4.0 / 3 ? 2.0 / 3 : z / 2;
    if (r->wheel[0].depth <= 0) {
        rider_set_steer(r, (float)castor);
        return;
    }
    // Counter-steer: too much roll to the left turns the bars left, which
    // rolls the bike right; a sliding front tyre hands over to the castor.
    double x = dead_band(st.roll_rate - omega, 1.0 / 8);
    double grip = clampd((4 - wheel_slip_speed(r, 0)) / 4, 0, 1);
    rider_set_steer(r, (float)clampd(grip * 4 * x + (1 - grip) * castor, -1, 1));
}

namespace {
// The start sequence; true while it has the controls.
bool start_sequence(RobotRider& rr, Race* race, Rider* r) {
    int now = race->now, drop = race->gate_drop_tick;
    if (now > drop + start_window) return false;
    const RobotPersonality& pers = robot_personality_table[std::clamp(rr.personality, 0, 4)];
    if (!rr.start_drawn) {
        rr.start_drawn = true;
        rr.blip_change = now + seconds_ticks(uniform(race) * 2);
        rr.blip_on = false;
        rr.open_tick = ready_tick + seconds_ticks(0.125 + uniform(race) * 0.375);
        rr.launch_tick = drop + seconds_ticks(pers.reaction_min + uniform(race) * (pers.reaction_max - pers.reaction_min));
    }
    if (now >= rr.launch_tick + 2 * ticks_per_second) return false;
    rider_set_steer(r, 0);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
    bool has_gear1 = r->record->gears[1] > 0;
    if (now < rr.launch_tick) {
        rider_set_sit(r, 1);
        rider_set_clutch_engagement(r, 0);
        rider_set_front_brake(r, 1);
        rider_set_rear_brake(r, 1);
        r->flags &= ~flag_auto_shift;
        rider_set_gear(r, has_gear1 ? 1 : 0);
        float throttle = 0;
        if (now < ready_tick) {
            while (now >= rr.blip_change) {
                rr.blip_on = !rr.blip_on;
                double length = rr.blip_on ? 0.25 + uniform(race) * 0.5 : 2 + uniform(race) * 0.5;
                rr.blip_change = std::min(rr.blip_change + std::max(seconds_ticks(length), 1), rr.blip_on ? INT32_MAX : ready_tick);
                if (rr.blip_change <= now) rr.blip_change = now + 1;
            }
            throttle = rr.blip_on ? 1 : 0;
        } else {
            throttle = now >= rr.open_tick ? 1 : 0;
        }
        rider_set_throttle(r, throttle);
        return true;
    }
    // The launch: the clutch comes out over a quarter second.
    double t = (now - rr.launch_tick) * tick_seconds;
    float engage = (float)clampd(t / 0.25, 0, 1);
    rider_set_clutch_engagement(r, engage);
    rider_set_sit(r, 1 - engage);
    if (engage <= 0.75f) {
        r->flags &= ~flag_auto_shift;
        rider_set_gear(r, has_gear1 ? 1 : 0);
    }
    rider_set_throttle(r, r->crash_counter ? 0 : 1);
    rr.limiter = 1;
    return true;
}

// Recovery's help: the front wheel is pushed toward 5 ft/s straight at
// TARGET and the frame lifted, the bars centred, no drive or brakes.
void help_toward(Rider* r, const LinePoint& target, const SteeringState& st) {
    dBodyID fw = r->body[body_front_wheel];
    const dReal* wp = dBodyGetPosition(fw);
    const dReal* wv = dBodyGetLinearVel(fw);
    double dx = target.x - wp[0], dz = target.z - wp[2], l = std::hypot(dx, dz);
    double want[2] = {l > 1e-6 ? 5 * dx / l : 0, l > 1e-6 ? 5 * dz / l : 0};
    double d[3] = {wv[0] - want[0], wv[1], wv[2] - want[1]};
    double m = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (m >= 0.25) {
        double k = -2000 * clampd((m - 0.25) * 0.8, 0, 1) / m;
        dBodyAddForce(fw, k * d[0], 0, k * d[2]);
    }
    dBodyAddForce(r->body[body_frame], 0, 16 * r->total_mass, 0);
    rider_set_steer(r, (float)clampd(-0.25 * (st.steering_angle + st.steering_rate), -1, 1));
    rider_set_sit(r, r->crash_counter ? 0 : 1);
    rider_set_throttle(r, 0);
    rider_set_clutch_engagement(r, 0);
    rider_set_front_brake(r, 0);
    rider_set_rear_brake(r, 0);
}

// A take-off within the 8 path points from the next one.
bool takeoff_near(const RobotRider& rr) {
    int len = (int)rr.path.size();
    for (int k = rr.next; k < std::min(len - 1, rr.next + 8); k++)
        if (rr.path[(size_t)k].speed < 0 && rr.path[(size_t)k + 1].speed < 0) return true;
    return false;
}

// Recovery in the arcade assist (see the top of robot.h for why these
// numbers): toward the path's nearest point ahead, helped once stuck.
void recovery_arcade(RobotRider& rr, Race* race, Rider* r, const Frame& f) {
    int now = race->now;
    int len = (int)rr.path.size();
    // Rejoin the path where it is nearest ahead: a robot pushed wide past
    // its next point makes for the later points it is closer to rather than
    // turning back for the one it missed.
    auto flat_d = [&](int i) { return flat_distance(rr.path[(size_t)i], f.p[0], f.p[2]); };
    while (rr.next + 1 < len && flat_d(rr.next + 1) < flat_d(rr.next)) rr.next++;
    const LinePoint& target = rr.path[(size_t)rr.next];
    SteeringState st;
    steering_state(r, &st);
    // Held back (jammed against another bike, a bale or a bank, spinning on
    // a face) the robot gets no nearer its target; after a few seconds of
    // that it is helped at once rather than after 19 s, until it gains
    // ground again.
    double to_target = flat_distance(target, f.p[0], f.p[2]);
    if (rr.next != rr.closest_index) {
        rr.closest_index = rr.next;
        rr.closest = (float)to_target;
        rr.gained_tick = now;
    } else if (to_target < rr.closest - recovery_gain) {
        rr.closest = (float)to_target;
        rr.gained_tick = now;
    }
    bool stuck = now - rr.gained_tick > recovery_stuck_time;
    if (now - rr.last_reached > 19 * ticks_per_second || stuck) {
        help_toward(r, target, st);
        return;
    }
    // Target in frame coordinates: lateral x (right), forward -z.
    double rx = target.x - f.p[0], ry = target.y - f.p[1], rz = target.z - f.p[2];
    double x = rx * f.x_axis[0] + ry * f.x_axis[1] + rz * f.x_axis[2];
    double z = rx * f.z_axis[0] + ry * f.z_axis[1] + rz * f.z_axis[2];
    double v = f.speed, R, speed = 15;
    if (v < 10) {
        // Slow, the arcade steering turns the bike only at a good lean: at
        // a sixth of a radian it ran straight past a point 30 ft beside it.
        R = 0.5;
        rider_set_sit(r, r->crash_counter ? 0 : 1);
    } else if (v <= 20) {
        R = ((v - 10) * 0.1 * 2 / 3 + 1.0 / 3) * 0.5;
    } else {
        R = 0.5;
    }
    double lean;
    if (std::fabs(x) > -z) {
        lean = x >= 0 ? -R : R;
        speed = recovery_turn_speed;
    } else {
        lean = clampd(x * 0.5 / z, -R, R);
    }
    if (-z < 4 * std::fabs(x) || takeoff_near(rr)) rr.recovery = 3;
    // The arcade assist leans the bike where the steer input points.
    rider_set_arcade(r, true);
    rider_set_steer(r, (float)clampd(-lean / (pi / 4), -1, 1));
    speed_control(r, f, speed);
    // Slow or stopped on a face, full throttle only spins the rear wheel:
    // ease it while the wheel slips.
    double grip = clampd((16 - wheel_slip_speed(r, 1)) / 16, 0.25, 1);
    rider_set_throttle(r, (float)(r->throttle * grip));
}

// Recovery by roll rate (with counter-steering): toward the path's next
// point at a gentle lean, helped by forces after 19 s.
void recovery_counter_steer(RobotRider& rr, Race* race, Rider* r, const Frame& f) {
    const LinePoint& target = rr.path[(size_t)rr.next];
    SteeringState st;
    steering_state(r, &st);
    if (race->now - rr.last_reached > 19 * ticks_per_second) {
        help_toward(r, target, st);
        return;
    }
    // Target in frame coordinates: lateral x (right), forward -z.
    double rx = target.x - f.p[0], ry = target.y - f.p[1], rz = target.z - f.p[2];
    double x = rx * f.x_axis[0] + ry * f.x_axis[1] + rz * f.x_axis[2];
    double z = rx * f.z_axis[0] + ry * f.z_axis[1] + rz * f.z_axis[2];
    double v = f.speed, most, speed = 15;
    if (v < 10) {
        most = 1.0 / 6;
        rider_set_sit(r, r->crash_counter ? 0 : 1);
        if (std::fabs(st.lean) > 1.0 / 6) speed = 5;
    } else if (v <= 20) {
        most = ((v - 10) * 0.1 * 2 / 3 + 1.0 / 3) * 0.5;
    } else {
        most = 0.5;
    }
    double lean = std::fabs(x) > -z ? (x >= 0 ? -most : most) : clampd(x * 0.5 / z, -most, most);
    if (-z < 4 * std::fabs(x) || takeoff_near(rr)) rr.recovery = 3;
    double e = clampd(4 * (lean - st.lean), -4, 4), q = st.roll_rate - e;
    rider_set_arcade(r, false);
    rider_set_steer(r, (float)(q < -0.5 ? -1 : q > 0.5 ? 1 : 2 * q));
    speed_control(r, f, speed);
}

void recovery(const Robots* robots, RobotRider& rr, Race* race, Rider* r, const Frame& f) {
    int now = race->now;
    int len = (int)rr.path.size();
    if (now - rr.last_reached > 40 * ticks_per_second) {
        rr.last_reached = now;
        rr.recovery = 3;
        rr.next = len > 0 ? now % len : 0;
    }
    if (rr.next >= len) return;
    if (robots->counter_steer) recovery_counter_steer(rr, race, r, f);
    else recovery_arcade(rr, race, r, f);
}

void follow(const Robots* robots, RobotRider& rr, Race* race, Rider* r, const Frame& f) {
    int now = race->now;
    if (now - rr.last_reached > 3 * ticks_per_second) {
        rr.recovery = 3;
        rr.closest_index = -1;
        return;
    }
    rider_set_sit(r, 0);
    const std::vector<LinePoint>& path = rr.path;
    int len = (int)path.size();
    double v = f.speed;
    double p = robot_path_position(rr, f.p[0], f.p[2], f.fx, f.fz);
    int l = (int)std::floor(p);
    double d = std::fabs(path_at(path, l).speed) +
               (std::fabs(path_at(path, l + 1).speed) - std::fabs(path_at(path, l).speed)) * (p - l);
    // Time to the next take-off.
    double h = 1000000;
    int a_jump = -1;
    for (int a = l; a < std::min(l + 20, len - 1); a++)
        if (a >= 0 && path[(size_t)a].speed < 0 && path[(size_t)a + 1].speed < 0) {
            a_jump = a;
            LinePoint pl = path_at(path, l);
            h = std::hypot(pl.x - f.p[0], pl.z - f.p[2]) / std::max(v, 0.1) + 0.25 * (a - l);
            break;
        }
    SteeringState st;
    steering_state(r, &st);
    double lambda = st.lean;
    double force = r->wheel[0].feedback.f1[1] + r->wheel[1].feedback.f1[1];
    double Lf = std::max(force / (32 * r->total_mass) - 1, 1.0);
    if (!std::isfinite(Lf)) Lf = 1;
    double roll_limit = pi / Lf;
    double tl = std::tan(lambda);
    double M = std::fabs(tl) < 1e-6 ? (tl < 0 ? 1e6 : -1e6) : -v * v / (32 * tl * Lf);
    M = clampd(M, -1e6, 1e6);
    double hv = std::hypot(f.v[0], f.v[2]);
    double ux = hv > 0.5 ? f.v[0] / hv : f.fx, uz = hv > 0.5 ? f.v[2] / hv : f.fz;
    double lx = -uz, lz = ux;

    // Traffic: follow the nearest rider ahead whose box crosses ours.
    if (race->gate_drop_tick < now) {
        Box mine = traffic_box(r);
        double nearest = 1e30;
        const Rider* other = nullptr;
        for (Rider* o : r->sim->riders) {
            if (!o || o == r) continue;
            const dReal* op = dBodyGetPosition(o->body[body_frame]);
            const dReal* ov = dBodyGetLinearVel(o->body[body_frame]);
            double dx = op[0] - f.p[0], dz = op[2] - f.p[2];
            double dist = std::hypot(dx, dz);
            if (dist > 200 || dist >= nearest) continue;
            double os = std::hypot(ov[0], ov[2]);
            double oux = os > 1e-6 ? ov[0] / os : 0, ouz = os > 1e-6 ? ov[2] / os : 0;
            if (dx * (ux + oux) + dz * (uz + ouz) <= 0 || dx * ux + dz * uz < traffic_ahead) continue;
            Box theirs = traffic_box(o);
            bool conflict = false;
            for (int k = 0; k < 4 && !conflict; k++) conflict = segments_cross(mine.side[k], theirs.side[k]);
            if (conflict) nearest = dist, other = o;
        }
        if (other) {
            const dReal* op = dBodyGetPosition(other->body[body_frame]);
            const dReal* ov = dBodyGetLinearVel(other->body[body_frame]);
            double t = std::min((now - race->gate_drop_tick) * tick_seconds, 100.0);
            double R = clampd((t - 3) / 2, 0, 1) * clampd((120 - t) / 100, 0, 1);
            double S = 12 + 8 * R;
            double cx = f.p[0] + M * lx, cz = f.p[2] + M * lz;
            double qx = op[0] - cx, qz = op[2] - cz, ql = std::hypot(qx, qz);
            double g = 0;
            if (ql > 1e-6) {
                // The other's velocity across the radius from our turn centre.
                double nx = -qz / ql, nz = qx / ql;
                double c = ov[0] * nx + ov[2] * nz;
                double px = c * nx, pz = c * nz;
                if (px * ux + pz * uz > 0) g = std::fabs(c);
            }
            if (nearest < S) {
                d = std::min(d, std::max(g * (1 - R / 4), traffic_crawl));
            } else if (d > g) {
                double x = (v - g) / 5;
                double gap = nearest + x * g - (v * x - 2.5 * x * x);
                if (gap < S) {
                    for (int& id : rr.ring) id = 0;
                    d += (g - d) * clampd((S - gap) / 3, 0, 1);
                }
            }
        }
    }

    // Look-ahead: a straight path ahead lets the robot roll more gently.
    double aim_at, gain = 4;
    if (race->next_gate[r->slot] == 0) {
        aim_at = p + 4;
    } else {
        int k = 0;
        for (int i = l + 1; i < std::min(len, l + 7); i++) {
            if (i < 0) continue;
            double fwd = along(path[(size_t)i], f);
            double side = std::fabs((path[(size_t)i].x - f.p[0]) * -f.fz + (path[(size_t)i].z - f.p[2]) * f.fx);
            if (fwd <= 0 || side > fwd / 8) break;
            k++;
        }
        double c = std::min((20 - k) / 17.0, 1.0);
        gain = 4 * c;
        roll_limit *= c;
        aim_at = p + ((k > 4 && std::fabs(lambda) < pi / 8) ? 3 : 2);
    }
    // Pursuit: the turn radius to the aim point.
    double ax, az;
    bool passed_gate = race->next_gate[r->slot] > 0;
    if (passed_gate && h < 2 && a_jump >= 0) {
        double w = clampd(4 - 2 * h, 0, 1);
        LinePoint pl3 = path_at(path, l + 3), pa = path_at(path, a_jump), pa3 = path_at(path, a_jump + 3);
        ax = (1 - w) * (pl3.x - f.p[0]) + w * (pa3.x - pa.x);
        az = (1 - w) * (pl3.z - f.p[2]) + w * (pa3.z - pa.z);
    } else {
        LinePoint aim = path_interpolated(path, aim_at);
        ax = aim.x - f.p[0], az = aim.z - f.p[2];
    }
    double x = ax * lx + az * lz, fw = ax * ux + az * uz;
    double radius;
    if (fw <= 0) {
        radius = x < 0 ? -10 : 10;
    } else {
        double rc = std::sqrt(fw * fw + (x - M) * (x - M));
        double q = rc > 1e-9 ? 1 - std::fabs(M) / rc : 0;
        double x2 = x + 2 * q * (x - M), f2 = fw * (1 + 2 * q);
        if (std::fabs(x2) < 1e-6) x2 = x2 < 0 ? -1e-6 : 1e-6;
        radius = (x2 * x2 + f2 * f2) / (2 * x2);
    }
    // Lean: planned from the radius, limited by the ground's grip and bank.
    double planned = std::atan2(-v * v / radius, 32 * Lf);
    double N = planned;
    const Terrain* terrain = r->sim->terrain;
    if (terrain) {
        auto limit_at = [&](double px, double pz) {
            float n[3];
            terrain_normal_at(terrain, (float)px, (float)pz, n);
            double nx = n[0] * f.x_axis[0] + n[1] * f.x_axis[1] + n[2] * f.x_axis[2];
            double ny = n[0] * f.y_axis[0] + n[1] * f.y_axis[1] + n[2] * f.y_axis[2];
            double beta = std::atan2(nx, ny);
            const GroundTile* tile = terrain_tile(terrain, terrain_tile_at(terrain, (float)px, (float)pz));
            double mu = tile ? tile->friction[0].coefficient : 1;
            double phi = std::min(std::atan(std::max(mu, 0.0)), 3 * pi / 8);
            N = clampd(N, lambda - beta - phi, lambda - beta + phi);
        };
        for (int i = l + 4; i >= l; i--)
            if (len > 0) {
                LinePoint q = path_at(path, i);
                limit_at(q.x, q.z);
            }
        const dReal* wp = dBodyGetPosition(r->body[body_front_wheel]);
        const dReal* wv = dBodyGetLinearVel(r->body[body_front_wheel]);
        limit_at(wp[0] + 0.25 * wv[0], wp[2] + 0.25 * wv[2]);
    }
    if (N != planned) {
        rr.lean_limit_tick = now;
        d = std::min(d, std::sqrt(32 * Lf * std::fabs(radius) * std::tan(std::fabs(N))));
    }
    // Throttle scale from the front tyre's slip.
    double slip = wheel_slip_speed(r, 0);
    double e = r->wheel[0].depth < 0 ? 1 : clampd((16 - slip) / 16, 0, 1);
    if (v < 7.5) {
        e = 1, N = 0;
    } else if (v < 10) {
        double o = clampd(0.4 * (v - 7.5), 0, 1);
        e = 1 + o * (e - 1), N = o * N;
    }
    // Meeting a jump: upright, on the gas, at the line's speed.
    if (h < 3) {
        double o = clampd((3 - h) / 2, 0, 1);
        double cap = pi / 2 - 7 * pi / 16 * o;
        N = clampd(N, -cap, cap);
        e += (1 - e) * o;
        d += o * (std::max(std::fabs(path_at(path, l).speed) + 2.0, v) - d);
        roll_limit += clampd((3 - h) / 3, 0, 1) * (pi / 8 - roll_limit);
    }
    // The roll rate that brings the lean to its target; righting the bike
    // may go twice as fast as laying it down.
    double omega = gain * (N - lambda);
    if ((lambda < 0 && omega >= 0) || (lambda >= 0 && omega < 0)) roll_limit *= 2;
    omega = clampd(omega, -roll_limit, roll_limit);
    if (!robots->counter_steer) {
        // The arcade assist leans the bike where the steer input points
        // (-pi/4 at full right): the robot asks for its planned lean.
        rider_set_arcade(r, true);
        rider_set_steer(r, (float)clampd(-N / (pi / 4), -1, 1));
    } else {
        robot_counter_steer(r, st, omega);
    }
    speed_control(r, f, d);
    // The throttle limiter.
    double e2 = e * r->throttle;
    if (now - rr.lean_limit_tick <= ticks_per_second / 8) rr.limiter = (float)std::min(rr.limiter + 1.0 / 32, e2);
    else if (e2 < rr.limiter - 1.0 / 32) rr.limiter -= 1.0f / 32;
    else rr.limiter = (float)std::min(e2, 1.0);
    rider_set_throttle(r, r->crash_counter ? 0 : (float)clampd(rr.limiter, 0, 1));
}
}  // namespace

namespace {
void control(Robots* robots, Race* race, Rider* r) {
    RobotRider& rr = robots->rider[r->slot];
    if (robots->teaching || robots->centreline || !lines_any(robots->lines)) {
        // No lines to follow (or the lines are being made): the centreline autopilot rides.
        if (!race_gates_dropped(race)) pilot_wait(r);
        else pilot_steer(&race->pilot[r->slot], race->pilot_path, r);
        return;
    }
    if (rr.personality == 0) rr.personality = 1;
    r->flags |= flag_stop_wheelie_engine | flag_stop_wheelie_brake | flag_front_antilock | flag_rear_antilock |
                flag_auto_shift;
    rider_set_arcade(r, !robots->counter_steer);
    const Frame f = frame_of(r);
    int len = (int)rr.path.size();
    if (rr.next < len && robot_point_reached(rr, rr.next, f.p[0], f.p[2], f.fx, f.fz, rr.recovery)) {
        rr.next++;
        rr.last_reached = race->now;
        if (rr.next < len) {
            if (rr.recovery > 0) rr.recovery--;
        } else {
            rr.path.clear();
            rr.next = 0;
            if (rr.recovery > 0) rr.recovery--;
        }
    }
    if (rr.next >= (int)rr.path.size() - 10 && lines_any(robots->lines)) robot_pick(robots, race, r);
    if (rr.next >= (int)rr.path.size()) {
        // No line ahead at all: wait at the gate, then ride the centreline.
        if (race_gates_dropped(race)) ride_centreline(race, r);
        else set_hold(r);
        return;
    }
    // On a line: should the centreline pilot take over again, it looks for
    // the bike along the whole course.
    race->pilot[r->slot].at = -1;
    if (start_sequence(rr, race, r)) return;
    if (rr.recovery == 0) follow(robots, rr, race, r, f);
    if (rr.recovery > 0) recovery(robots, rr, race, r, f);
}

// A robot in recovery stopped with a foot down is turned round toward its
// next path point (others, and robots waiting at the gate, toward the
// course ahead).
bool realign_point(const Robots* robots, const RobotRider& rr, float* x, float* z) {
    if (robots->teaching || robots->centreline || rr.recovery == 0 || rr.next < 0 || rr.next >= (int)rr.path.size())
        return false;
    *x = rr.path[(size_t)rr.next].x;
    *z = rr.path[(size_t)rr.next].z;
    return true;
}
}  // namespace

void robot_control(Robots* robots, Race* race, Rider* r) {
    if (r->slot < 0 || r->slot >= rider_slot_count) return;
    control(robots, race, r);
    SimCourse& course = r->sim->course;
    course.line_point_set[r->slot] =
        realign_point(robots, robots->rider[r->slot], &course.line_point[r->slot][0], &course.line_point[r->slot][1]);
}

void robot_bookkeeping(Robots* robots, Race* race, Rider* r, int passed_before) {
    int slot = r->slot;
    if (slot < 0 || slot >= rider_slot_count || !race_has_timing(race)) return;
    RobotRider& rr = robots->rider[slot];
    LineSet& set = robots->lines;
    bool robot = race->slot_kind[slot] == slot_robot && !robots->teaching;
    int now = race->now;
    int passed = race->next_gate[slot];
    const Frame f = frame_of(r);
    // Near standstill well after the drop disturbs the line.
    if (now > race->gate_drop_tick + 2 * ticks_per_second && f.speed < 5) r->line_disturbed = true;
    int segment = line_gates_before(race, passed_before);

    if (!robot) {
        // Recording.
        if (!race->finished[slot] && now % sample_interval == 0) {
            bool air = !wheel_touching(r, 0) && !wheel_touching(r, 1);
            float lean = rider_lean_angle(r);
            std::vector<LinePoint>& buf = rr.record[segment & 1];
            if ((int)buf.size() < max_line_points)
                buf.push_back({(float)f.p[0], (float)f.p[1], (float)f.p[2], (float)(air ? -f.speed : f.speed), lean});
        }
        if (r->line_disturbed) rr.record_disturbed[segment & 1] = true;
    } else if (r->line_disturbed) {
        // A robot whose body hit the ground fails its lines (once per pick).
        lines_fail(&set, lines_group_of(set, segment), rr.ring[segment & 3]);
        long long last = passed_before - 1;
        if (segment > 0 && race_gate_tick(race, slot, last) >= 0 && now - race_gate_tick(race, slot, last) < ticks_per_second)
            lines_fail(&set, lines_group_of(set, segment - 1), rr.ring[(segment - 1) & 3]);
        for (int& id : rr.ring) id = 0;
    }
    r->line_disturbed = false;

    // Line gates passed this tick.
    for (long long k = passed_before; k < passed; k++) {
        if (!is_line_gate(race, k)) continue;
        int ended = line_gates_before(race, k + 1);  // this gate ends segment ended - 1 ... it is line gate number ended
        int seg = ended;  // the rider now rides segment `ended`; the gate ended segment ended - 1
        int k_end = seg - 1;  // segment k ends here (k >= 0)
        long long g3[3];
        last_line_gates(race, k, g3);
        int t2 = race_gate_tick(race, slot, g3[2]);
        int t1 = g3[1] >= 0 ? race_gate_tick(race, slot, g3[1]) : -1;
        int t0 = g3[0] >= 0 ? race_gate_tick(race, slot, g3[0]) : 0;
        bool complete = t1 >= 0 && t2 >= 0 && t0 >= 0;
        for (long long i = std::max(g3[0], 0LL); complete && i <= g3[2]; i++) complete = race_gate_tick(race, slot, i) >= 0;
        if (!robot) {
            if (k_end >= 1) {
                int parity = (k_end - 1) & 1;
                if (complete)
                    lines_learn(&set, lines_group_of(set, k_end - 1), rr.record[parity], rr.record_disturbed[parity],
                                t1 - t0, t2 - t0);
                if (complete && robots->teaching && rr.record_disturbed[parity])
                    keep_spoiled(robots, lines_group_of(set, k_end - 1), rr.record[parity], t1 - t0, t2 - t0);
                rr.record[parity].clear();
                rr.record_disturbed[parity] = false;
            }
            continue;
        }
        if (k_end < 1) continue;
        // Scoring the robot's drive.
        double p = robot_path_position(rr, f.p[0], f.p[2], f.fx, f.fz);
        int lp = (int)std::floor(p);
        bool clean = !rr.path.empty();
        if (clean) {
            LinePoint u = path_at(rr.path, lp - 1), v = path_at(rr.path, lp);
            double sx = v.x - u.x, sy = v.y - u.y, sz = v.z - u.z, sl = std::sqrt(sx * sx + sy * sy + sz * sz);
            double px = f.p[0] - u.x, py = f.p[1] - u.y, pz = f.p[2] - u.z;
            double off;
            if (sl > 1e-6) {
                double cx = py * sz - pz * sy, cy = pz * sx - px * sz, cz = px * sy - py * sx;
                off = std::sqrt(cx * cx + cy * cy + cz * cz) / sl;
            } else {
                off = std::sqrt(px * px + py * py + pz * pz);
            }
            if (off > 4 || f.speed * 15 / 16 > std::max(std::fabs(u.speed), std::fabs(v.speed))) clean = false;
        }
        if (!clean) {
            lines_fail(&set, lines_group_of(set, k_end), rr.ring[k_end & 3]);
            for (int& id : rr.ring) id = 0;
        } else if (complete) {
            lines_credit(&set, lines_group_of(set, k_end - 1), rr.ring[(k_end - 1) & 3], t1 - t0, t2 - t0);
        }
    }
    // The finish: the robot eases off over the rest of its path.
    if (robot && !rr.finish_scaled && race->finished[slot] && !rr.path.empty()) {
        rr.finish_scaled = true;
        double p = robot_path_position(rr, f.p[0], f.p[2], f.fx, f.fz);
        int from = std::clamp((int)p, 0, (int)rr.path.size() - 1), n = (int)rr.path.size() - from;
        for (int i = 0; i < n; i++) rr.path[(size_t)(from + i)].speed *= (float)(1 - 0.75 * i / std::max(n - 1, 1));
    }
}

void robots_load_track_lines(Robots* robots, const Race* race) {
    int first = 0, normal = 0;
    if (const TrackObjects* o = race->objects) {
        for (int ref : o->first_lap) first += ref >= 0 && ref < gate_no_learn;
        for (int ref : o->normal_lap) normal += ref >= 0 && ref < gate_no_learn;
    }
    robots_load_lines(robots, race->track_dir.c_str(), race->skill, first, normal);
}

void robots_unload_track(Robots* robots) {
    robots_remember_lines(robots);
    robots->loaded = false;
    lines_init(&robots->lines, 0, 0);
}
