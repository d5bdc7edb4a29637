// The generated bike and rider models: every catalogue record finds its
// files, every heavy part has its coarser levels, the rider is a nine-bone
// model in the bind pose the bones expect, and skinned with the rest pose
// its gloves hold the grips and its boots stand on the pegs.
#include "core/files.h"
#include "render/rider_pose.h"
#include "sim/catalogue.h"
#include "test_support.h"
#include "track/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {
struct BikeModels : ::testing::Test {
    TempDir home;
    void SetUp() override {
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
    }
    void TearDown() override {
        model_collect(true);
        files_free_index();
        files_set_search_dirs(nullptr, nullptr);
    }
};

BodyPose rest_pose(const float position[3]) {
    BodyPose p{};
    for (int k = 0; k < 3; k++) p.position[k] = position[k];
    p.rotation[0] = p.rotation[5] = p.rotation[10] = 1;
    return p;
}

// Where a skinned vertex goes: the weighted sum of R (p - c) + t.
void skin(const Mesh& m, int v, const RiderBones& b, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    const float* p = &m.positions[3 * (size_t)v];
    for (int i = 0; i < 4; i++) {
        float w = m.weights[4 * (size_t)v + (size_t)i];
        int bone = m.bones[4 * (size_t)v + (size_t)i];
        const float* r = b.rotation[bone];
        float d[3] = {p[0] - b.centre[bone][0], p[1] - b.centre[bone][1], p[2] - b.centre[bone][2]};
        for (int k = 0; k < 3; k++)
            out[k] += w * (r[k] * d[0] + r[3 + k] * d[1] + r[6 + k] * d[2] + b.translation[bone][k]);
    }
}

int triangle_count(const Model* m) {
    int n = 0;
    for (const Mesh& mesh : m->meshes) n += mesh.triangle_count;
    return n;
}

// The box round every vertex: lowest x, y, z, then highest.
std::vector<float> bounds(const Model* m) {
    std::vector<float> box = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    for (const Mesh& mesh : m->meshes)
        for (int v = 0; v < mesh.vertex_count; v++)
            for (int k = 0; k < 3; k++) {
                float x = mesh.positions[3 * (size_t)v + (size_t)k];
                box[(size_t)k] = std::min(box[(size_t)k], x);
                box[3 + (size_t)k] = std::max(box[3 + (size_t)k], x);
            }
    return box;
}

float distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
}  // namespace

TEST_F(BikeModels, EveryRecordFindsItsModelsAndTextures) {
    const BikeRecord* records = bike_catalogue();
    const int models[] = {file_frame_model,       file_fork_upper_model, file_fork_lower_model,
                          file_swingarm_model,    file_front_wheel_model, file_rear_wheel_model,
                          file_rider_head_model,  file_rider_body_model, file_rider_body_fp_model,
                          file_side_plates_model, file_front_plate_model, file_rider_plate_model,
                          file_bike_texture,      file_wheel_texture,    file_rider_head_texture,
                          file_rider_body_texture};
    for (int b = 0; b < bike_count; b++)
        for (int f : models) {
            ZFile* file = file_open(records[b].files[f], "rb");
            EXPECT_NE(file, nullptr) << records[b].model << " " << records[b].files[f];
            if (file) file_close(file);
        }
    // A four-stroke and a two-stroke: every part reads, with lit meshes
    // first and any reflective mesh after them.
    for (const char* name : {"yz250f(2017)", "cr125"}) {
        const BikeRecord& r = records[bike_find(name)];
        for (int f : {file_frame_model, file_fork_upper_model, file_fork_lower_model, file_swingarm_model,
                      file_front_wheel_model, file_rear_wheel_model, file_side_plates_model, file_front_plate_model}) {
            Model* m = model_read(r.files[f]);
            ASSERT_NE(m, nullptr) << r.files[f];
            EXPECT_FALSE(m->meshes[0].reflective);
            EXPECT_EQ(m->meshes[0].bone_count, 0);
            model_free(m);
        }
    }
}

// Every part with levels of detail has its coarser models, each with fewer
// triangles than the one before, taking over at 2^3.5, 32 and 64 ft at the
// default model detail. Each keeps the meshes of the full model (the
// reflective pass and the skinning find theirs) and its outline: the box
// round it stays within 0.1 ft, about a pixel at 64 ft, so no large piece
// goes missing at the lower detail.
TEST_F(BikeModels, HeavyPartsGrowCoarserWithDistanceAndKeepTheirOutline) {
    const float thresholds[] = {std::exp2(3.5f), 32, 64};
    const BikeRecord* records = bike_catalogue();
    for (const char* bike : {"yz250f(2017)", "cr125"})
        for (int f : {file_frame_model, file_fork_upper_model, file_fork_lower_model, file_swingarm_model,
                      file_front_wheel_model, file_rear_wheel_model, file_rider_head_model, file_rider_body_model}) {
            const char* name = records[bike_find(bike)].files[f];
            SCOPED_TRACE(name);
            const Model* full = model_load(name);
            ASSERT_NE(full, nullptr);
            const std::vector<float> outline = bounds(full);
            const Model* coarser = full;
            for (float threshold : thresholds) {
                const Model* level = coarser->lod_next;
                ASSERT_NE(level, nullptr) << "no level for " << threshold << " ft";
                EXPECT_FLOAT_EQ(level->lod_threshold, threshold) << level->name;
                EXPECT_LT(triangle_count(level), triangle_count(coarser)) << level->name;
                EXPECT_EQ(model_select_lod(full, (threshold - 0.1f) * (threshold - 0.1f), 50), coarser) << level->name;
                EXPECT_EQ(model_select_lod(full, (threshold + 0.1f) * (threshold + 0.1f), 50), level) << level->name;
                ASSERT_EQ(level->meshes.size(), full->meshes.size()) << level->name;
                for (size_t i = 0; i < full->meshes.size(); i++) {
                    EXPECT_EQ(level->meshes[i].reflective, full->meshes[i].reflective) << level->name;
                    EXPECT_EQ(level->meshes[i].bone_count, full->meshes[i].bone_count) << level->name;
                    EXPECT_GT(level->meshes[i].triangle_count, 0) << level->name << " mesh " << i;
                }
                const std::vector<float> box = bounds(level);
                for (size_t k = 0; k < box.size(); k++) EXPECT_NEAR(box[k], outline[k], 0.1f) << level->name << " side " << k;
                coarser = level;
            }
            EXPECT_EQ(coarser->lod_next, nullptr) << "a level beyond 64 ft";
        }
}

