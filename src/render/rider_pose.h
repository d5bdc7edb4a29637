// The rider's drawing pose: where the elbows and knees go (closed-form
// two-bone inverse kinematics), the nine bone transforms of the skinned
// rider, the head's orientation, and the drawing lean. Pure maths on copies
// of the body poses: nothing here touches the simulation.
#pragma once

#include "sim/catalogue.h"

// A body pose as ODE keeps it: position and the 3x4 row-major rotation
// (column c is body axis c in world coordinates).
struct BodyPose {
    double position[3];
    double rotation[12];
};

// Carries a body point into world coordinates.
void body_point_to_world(const BodyPose& body, const float local[3], float out[3]);

// The joint of a two-bone chain from ROOT towards TARGET with lengths L1
// (from the root) and L2, bending towards HINT. A target out of reach is
// approached to 0.95 of the full length.
void two_bone_joint(const float root[3], const float target[3], float l1, float l2, const float hint[3],
                    float joint[3]);

// The nine bones of the rider body and rider plate models: a skinned vertex
// p becomes R (p - centre) + translation. Rotations are stored by columns.
constexpr int rider_bone_count = 9;
struct RiderBones {
    float centre[rider_bone_count][3];
    float translation[rider_bone_count][3];
    float rotation[rider_bone_count][9];
    float elbow[2][3], knee[2][3];
};

// Solves the pose from the rider body, the fork (grips), the feet of the
// controls (world coordinates) with each foot's down amount, and the throttle
// (which lifts the right elbow).
void rider_bones(const RiderPose& block, const BodyPose& rider_body, const BodyPose& fork_upper,
                 const float feet[2][3], const float foot_down[2], float throttle, RiderBones* out);

// The head's axes (columns X, Y, Z) from the rider body's pose and velocity:
// the helmet turns towards where the rider is going, within limits.
void head_axes(const BodyPose& rider_body, const double velocity[3], float axes[9]);

// The drawing lean: when the rider's shoulders come near the bars the body is
// tipped forward for drawing, keeping its left hip in place. Returns the
// pose to draw with (the simulation's pose is never changed).
BodyPose drawing_lean(const RiderPose& block, const BodyPose& rider_body, const BodyPose& fork_upper);
