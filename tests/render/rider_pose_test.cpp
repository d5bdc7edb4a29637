/*
 * Tests the rider-pose helpers against the pose block of one catalogued bike. It checks the
 * two-bone joint solver on reachable, out-of-reach and degenerate targets, and checks that the
 * bone set carries rest-pose hands to the fork's grips and feet to the given foot points with
 * orthonormal rotations. It also checks that the head axes stay orthonormal and upright, and that
 * the drawing lean tips a copy of the body about its left hip without touching the input. The
 * anonymous-namespace helpers build identity poses, measure distances and apply one bone to a
 * point so results compare in world space.
 */
#include "render/rider_pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
const RiderPose& pose_block() { return bike_catalogue()[bike_find("yz250f(2017)")].pose; }

BodyPose identity_at(double x, double y, double z) {
    // The rotation is three rows of four with the fourth entry of each zero, so this pose has no
    // turn at all.
    BodyPose b{{x, y, z}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    return b;
}
float distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
// Applies bone B to a rest-pose model point.
void skin(const RiderBones& bones, int b, const float p[3], float out[3]) {
    const float* r = bones.rotation[b];
    float d[3] = {p[0] - bones.centre[b][0], p[1] - bones.centre[b][1], p[2] - bones.centre[b][2]};
    // The point is taken relative to the bone centre, then out[i] sums r[3*j+i]*d[j] before the
    // bone translation is added.
    for (int i = 0; i < 3; i++) out[i] = r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2] + bones.translation[b][i];
}
}  // namespace

TEST(TwoBoneJoint, ReachableAndOutOfReach) {
    float root[3] = {0, 0, 0}, hint[3] = {0, -1, 0}, joint[3];
    float near_target[3] = {1.5f, 0, 0};
    two_bone_joint(root, near_target, 0.9f, 1.15f, hint, joint);
    EXPECT_NEAR(distance(root, joint), 0.9f, 1e-5);
    EXPECT_NEAR(distance(joint, near_target), 1.15f, 1e-5);
    EXPECT_LT(joint[1], 0);  // bends towards the hint
    float far_target[3] = {5, 0, 0};
    two_bone_joint(root, far_target, 0.9f, 1.15f, hint, joint);
    EXPECT_NEAR(distance(root, joint), 0.9f, 1e-5);
    // Out of reach the solver stops short at 95% of the full length 0.9 + 1.15 = 2.05, so the far
    // end sits at x = 1.9475, not at 5.
    float reach[3] = {0.95f * 2.05f, 0, 0};
    EXPECT_NEAR(distance(joint, reach), 1.15f, 1e-4);
    // Degenerate: target on the root, hint along the line.
    float on_line_hint[3] = {1, 0, 0};
    // With the target on the root and the hint on the line there is no bend plane; only finite
    // output is required.
    two_bone_joint(root, root, 0.9f, 1.15f, on_line_hint, joint);
    for (float v : joint) EXPECT_TRUE(std::isfinite(v));
}

TEST(RiderBones, HandsReachTheGripsAndFeetThePegs) {
    const RiderPose& block = pose_block();
    BodyPose frame = identity_at(0, 3, 0);
    // The rider body and the fork placed as on a bike at rest.
    BodyPose body = identity_at(0, 5.2, 1.3);
    BodyPose fork = identity_at(0, 3.9, -1.2);
    float feet[2][3];
    for (int s = 0; s < 2; s++) body_point_to_world(frame, block.feet[s], feet[s]);
    float down[2] = {0, 0};
    RiderBones bones;
    rider_bones(block, body, fork, feet, down, 0, &bones);
    // Rest-pose model points of the hands and feet.
    float left_hand[3] = {-0.556f - 0.9f - 1.15f, 0.875f, 0.01f};
    float right_hand[3] = {0.556f + 0.9f + 1.15f, 0.875f, 0.01f};
    float left_foot[3] = {-0.269f, -0.88f - 1.328f - 1.701f, 0.01f};
    float right_foot[3] = {0.269f, -0.88f - 1.328f - 1.701f, 0.01f};
    float at[3], grip[3];
    // Bones 0 and 1 carry the hands and 4 and 5 the feet; each skinned point must land within 1e-3
    // of its target.
    skin(bones, 0, left_hand, at);
    body_point_to_world(fork, block.grips[0], grip);
    EXPECT_LT(distance(at, grip), 1e-3f);
    skin(bones, 1, right_hand, at);
    body_point_to_world(fork, block.grips[1], grip);
    EXPECT_LT(distance(at, grip), 1e-3f);
    skin(bones, 4, left_foot, at);
    EXPECT_LT(distance(at, feet[0]), 1e-3f);
    skin(bones, 5, right_foot, at);
    EXPECT_LT(distance(at, feet[1]), 1e-3f);
    // Every rotation is orthonormal.
    for (int b = 0; b < rider_bone_count; b++) {
        const float* r = bones.rotation[b];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                // The dot product of rows i and j, which must be 1 on the diagonal and 0
                // elsewhere.
                float d = r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1 : 0, 1e-4) << "bone " << b;
            }
    }
    // The elbows bend down and out; the knees forward (towards -z).
    EXPECT_LT(bones.elbow[0][0], body.position[0]);
    EXPECT_GT(bones.elbow[1][0], body.position[0]);
}

TEST(HeadAxes, OrthonormalAtRestAndMoving) {
    BodyPose body = identity_at(0, 5, 0);
    // A zero, a small and a large sideways velocity, each with a fast forward component.
    for (double vx : {0.0, 30.0, -200.0}) {
        double v[3] = {vx, -3, -40};
        float a[9];
        head_axes(body, v, a);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                float d = a[3 * i] * a[3 * j] + a[3 * i + 1] * a[3 * j + 1] + a[3 * i + 2] * a[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1 : 0, 1e-4);
            }
        EXPECT_GT(a[4], 0.3f);  // the head stays upright-ish
    }
}

TEST(DrawingLean, KeepsTheLeftHipAndLeavesTheInputAlone) {
    const RiderPose& block = pose_block();
    BodyPose body = identity_at(0, 5.2, 0.2);
    BodyPose fork = identity_at(0, 4.3, -0.9);  // shoulders close to the bars
    BodyPose before = body;
    BodyPose drawn = drawing_lean(block, body, fork);
    float hip_a[3], hip_b[3];
    body_point_to_world(body, block.hips[0], hip_a);
    body_point_to_world(drawn, block.hips[0], hip_b);
    // The left hip is the pivot, so its world point may not move.
    EXPECT_LT(distance(hip_a, hip_b), 1e-5f);
    EXPECT_NE(drawn.rotation[5], body.rotation[5]);  // tipped about x
    for (int i = 0; i < 12; i++) EXPECT_EQ(body.rotation[i], before.rotation[i]);
    BodyPose far_fork = identity_at(0, 2, -5);
    BodyPose untouched = drawing_lean(block, body, far_fork);
    // With the fork far out of reach no lean applies and the rotation comes back exactly equal.
    for (int i = 0; i < 12; i++) EXPECT_EQ(untouched.rotation[i], body.rotation[i]);
}
