/*
 * Keeps one engine sound per rider slot in step with the world's riders and feeds them on each
 * call. g_rider_sounds records, per slot, the bike record and texture name each sound was created
 * for. rider_engine_sounds_update checks these to decide when to create, rebuild or destroy a
 * slot's sound. It then fills every slot's input from the rider's frame body and passes the whole
 * array to engine_sounds_update. rider_engine_sounds_free destroys the sounds and forgets the
 * records, so the next update creates them again.
 */
#include "sound/rider_sound.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/world.h"

#include <string>

namespace {

// What each slot's engine sound was made for.
struct RiderSounds {
    const BikeRecord* record[engine_sound_slots] = {};
    std::string texture[engine_sound_slots];
    EngineSoundInput inputs[engine_sound_slots];
};
RiderSounds g_rider_sounds;

void copy3(const dReal* from, double to[3]) {
    for (int i = 0; i < 3; i++) to[i] = from[i];
}
}  // namespace

EngineSoundInput rider_engine_sound_input(const Rider* r, bool viewed) {
    EngineSoundInput in;
    if (!r) return in;
    in.silent = false;
    in.viewed = viewed;
    in.rpm = rider_rpm(r);
    in.throttle = r->throttle;
    in.torque = engine_torque(r);
    copy3(dBodyGetPosition(r->body[body_frame]), in.position);
    copy3(dBodyGetLinearVel(r->body[body_frame]), in.velocity);
    return in;
}

const char* rider_sound_texture(const Rider* r, const char* paint) {
    if (paint && paint[0] == '@') return paint;
    return r->record->files[file_bike_texture];
}

SoundListener rider_listener(const Rider* r) {
    SoundListener l;
    copy3(dBodyGetPosition(r->body[body_frame]), l.position);
    copy3(dBodyGetLinearVel(r->body[body_frame]), l.velocity);
    dVector3 side;
    dBodyVectorToWorld(r->body[body_frame], 1, 0, 0, side);
    copy3(side, l.side);
    return l;
}

void rider_engine_sounds_update(const Sim* sim, const EngineLevels& levels, int viewed_slot, const char* local_paint,
                                const bool* silent) {
    RiderSounds& s = g_rider_sounds;
    for (int i = 0; i < engine_sound_slots; i++) {
        const Rider* r = sim->riders[i];
        if (!r) {
            // Only a slot that had a sound created for it is destroyed; its input is reset to a
            // default-constructed one so the empty slot is still fed.
            if (s.record[i]) engine_sound_slot_destroy(i);
            s.record[i] = nullptr;
            s.inputs[i] = EngineSoundInput{};
            continue;
        }
        const char* texture = rider_sound_texture(r, r->kind == rider_local ? local_paint : nullptr);
        // The texture is compared by content, so a new paint name rebuilds the sound even for the
        // same bike, and a slot whose sound has gone is rebuilt too.
        if (s.record[i] != r->record || s.texture[i] != texture || !engine_sound_in_slot(i)) {
            engine_sound_slot_create(i, r->record->engine_class, texture, nullptr);
            s.record[i] = r->record;
            s.texture[i] = texture;
        }
        s.inputs[i] = rider_engine_sound_input(r, i == viewed_slot);
        // Applied after the input is built, so it overrides the silent = false that
        // rider_engine_sound_input sets.
        if (silent && silent[i]) s.inputs[i].silent = true;
    }
    engine_sounds_update(levels, s.inputs);
}

void rider_engine_sounds_free() {
    engine_sounds_destroy_all();
    RiderSounds& s = g_rider_sounds;
    for (int i = 0; i < engine_sound_slots; i++) {
        s.record[i] = nullptr;
        s.texture[i].clear();
    }
}
