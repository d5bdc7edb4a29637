// Crashes: when the rider body is torn off the bike (it slips too fast
// against the frame or takes too hard a shock), the rider mount lets go and
// the rider tumbles free; tethers hold the hands near the bars while the
// body still moves, and once it has lain still the rider is pulled back onto
// the bike and the mount is attached again.
//
//   riding (counter 0) -> crashed (counter 512 + delay, mount detached)
//     -> recovering (counter <= 511, tethers pull the rider back)
//     -> riding (counter 0, mount attached)
//
// The counter counts down only while the rider body moves slower than
// 2 ft/s. A reset returns to riding at once.
#pragma once

struct Rider;
struct Sim;
namespace vec {
struct V3;
}
typedef struct dxBody* dBodyID;

// Tolerance factor of the crash tests: 1.5, lower just after touching down
// from a long jump (AIR seconds in the air, SINCE seconds ago).
float crash_tolerance(float air_time, float since_touchdown);
// Enters a crash (nothing when already crashed): detaches the mount, frees
// the feet, starts the counter (512 + the crash delay table's entry).
void rider_crash(Rider* r);
// Every tick, riding: the rider-body slip and shock tests.
void crash_detection(Rider* r);
// Every tick while crashed: counting down, the tethers, the rider put back.
void crash_recovery(Rider* r);
// The length of the three tethers that pull the rider back at COUNTER.
float recovery_tether_length(int counter);

// A tether: a spring-damper contact (kp 5000, kd 500) in world SIM pulling
// point PA of body A toward point PB of body B (null: the world) while they
// are farther apart than LENGTH. True when it pulled.
bool tether(Sim* sim, dBodyID a, vec::V3 pa, dBodyID b, vec::V3 pb, float length);
