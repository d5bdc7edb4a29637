// The fork and the shock: each a spring with preload (the fork with an air
// spring above its oil) and a damper with separate compression and rebound
// rates. The fork acts along its slider; the shock acts through the
// linkage as a torque at the swing-arm pivot.
#pragma once

struct BikeRecord;
struct Rider;

struct Suspension {
    float compression, slow_compression, rebound, slow_rebound;
    float spring_rate, preload, air_gap;  // air gap: fork only
};

// The fork force along the slider at POSITION (<= 0, compressed) moving at
// RATE, for a fork of TRAVEL.
float fork_force(const Suspension& s, float position, float rate, float travel);
// The linkage curve: shock compression and its slope at swing-arm travel
// fraction X (0..1).
void linkage_curve(const BikeRecord& d, float x, float* compression, float* slope);
// The shock torque at the pivot ANGLE (<= 0) and its RATE.
float shock_torque(const BikeRecord& d, const Suspension& s, float angle, float rate);
// Every tick: the fork and shock forces as motors on the slider and pivot.
void suspension_forces(Rider* r);
