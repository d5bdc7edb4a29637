/*
 * Builds a bike and its rider as seven rigid bodies and six joints in an ODE world, resets and
 * places it, and runs its per-tick work after each world step. bike_build creates the bodies, sets
 * their masses from the bike record, puts them at their rest positions, creates the joints and
 * fills in suspension, assist and flag defaults, then registers the rider in its slot and resets
 * it. rider_reset moves every body back to rest and reattaches the rider mount, and rider_orient
 * and rider_move are meant to follow a reset, as rider_place does. Every mass change ends in
 * set_frame_and_rider_mass, which also recomputes total_mass. rider_update calls the subsystems in
 * a fixed order.
 */
#include "sim/rider.h"
#include "core/log.h"
#include "sim/contact.h"
#include "sim/crash.h"
#include "sim/dab.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim/shape.h"
#include "sim/steering.h"
#include "sim/vec.h"
#include "sim/world.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

using namespace vec;

namespace {
constexpr float pi = 3.14159265358979f;
// Lifting a rider 0.25 ft at a time while it touches the ground stops after
// this many tries (100 ft): a rider inside an overhang is left where it is.
constexpr int max_place_lifts = 400;

// Rest position of each body in the bike record.
V3 rest_position(const BikeRecord& d, int body) {
    // Any index without its own case, body_rider among them, takes the record's rider_rest
    // position.
    switch (body) {
    case body_frame: return v3(d.frame_pos);
    case body_front_wheel: return V3{d.front.x, d.front.y, d.front.z};
    case body_rear_wheel: return V3{d.rear.x, d.rear.y, d.rear.z};
    case body_fork_upper: return v3(d.fork_upper_pos);
    case body_fork_lower: return v3(d.fork_lower_pos);
    case body_swingarm: return v3(d.swingarm_pos);
    default: return v3(d.rider_rest);
    }
}

// The library wants a body's mass centred on the body origin.
void set_centred_mass(dBodyID b, dMass* m) {
    // dMassTranslate also moves the inertia by the parallel-axis rule, so parts laid out
    // off-centre, such as the wheel spheres or fork tubes, keep their inertia about the new
    // origin.
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(b, m);
}

// A hub sphere plus sixteen small tyre spheres on a circle in the body's y-z plane, so the inertia
// suits a wheel spinning about x.
void wheel_mass(const WheelSpec& w, dMass* out) {
    dMassSetSphereTotal(out, w.hub_mass, w.hub_radius);
    for (int i = 0; i < 16; i++) {
        // Integer division pairs the spheres: i = 4 and i = 5 both give 2 and the angle pi/2, so
        // each of eight points around the torus holds two spheres of tyre_mass/16, one eighth of
        // the tyre mass per point.
        float angle = (float)(i / 2) * (pi / 4);
        dMass s;
        dMassSetSphereTotal(&s, w.tyre_mass / 16, w.section_radius);
        dMassTranslate(&s, 0, w.torus_radius * std::cos(angle), w.torus_radius * std::sin(angle));
        dMassAdd(out, &s);
    }
}

void fork_mass(const BikeRecord& d, dMass* out) {
    // Rake is the fork's tilt in the y-z plane, taken as the z change over the y change between
    // the upper and lower fork points.
    float rake = std::atan((d.fork_lower_pos[2] - d.fork_upper_pos[2]) / (d.fork_lower_pos[1] - d.fork_upper_pos[1]));
    dMassSetZero(out);
    for (int side = -1; side <= 1; side += 2) {
        dMass c;
        // Each tube is a cylinder along y (direction 2) with half the fork mass, a radius of an
        // eighth of the fork spacing and two thirds of the tube length, moved to either side in x
        // and then tilted by the rake about x.
        dMassSetCylinderTotal(&c, d.fork_mass / 2, 2, d.fork_spacing / 8, d.fork_tube_length * 2 / 3);
        dMassTranslate(&c, side * d.fork_spacing / 2, 0, 0);
        dMassAdd(out, &c);
    }
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, rake);
    dMassRotate(out, r);
}

