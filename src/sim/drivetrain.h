// Engine, clutch, gearbox and brakes: the throttle, clutch and gear become
// torque on the rear wheel through a stiff spring-damper (chain and
// gearbox) that slips when the wind-up exceeds what the clutch holds.
#pragma once

struct BikeRecord;
struct Rider;

// Engine torque (lbf·ft) at the rider's engine speed and throttle, with the
// stop-wheelies engine cut.
float engine_torque(const Rider* r);
// Torque from the record's tables at RPM and THROTTLE (no cut).
float engine_table_torque(const BikeRecord& d, float rpm, float throttle);
// The gear index to use when asked for N: the highest existing gear at or
// up to three below N.
int best_gear(const BikeRecord& d, int n);
// Shift request -1, 0 or +1, called every tick with the shift control; a
// held control shifts once.
void rider_shift(Rider* r, int request);
void rider_set_gear(Rider* r, int n);
// Overall ratio of the current gear (gear x primary x final drive); 0 or
// less when the gear does not exist.
float overall_ratio(const Rider* r);
// The wheel's slip speed at its last contact (ft/s).
float wheel_slip_speed(const Rider* r, int wheel);
// The brake motors from the brake inputs (again when an assist changes the
// inputs later in the same update).
void rider_brakes(Rider* r);
// Once per tick from the per-rider update: automatic shifting, engine,
// clutch and drive torque, then the brakes.
void drivetrain_update(Rider* r);
