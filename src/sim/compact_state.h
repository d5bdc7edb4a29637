// The compact rider state: a 39-byte little-endian snapshot of one rider's
// pose and controls (version 5), exchanged with the server and stored in
// demos; the older 26-byte version 4 is read only. Positions are scaled by
// the track's horizontal extent and offset by its lowest height.
#pragma once

#include <cstdint>

struct Rider;

constexpr int compact_state_size = 39;
constexpr int compact_state_size_v4 = 26;
struct CompactState {
    uint8_t bytes[compact_state_size];
};
// S = the track's horizontal extent, YMIN its lowest height.
void compact_state_write(const Rider* r, float extent, float y_min, CompactState* out);
// Decoded pose and controls of a record (quaternions normalised).
struct DecodedState {
    float frame_pos[3];
    float frame_quat[4];  // w, x, y, z
    float steering, swingarm, fork;
    bool has_rider_body;  // version 5
    float rider_offset[3];
    float rider_quat[4];
    float rider_slide;  // version 4: the slide distance
    float front_axle, rear_axle;
    int gear;  // 0-7; 7 = crashed
    bool dab;
    int throttle15;  // bits 4-7
    float rpm;
};
// False for an unknown version or a length that does not match it.
bool compact_state_decode(const uint8_t* bytes, int length, int version, float extent, float y_min,
                          const Rider* r, DecodedState* out);
// Applies a state to a remote rider (posing or following by its weight); a
// rear tyre below the world's terrain lifts the pose. K is the number of
// ticks between PREVIOUS and NEWEST (<= 0 counts as 1).
bool compact_state_apply(Rider* r, const uint8_t* newest, const uint8_t* previous, int length, int version, int k,
                         float extent, float y_min);