void swingarm_mass(const BikeRecord& d, dMass* out) {
    float w = d.frame_box[0] / 4;
    V3 pivot = v3(d.pivot_pos), axle{d.rear.x, d.rear.y, d.rear.z};
    float len = length(axle - pivot);
    dMassSetZero(out);
    for (int side = -1; side <= 1; side += 2) {
        dMass b;
        // The two side members are boxes running along z from pivot to axle, a quarter of the
        // frame width wide and deep, set at the frame's sides and tilted about x to the
        // pivot-to-axle slope.
        dMassSetBoxTotal(&b, d.swingarm_mass, w, w, len);
        dMassTranslate(&b, side * d.frame_box[0] / 2, 0, 0);
        dMassAdd(out, &b);
    }
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan((axle.y - pivot.y) / (axle.z - pivot.z)));
    dMassRotate(out, r);
}

void set_frame_and_rider_mass(Rider* r) {
    const BikeRecord& d = *r->record;
    // mass_distribution is the share of the rider's mass put on the rider body, and the rest rides
    // on the frame: with a rider_mass of 150 and one third, the rider sphere gets 50 and the frame
    // gains 100.
    float dist = r->mass_distribution;
    dMass m;
    dMassSetBoxTotal(&m, d.frame_mass + d.rider_mass * (1 - dist), d.frame_box[0], d.frame_box[1], d.frame_box[2]);
    set_centred_mass(r->body[body_frame], &m);
    dMassSetSphereTotal(&m, d.rider_mass * dist, 1);
    set_centred_mass(r->body[body_rider], &m);
    // total_mass is summed over every body, so it is right only once all the other bodies have
    // their masses, as in bike_build where this call comes last.
    r->total_mass = 0;
    for (dBodyID b : r->body) {
        dMass bm;
        dBodyGetMass(b, &bm);
        r->total_mass += (float)bm.mass;
    }
}

// Axles and the swingarm pivot are hinges about x; steering is a hinge on the rest steering axis
// limited to ±pi/4, and the fork slides along that same axis. The fork and swingarm stops run from
// minus their travel to 0, so they move only one way from rest. Anchors and axes are recorded
// against the attached bodies' poses when set, so the bodies must already be at rest, as
// bike_build arranges.
void create_joints(Rider* r) {
    const BikeRecord& d = *r->record;
    dWorldID w = r->sim->world;
    dBodyID* b = r->body;
    V3 axis = steering_axis_rest(d);

    dJointID j = dJointCreateHinge(w, nullptr);
    dJointAttach(j, b[body_fork_lower], b[body_front_wheel]);
    dJointSetHingeAnchor(j, d.front.x, d.front.y, d.front.z);
    dJointSetHingeAxis(j, 1, 0, 0);
    r->joint[joint_front_axle] = j;

    j = dJointCreateHinge(w, nullptr);
    dJointAttach(j, b[body_swingarm], b[body_rear_wheel]);
    dJointSetHingeAnchor(j, d.rear.x, d.rear.y, d.rear.z);
    dJointSetHingeAxis(j, 1, 0, 0);
    r->joint[joint_rear_axle] = j;

    j = dJointCreateHinge(w, nullptr);
    dJointAttach(j, b[body_fork_upper], b[body_frame]);
    dJointSetHingeAnchor(j, d.fork_upper_pos[0], d.fork_upper_pos[1], d.fork_upper_pos[2]);
    dJointSetHingeAxis(j, axis.x, axis.y, axis.z);
    dJointSetHingeParam(j, dParamLoStop, -pi / 4);
    dJointSetHingeParam(j, dParamHiStop, pi / 4);
    r->joint[joint_steering] = j;

    j = dJointCreateSlider(w, nullptr);
    dJointAttach(j, b[body_fork_upper], b[body_fork_lower]);
    dJointSetSliderAxis(j, axis.x, axis.y, axis.z);
    dJointSetSliderParam(j, dParamBounce, 0);
    dJointSetSliderParam(j, dParamLoStop, -d.fork_travel);
    dJointSetSliderParam(j, dParamHiStop, 0);
    r->joint[joint_fork_slider] = j;

    j = dJointCreateHinge(w, nullptr);
    dJointAttach(j, b[body_swingarm], b[body_frame]);
    dJointSetHingeAnchor(j, d.pivot_pos[0], d.pivot_pos[1], d.pivot_pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    dJointSetHingeParam(j, dParamLoStop, -d.swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, 0);
    r->joint[joint_swingarm_pivot] = j;

    // The mount is created unattached; rider_attach_mount attaches it and sets it up.
    r->joint[joint_rider_mount] = dJointCreateHinge2(w, nullptr);
    // ODE writes each joint's constraint forces of a step into r->feedback, where
    // joint_reaction_balance reads them.
    for (int i = 0; i < joint_count; i++) dJointSetFeedback(r->joint[i], &r->feedback[i]);
}
}  // namespace