TEST_F(BikeModels, RiderHoldsTheGripsAndStandsOnThePegsAtRest) {
    const BikeRecord& d = bike_catalogue()[bike_find("yz250f(2017)")];
    Model* body = model_read(d.files[file_rider_body_model]);
    Model* plate = model_read(d.files[file_rider_plate_model]);
    ASSERT_TRUE(body && plate);
    EXPECT_EQ(body->meshes[0].bone_count, rider_bone_count);
    EXPECT_EQ(plate->meshes[0].bone_count, rider_bone_count);
    BodyPose rider = rest_pose(d.rider_rest), fork = rest_pose(d.fork_upper_pos), frame = rest_pose(d.frame_pos);
    float feet[2][3], down[2] = {0, 0}, grips[2][3];
    for (int s = 0; s < 2; s++) {
        body_point_to_world(frame, d.pose.feet[s], feet[s]);
        body_point_to_world(fork, d.pose.grips[s], grips[s]);
    }
    RiderBones bones;
    rider_bones(d.pose, rider, fork, feet, down, 0, &bones);
    // Bind pose: the gloves sit past the forearms' ends along +-x at the arm
    // height, the boot soles at the bottom of the legs.
    const Mesh& m = body->meshes[0];
    float glove_sum[2][3] = {}, sole_sum[2][3] = {};
    int gloves[2] = {0, 0}, soles[2] = {0, 0};
    for (int v = 0; v < m.vertex_count; v++) {
        const float* p = &m.positions[3 * (size_t)v];
        int side = p[0] < 0 ? 0 : 1;
        float at[3];
        skin(m, v, bones, at);
        if (std::fabs(p[0]) > 2.45f && std::fabs(p[1] - 0.875f) < 0.2f) {
            for (int k = 0; k < 3; k++) glove_sum[side][k] += at[k];
            gloves[side]++;
        }
        if (p[1] < -3.9f) {
            for (int k = 0; k < 3; k++) sole_sum[side][k] += at[k];
            soles[side]++;
        }
    }
    for (int s = 0; s < 2; s++) {
        ASSERT_GT(gloves[s], 0);
        ASSERT_GT(soles[s], 0);
        float glove[3], sole[3];
        for (int k = 0; k < 3; k++) glove[k] = glove_sum[s][k] / gloves[s], sole[k] = sole_sum[s][k] / soles[s];
        EXPECT_LT(distance(glove, grips[s]), 0.2f) << "side " << s;
        EXPECT_LT(distance(sole, feet[s]), 0.35f) << "side " << s;
        EXPECT_LT(sole[1], feet[s][1]) << "the sole is under the foot point, on the peg";
    }
    model_free(body);
    model_free(plate);
}

// The riding view looks out from inside the helmet: the first-person body
// keeps everything it draws away from the eye (at every camera height), so
// no arm or shoulder fills the view's edges from inside, while the gloves
// still hold the grips ahead of it.
TEST_F(BikeModels, FirstPersonBodyKeepsClearOfTheEye) {
    const BikeRecord& d = bike_catalogue()[bike_find("yz250f(2017)")];
    Model* body = model_read(d.files[file_rider_body_fp_model]);
    ASSERT_NE(body, nullptr);
    BodyPose rider = rest_pose(d.rider_rest), fork = rest_pose(d.fork_upper_pos), frame = rest_pose(d.frame_pos);
    float feet[2][3], down[2] = {0, 0};
    for (int s = 0; s < 2; s++) body_point_to_world(frame, d.pose.feet[s], feet[s]);
    // Crouched forward over the bars too, as at speed: the shoulders drop
    // toward the grips.
    for (float crouch : {0.0f, 0.6f}) {
        BodyPose leaning = rider;
        leaning.position[1] -= crouch * 0.5f;
        leaning.position[2] -= crouch * 0.4f;
        RiderBones bones;
        rider_bones(d.pose, leaning, fork, feet, down, 0, &bones);
        for (float height : {0.0f, 0.5f, 1.0f}) {
            const float eye_local[3] = {0, height * 0.558383f + 0.5f, height * -0.79336953f - 0.4f};
            float eye[3];
            body_point_to_world(leaning, eye_local, eye);
            float nearest = 1e9f;
            for (const Mesh& m : body->meshes)
                for (int v = 0; v < m.vertex_count; v++) {
                    float at[3];
                    skin(m, v, bones, at);
                    nearest = std::min(nearest, distance(at, eye));
                }
            EXPECT_GT(nearest, 1.0f) << "crouch " << crouch << ", camera height " << height;
        }
    }
    model_free(body);
}
