#include "race/race.h"
#include "sim/dab.h"
#include "sim/rider.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/objects.h"

#include <cmath>

int straightest_start_slot(const TrackObjects* o) {
    float gx, gz;
    if (o->start_slots.empty() || !timing_gate_centre(o, 0, 0, &gx, &gz)) return 0;
    int best = 0;
    double best_turn = 1e9;
    for (size_t k = 0; k < o->start_slots.size(); k++) {
        const StartSlot& s = o->start_slots[k];
        // A bike heading a faces (-sin a, -cos a).
        double to_gate = std::atan2(-(gx - s.x), -(gz - s.z));
        double turn = std::fabs(std::remainder(to_gate - s.angle, 2 * 3.14159265358979323846));
        if (turn < best_turn) {
            best_turn = turn;
            best = (int)k;
        }
    }
    return best;
}

void race_default_slots(const TrackObjects* objects, SlotRequest* slots) {
    for (int k = 0; k < rider_slot_count; k++) slots[k] = SlotRequest();
    slots[straightest_start_slot(objects)].kind = slot_local;
}

Rider* race_create_rider(Sim* sim, int slot, const SlotRequest& request, const Setup* setup, float x, float z,
                         float heading) {
    int kind = request.kind == slot_robot ? rider_robot : request.kind == slot_network ? rider_remote : rider_local;
    Rider* r = bike_build(sim, slot, setup->bike, setup->number, kind);
    if (!r) return nullptr;
    if (request.kind == slot_local) setup_apply(r, setup, true);
    rider_place(r, x, z, heading);
    return r;
}

void race_tick(Sim* sim) {
    sim_step(sim);
    sim->tick++;
}