V3 steering_axis_rest(const BikeRecord& d) { return normalized(v3(d.fork_upper_pos) - v3(d.fork_lower_pos)); }

V3 rider_frame_point(const Rider* r, V3 rest_point) {
    // Taking away the frame's rest position turns the rest point into frame-body coordinates,
    // which body_point carries into world coordinates.
    return body_point(r->body[body_frame], rest_point - v3(r->record->frame_pos));
}

void frame_motor(Rider* r, V3 axis, int relative, float velocity, float max_torque) {
    if (!finite(axis) || !std::isfinite(velocity) || !std::isfinite(max_torque)) return;
    dJointID m = dJointCreateAMotor(r->sim->world, r->sim->contacts);
    // A null second body makes the motor act between the frame and the static world.
    dJointAttach(m, r->body[body_frame], nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, relative, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(m, dParamVel, velocity);
    dJointSetAMotorParam(m, dParamFMax, max_torque);
}

Rider* bike_build(Sim* sim, int slot, const char* bike_name, const char* number, int kind) {
    // Refuses a null world, a world without an ODE world and a slot outside the slot table.
    if (!sim || slot < 0 || slot >= rider_slot_count || !sim->world) return nullptr;
    if (sim->riders[slot]) bike_destroy(sim->riders[slot]);
    Rider* r = new Rider;
    // Every field not set below starts at zero or null.
    memset(r, 0, sizeof *r);
    r->sim = sim;
    r->slot = slot;
    r->kind = kind;
    r->bike = bike_find_or_fallback(bike_name);
    r->record = &bike_catalogue()[r->bike];
    const BikeRecord& d = *r->record;
    // "%.7s" copies at most seven characters, which fits number[8] with its terminator; a null
    // number becomes empty.
    snprintf(r->number, sizeof r->number, "%.7s", number ? number : "");

    static const int shape_files[shape_count] = {file_frame_shape, file_fork_upper_shape, file_fork_lower_shape,
                                                 file_swingarm_shape, file_rider_shape};
    // shape_get may give null, and the reach loop then skips that shape.
    for (int i = 0; i < shape_count; i++) r->shape[i] = shape_get(d.files[shape_files[i]]);

    // Reach: every part's rest distance from the frame plus its size, and
    // a margin for the suspension and the rider body moving.
    static const int shape_bodies[shape_count] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm,
                                                  body_rider};
    V3 frame_rest = v3(d.frame_pos);
    r->reach = 0;
    for (int i = 0; i < shape_count; i++)
        if (r->shape[i])
            r->reach = std::fmax(r->reach, length(rest_position(d, shape_bodies[i]) - frame_rest) +
                                               r->shape[i]->bounding_radius);
    // For a wheel 3 ft from the frame with a torus radius of 0.9 and a section radius of 0.35, the
    // reach is at least 4.25 ft, and 5.75 ft after the margin.
    for (const WheelSpec* w : {&d.front, &d.rear})
        r->reach = std::fmax(r->reach, length(V3{w->x, w->y, w->z} - frame_rest) + w->torus_radius + w->section_radius);
    r->reach += 1.5f;

    for (int i = 0; i < body_count; i++) r->body[i] = dBodyCreate(sim->world);
    dMass m;
    wheel_mass(d.front, &m);
    set_centred_mass(r->body[body_front_wheel], &m);
    wheel_mass(d.rear, &m);
    set_centred_mass(r->body[body_rear_wheel], &m);
    fork_mass(d, &m);
    set_centred_mass(r->body[body_fork_upper], &m);
    // Both fork bodies get the same mass from fork_mass.
    set_centred_mass(r->body[body_fork_lower], &m);
    swingarm_mass(d, &m);
    set_centred_mass(r->body[body_swingarm], &m);
    r->mass_distribution = 1.0f / 3;
    set_frame_and_rider_mass(r);
    // ODE's finite rotation mode keeps fast-spinning bodies accurate, which is why the wheels use
    // it.
    dBodySetFiniteRotationMode(r->body[body_front_wheel], 1);
    dBodySetFiniteRotationMode(r->body[body_rear_wheel], 1);

    // Bodies are placed at rest before create_joints, because joint anchors and axes are taken
    // relative to the bodies' current poses.
    for (int i = 0; i < body_count; i++) {
        V3 p = rest_position(d, i);
        dBodySetPosition(r->body[i], p.x, p.y, p.z);
    }
    create_joints(r);

    // Index 0 is the front wheel and 1 the rear; refresh_tick and tile of -1 mean no refresh yet
    // and no tile.
    for (int w = 0; w < 2; w++) {
        WheelContact& c = r->wheel[w];
        const WheelSpec& s = w ? d.rear : d.front;
        c.body = r->body[w ? body_rear_wheel : body_front_wheel];
        c.axle[0] = 1;
        c.torus_radius = s.torus_radius;
        c.section_radius = s.section_radius;
        c.refresh_tick = -1;
        c.tile = -1;
    }

    // Values of a newly built bike before any setup is applied.
    const float base[2][4] = {{1, 0, 1, 0}, {2, 0, 2, 1}};
    const DampingBase* db[2] = {&d.fork_damping, &d.shock_damping};
    Suspension* sus[2] = {&r->fork, &r->shock};
    for (int k = 0; k < 2; k++) {
        sus[k]->compression = db[k]->compression * base[k][0];
        sus[k]->slow_compression = db[k]->slow_compression * base[k][1];
        sus[k]->rebound = db[k]->rebound * base[k][2];
        sus[k]->slow_rebound = db[k]->slow_rebound * base[k][3];
    }
    // Spring rates and preloads start halfway through the record's range, e.g. 20 to 40 gives 30;
    // the fork's air gap starts at its lower end.
    r->fork.spring_rate = d.fork_rate[0] + 0.5f * (d.fork_rate[1] - d.fork_rate[0]);
    r->fork.preload = d.fork_preload[0] + 0.5f * (d.fork_preload[1] - d.fork_preload[0]);
    r->fork.air_gap = d.fork_air_gap[0];
    r->shock.spring_rate = d.shock_rate[0] + 0.5f * (d.shock_rate[1] - d.shock_rate[0]);
    r->shock.preload = d.shock_preload[0] + 0.5f * (d.shock_preload[1] - d.shock_preload[0]);
    r->rider_yspring = r->rider_zspring = 0.5f;
    r->rider_ydamping = r->rider_zdamping = 0.75f;
    assists_built(&r->assists);
    if (kind == rider_remote) {
        // For the times a remote rider is simulated: firm and calm.
        rider_set_assist(r, assist_roll_damping, 100);
        rider_set_assist(r, assist_full_lock_speed, 5);
        rider_set_assist(r, assist_restricted_lock_speed, 50);
        rider_set_assist(r, assist_restricted_lock, 0.04363323f);
    }
    r->final_drive = d.rear_teeth / d.front_teeth;
    // Rear antilock, the stop-wheelies engine cut, auto shift and auto dab start off.
    r->flags = flag_direct_steering | flag_front_antilock | flag_stop_wheelie_brake | flag_auto_align;

    sim->riders[slot] = r;
    // The reset sets the physics weight to 1, which enables the bodies, and attaches the mount.
    rider_reset(r);
    return r;
}

