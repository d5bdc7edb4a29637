// The riders' engine notes: one engine sound per occupied rider slot, kept in
// step with the slots (made when a bike appears, rebuilt when the bike or its
// paint changes, dropped with the rider) and fed from the rider records once
// per rendered frame.
#pragma once

#include "sound/engine_sound.h"

struct Rider;
struct Sim;

// What the synthesizer reads from a rider: engine speed, throttle, the engine
// torque at that throttle and speed, and the frame's position and velocity.
EngineSoundInput rider_engine_sound_input(const Rider* r, bool viewed);
// The texture whose name leads to the bike's ".braap": PAINT when it names a
// file ("@..."), else the bike's own texture.
const char* rider_sound_texture(const Rider* r, const char* paint);
// A listener riding with R (riding view): at the frame, moving with it, its
// sideways axis the frame's.
SoundListener rider_listener(const Rider* r);
// Once per frame: brings the engine sounds in step with the rider slots of
// world SIM and plays them at LEVELS. LOCAL_PAINT is the local rider's bike
// paint (the profile's, "default" for the bike's own). SILENT (per slot,
// may be null) marks riders that are not heard.
void rider_engine_sounds_update(const Sim* sim, const EngineLevels& levels, int viewed_slot, const char* local_paint,
                                const bool* silent = nullptr);
// Drops every rider's engine sound (shutdown).
void rider_engine_sounds_free();