void bike_destroy(Rider* r) {
    if (!r) return;
    // Joints are destroyed before the bodies they join.
    for (dJointID j : r->joint)
        if (j) dJointDestroy(j);
    for (dBodyID b : r->body)
        if (b) dBodyDestroy(b);
    // Shapes belong to the shape cache, shared by every bike that uses them.
    Rider** slots = r->sim->riders;
    // The slot is cleared only while it still holds this rider, so destroying a rider already
    // replaced leaves the newer one in place.
    if (r->slot >= 0 && r->slot < rider_slot_count && slots[r->slot] == r) slots[r->slot] = nullptr;
    delete r;
}

void bikes_destroy_all(Sim* sim) {
    // bike_destroy clears the slot itself, so each slot is left null.
    for (Rider*& r : sim->riders)
        if (r) bike_destroy(r);
}

void rider_detach_mount(Rider* r) {
    // Detaching to two nulls keeps the joint for later attaching; mount_attached is what
    // rider_body_springs and rider_orient test.
    dJointAttach(r->joint[joint_rider_mount], nullptr, nullptr);
    r->mount_attached = false;
}

void rider_attach_mount(Rider* r) {
    const BikeRecord& d = *r->record;
    dBodyID frame = r->body[body_frame], rider = r->body[body_rider];
    V3 rest = v3(d.rider_rest);
    V3 p = rider_frame_point(r, rest);
    // The rider body is snapped to its rest point with the frame's rotation, and the frame's
    // velocity at that point, so attaching adds no sudden pull.
    dBodySetPosition(rider, p.x, p.y, p.z);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    V3 fv = body_point_velocity(frame, p);
    dBodySetLinearVel(rider, fv.x, fv.y, fv.z);
    const dReal* av = dBodyGetAngularVel(frame);
    dBodySetAngularVel(rider, av[0], av[1], av[2]);

    dJointID j = r->joint[joint_rider_mount];
    dJointAttach(j, rider, frame);
    V3 anchor = rider_frame_point(r, V3{0, rest.y, -50});
    dJointSetHinge2Anchor(j, anchor.x, anchor.y, anchor.z);
    V3 a1 = body_vector(frame, normalized(V3{0, 1, 1})), a2 = body_vector(frame, V3{1, 0, 0});
    dVector3 axis1 = {a1.x, a1.y, a1.z, 0}, axis2 = {a2.x, a2.y, a2.z, 0};
    // Both stops at 0 lock the hinge2's rotations; what stays free is its suspension along the
    // first axis, tuned each tick in rider_body_springs.
    dJointSetHinge2Axes(j, axis1, axis2);
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    r->mount_attached = true;
}

void rider_reset(Rider* r) {
    const BikeRecord& d = *r->record;
    // Detaching first lets the bodies be moved without the mount pulling on them; the mount is
    // attached again last, once the rider body is at rest.
    rider_detach_mount(r);
    for (int i = 0; i < body_count; i++) {
        dBodyID b = r->body[i];
        V3 p = rest_position(d, i);
        dBodySetPosition(b, p.x, p.y, p.z);
        dMatrix3 identity;
        dRSetIdentity(identity);
        dBodySetRotation(b, identity);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
    r->throttle = r->front_brake = r->rear_brake = r->steer = r->sit = r->back_up = r->lean = 0;
    // Clutch 1 is full engagement, the end of the 0-1 range.
    r->clutch = 1;
    r->dab_blend = 0;
    r->lean_indicator = 0;
    r->shift_control = 0;
    r->gear = 0;
    r->last_shift = 0;
    r->engine_angle = 0;
    r->engine_speed = 0;
    r->crash_counter = 0;
    r->crash_count = 0;
    r->reset_counter = 0;
    r->left_ground_tick = r->touched_ground_tick = 0;
    r->last_collision_tick = -1;
    r->line_disturbed = false;
    memset(r->feet, 0, sizeof r->feet);
    memset(r->feet_velocity, 0, sizeof r->feet_velocity);
    r->foot_down[0] = r->foot_down[1] = 0;
    memset(r->body_velocity_history, 0, sizeof r->body_velocity_history);
    for (WheelContact& w : r->wheel) {
        w.depth = 0;
        w.refresh_depth = 0;
        w.refresh_tick = -1;
    }
    memset(r->feedback, 0, sizeof r->feedback);
    r->landing_damping = 1;
    rider_set_physics_weight(r, 1);
    rider_attach_mount(r);
}

void rider_move(Rider* r, float dx, float dy, float dz) {
    for (dBodyID b : r->body) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void rider_orient(Rider* r, const float axis[3], float angle) {
    dMatrix3 rot;
    dRFromAxisAndAngle(rot, axis[0], axis[1], axis[2], angle);
    for (dBodyID b : r->body) {
        const dReal* p = dBodyGetPosition(b);
        dVector3 q;
        dMultiply0_331(q, rot, p);
        dBodySetPosition(b, q[0], q[1], q[2]);
        // Each body's rotation is set to the turn itself, not combined with its current one, so
        // this holds only from the rest pose, whose rotations are the identity.
        dBodySetRotation(b, rot);
    }
    // The mount's anchor and axes follow the turned frame.
    if (r->mount_attached) rider_attach_mount(r);
}

void rider_place(Rider* r, float x, float z, float heading) {
    const float up[3] = {0, 1, 0};
    float y = terrain_height_at_safe(r->sim->terrain, x, z);
    // Each try starts from a fresh reset because rider_orient expects the rest pose; try 0 stands
    // at terrain height and try 3 is 0.75 ft above it, with up to max_place_lifts + 1 tries.
    for (int lift = 0; lift <= max_place_lifts; lift++) {
        rider_reset(r);
        rider_orient(r, up, heading);
        rider_move(r, x, y + 0.25f * (float)lift, z);
        if (!rider_ground_contacts(r, false)) break;
    }
}

void rider_set_physics_weight(Rider* r, float w) {
    // A weight that is not finite becomes 0; above 0.25 the bodies are enabled, otherwise their
    // forces are cleared, they are disabled and rider_update only moves the feet.
    r->physics_weight = std::isfinite(w) ? clampf(w, 0, 1) : 0;
    bool enabled = r->physics_weight > 0.25f;
    for (dBodyID b : r->body) {
        if (enabled) {
            dBodyEnable(b);
        } else {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
            dBodyDisable(b);
        }
    }
}

void rider_set_mass_distribution(Rider* r, float d) {
    // A distribution that is not finite keeps the current one, but the masses are still rebuilt.
    if (std::isfinite(d)) r->mass_distribution = clampf(d, 0.33f, 0.5f);
    set_frame_and_rider_mass(r);
}

void rider_apply_steering_torque(Rider* r, float tau) {
    if (!std::isfinite(tau)) return;
    V3 axis = body_vector(r->body[body_frame], steering_axis_rest(*r->record)) * tau;
    // Equal and opposite torques turn the front wheel against the frame without adding any net
    // torque to the bike.
    dBodyAddTorque(r->body[body_front_wheel], axis.x, axis.y, axis.z);
    dBodyAddTorque(r->body[body_frame], -axis.x, -axis.y, -axis.z);
}

void rider_log(const Rider* r, const char* when) {
    const dReal* p = dBodyGetPosition(r->body[body_frame]);
    dVector3 f;
    dBodyVectorToWorld(r->body[body_frame], 0, 0, -1, f);
    // Heading is the angle of the frame's -z direction about y: facing world -z gives atan2(0, 1)
    // = 0.
    log_printf("Rider %d %s at %.1f %.1f %.1f heading %.3f speed %.1f crashes %d\n", r->slot, when, p[0], p[1], p[2],
               std::atan2(-f[0], -f[2]), rider_speed(r), r->crash_count);
}

// 9.5492966 is 60/(2·pi), turning rad/s into rpm: 100 rad/s gives about 955 rpm.
float rider_rpm(const Rider* r) { return r->engine_speed * 9.5492966f; }
float rider_speed(const Rider* r) { return length(body_velocity(r->body[body_frame])); }
float rider_steering_angle(const Rider* r) { return (float)dJointGetHingeAngle(r->joint[joint_steering]); }
float rider_fork_position(const Rider* r) { return (float)dJointGetSliderPosition(r->joint[joint_fork_slider]); }
float rider_swingarm_angle(const Rider* r) { return (float)dJointGetHingeAngle(r->joint[joint_swingarm_pivot]); }
bool wheel_touching(const Rider* r, int w) { return r->wheel[w].depth > 0; }

namespace {
void rider_body_springs(Rider* r) {
    if (!r->mount_attached) return;
    const BikeRecord& d = *r->record;
    dBodyID frame = r->body[body_frame], rider = r->body[body_rider];
    V3 P = rider_frame_point(r, v3(d.rider_rest));
    V3 pos = body_position(rider);
    V3 Y = body_vector(frame, V3{0, 1, 0}), Z = body_vector(frame, V3{0, 0, 1});
    // M and J are the offsets of the rest point from the rider body along the frame's z and y
    // axes.
    float M = dot(P - pos, Z), J = dot(P - pos, Y);
    // The z target comes from sit and lean and is held to ±0.75 ft: with sit 0, lean 0 and J = 0.2
    // it is 0.1, so e = M - 0.1.
    float G = clampf((1 + r->sit) * 0.5f * J - r->lean, -0.75f, 0.75f);
    float e = M - G;
    float m = d.rider_mass * 0.21333333f;
    float p[3];
    store(pos, p);

    float kp, kd;
    // Within ±0.75 ft the z spring stiffens as the error grows and has no damping; beyond that a
    // stiff spring and damper pull the body back.
    if (M >= -0.75f && M <= 0.75f) {
        kp = m * (100 * std::fabs(e) + 600 * r->rider_zspring);
        kd = 0;
    } else {
        kp = kd = 2500 * m;
    }
    float n[3];
    if (kp > 0) {
        // The normal takes the error's sign, so the spring pulls toward the target while the depth
        // stays positive.
        store(e >= 0 ? Z : -Z, n);
        spring_damper_contact(r->sim, rider, frame, p, n, std::fabs(e), kp, kd);
    }

    float D = 0.125f - 0.5f * r->sit + J;
    if (J >= -0.75f && J <= 0.5f) {
        kp = m * 400 * r->rider_yspring;
        kd = m * 100 * r->rider_ydamping;
    } else {
        kp = kd = 2500 * m;
    }
    if (kp + kd > 0) {
        store(D >= 0 ? Y : -Y, n);
        spring_damper_contact(r->sim, rider, frame, p, n, std::fabs(D), kp, kd);
    }
    dJointID mount = r->joint[joint_rider_mount];
    dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
    // A zero suspension ERP with this CFM makes the mount's suspension softer as rider_zdamping
    // falls.
    dJointSetHinge2Param(mount, dParamSuspensionCFM, 1 / (m * (30 * r->rider_zdamping + 5)));
}

// Cancels what the joints' constraint forces of the last step add up to, so
// solver error cannot push the bike as a whole.
void joint_reaction_balance(Rider* r) {
    // Skipped on the first tick, before any feedback exists, and while crashed; any joint with a
    // detached end also skips it.
    if (r->sim->tick < 1 || r->crash_counter) return;
    for (dJointID j : r->joint)
        if (!dJointGetBody(j, 0) || !dJointGetBody(j, 1)) return;
    V3 centre = body_position(r->body[body_frame]);
    V3 force{0, 0, 0}, torque{0, 0, 0};
    for (int i = 0; i < joint_count; i++) {
        const dJointFeedback& fb = r->feedback[i];
        V3 f1 = v3(fb.f1), f2 = v3(fb.f2);
        V3 p1 = body_position(dJointGetBody(r->joint[i], 0)), p2 = body_position(dJointGetBody(r->joint[i], 1));
        force = force + f1 + f2;
        // Torques are summed about the frame's centre, using each joint's body positions as the
        // points where its forces act.
        torque = torque + v3(fb.t1) + v3(fb.t2) + cross(p1 - centre, f1) + cross(p2 - centre, f2);
    }
    dBodyAddForce(r->body[body_frame], -force.x, -force.y, -force.z);
    dBodyAddTorque(r->body[body_frame], -torque.x, -torque.y, -torque.z);
}
}  // namespace

// After every world step, in this order: the reset counter eases back to 0,
// the ground timing (when the bike left the ground and touched down), crash
// detection and recovery, the rider body springs, the suspension, steering,
// the drivetrain, wobble damping, the joint reaction balance, sitting and
// dabbing, and the feet.
void rider_update(Rider* r) {
    // Inputs are clamped before and after the subsystems, since the subsystems may change them.
    if (r->physics_weight <= 0.25f) {
        // Posed from states: only the feet follow.
        rider_feet(r);
        return;
    }
    int tick = r->sim->tick;
    rider_clamp_inputs(r);
    // Reset counter (raised by collisions) returns toward 0.
    if (r->reset_counter < -1) r->reset_counter += 1;
    else if (r->reset_counter > 1) r->reset_counter -= 1;
    else r->reset_counter = 0;

    bool touching = wheel_touching(r, 0) || wheel_touching(r, 1);
    // A takeoff is recorded on the first falling tick off the ground after the last landing, and a
    // landing only once per takeoff.
    if (!touching && body_velocity(r->body[body_frame]).y < 0 && r->touched_ground_tick >= r->left_ground_tick)
        r->left_ground_tick = tick;
    if (touching && r->touched_ground_tick < r->left_ground_tick) r->touched_ground_tick = tick;

    crash_detection(r);
    crash_recovery(r);
    rider_body_springs(r);
    suspension_forces(r);
    rider_steering(r);
    drivetrain_update(r);
    wobble_damping(r);
    joint_reaction_balance(r);
    rider_sit_and_dab(r);
    rider_clamp_inputs(r);

    rider_feet(r);
    // Four-entry history indexed by the tick's low two bits, so tick 6 writes entry 2.
    store(body_velocity(r->body[body_rider]), r->body_velocity_history[tick & 3]);
}

