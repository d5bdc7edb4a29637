#include "core/asset_hooks.h"
#include "core/files.h"
#include "core/messages.h"
#include "test_support.h"
#include "track/model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>

namespace {
struct ModelTest : ::testing::Test {
    TempDir root;
    std::string data = root / "data";
    void SetUp() override {
        mkdir(data.c_str(), 0755);
        files_set_search_dirs(nullptr, data.c_str());
        messages_clear();
        g_load_generation = 0;
    }
    void TearDown() override {
        model_collect(true);
        files_free_index();
        g_asset_hooks = AssetHooks{};
    }
    void put(const std::string& name, const std::string& text) { write_file(data + "/" + name, text); }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (int i = 0; message_recent(i); i++) out.insert(out.begin(), message_recent(i));
        return out;
    }
};

// A unit right triangle in the x-z plane with u along x and v along z.
const char* const triangle_mesh =
    "3 1\n"
    "0 0 0  0 1 0  0 0\n"
    "1 0 0  0 1 0  1 0\n"
    "0 0 1  0 1 0  0 1\n"
    "0 1 2\n";

TEST_F(ModelTest, MeshesMaterialsAndFormats) {
    put("two.jm", std::string("JM1\n") + "-1 0.5 0.1 0.2 0.3 " + triangle_mesh + "16 0.5 1 1 1 " + triangle_mesh +
                      "-2 ");  // a cut third header ends the list
    Model* m = model_read("@two.jm");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->meshes.size(), 2u);
    EXPECT_TRUE(m->meshes[0].reflective);
    EXPECT_EQ(m->meshes[0].reflection, 0.5f);
    EXPECT_EQ(m->meshes[0].colour[2], 0.3f);
    EXPECT_FALSE(m->meshes[1].reflective);
    EXPECT_EQ(m->meshes[1].shininess, 16.0f);
    EXPECT_EQ(m->meshes[1].reflection, 1.0f);  // only kept for negative shininess
    EXPECT_EQ(m->meshes[1].uvs[5], 0.0f);      // v flipped: 1 - 1
    EXPECT_EQ(m->meshes[1].uvs[1], 1.0f);
    // Tangents follow u: +x.
    EXPECT_NEAR(m->meshes[0].tangents[0], 1.0f, 1e-6);
    EXPECT_NEAR(m->meshes[0].tangents[2], 0.0f, 1e-6);
    EXPECT_NEAR(m->max_u_density, 1.0f, 1e-6);
    model_free(m);

    // The old format: one mesh with the fixed material.
    put("old.jm", triangle_mesh);
    m = model_read("@old.jm");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->meshes.size(), 1u);
    EXPECT_EQ(m->meshes[0].shininess, 32.0f);
    EXPECT_EQ(m->meshes[0].colour[0], 1.0f);
    model_free(m);
}

TEST_F(ModelTest, UnreadableFilesGiveNoModel) {
    const char* bad[] = {
        "JM3\n1 1 1 1 1 3 1\n",                    // unknown version
        "JM1\n1 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n",   // first mesh cut short
        "JM1\n1 1 1 1 1 3 1\n0 0 nan 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 0 1 2\n",
        "JM1\n1 1 1 1 1 2000000000 2000000000\n",  // absurd counts: refused, not allocated
        "JM1\n1 1 1 1 1 1000000 2000000\n",        // counts far beyond what the file holds
        "JM1\n1 1 1 1 1 -3 1\n",
        "JM2 33 skeleton\n1 1 1 1 1 0 0\n",        // too many bones
        "JM2 -1 skeleton\n1 1 1 1 1 0 0\n",
        "",
        "JM",
    };
    for (const char* text : bad) {
        put("bad.jm", text);
        EXPECT_EQ(model_read("@bad.jm"), nullptr) << text;
    }
    EXPECT_EQ(model_read("@missing.jm"), nullptr);
    EXPECT_EQ(model_load("@missing.jm"), nullptr);
}

TEST_F(ModelTest, BoneWeights) {
    // Five bones: vertex 0 has five influences, vertex 1 none, vertex 2 one.
    put("skin.jm",
        "JM2 5 rider\n"
        "1 1 1 1 1 3 1\n"
        "0 0 0 0 1 0 0 0  0.5 0.3 0.1 0.05 0.05\n"
        "1 0 0 0 1 0 1 0  0 0 0 0 0\n"
        "0 0 1 0 1 0 0 1  0 0 0 2 0\n"
        "0 1 2\n"
        "1 1 1 1 1 3 1\n"
        "0 0 0 0 1 0 0 0  0.2 0.2 0.2 0.2 0.2\n"
        "1 0 0 0 1 0 1 0  0.2 0.2 0.2 0.2 0.2\n"
        "0 0 1 0 1 0 0 1  1 0 0 0 0\n"
        "0 1 2\n");
    Model* m = model_read("@skin.jm");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->meshes.size(), 2u);
    const Mesh& a = m->meshes[0];
    EXPECT_EQ(a.bone_count, 5);
    float sum = 0;
    for (int k = 0; k < 4; k++) sum += a.weights[(size_t)k];
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    // The fifth influence pushed out the smallest one (0.05 of bone 3).
    EXPECT_NEAR(a.weights[0], 0.5f / 0.95f, 1e-6);
    EXPECT_EQ(a.bones[0], 0);
    EXPECT_EQ(a.bones[3], 4);
    for (int k = 4; k < 8; k++) EXPECT_EQ(a.weights[(size_t)k], 0.25f);
    EXPECT_EQ(a.weights[8], 1.0f);
    EXPECT_EQ(a.bones[8], 3);
    // One warning per mesh, whatever the number of vertices.
    int warnings = 0;
    for (const std::string& s : messages()) warnings += s == "Warning: vertex with more than 4 bone influences in '@skin.jm'";
    EXPECT_EQ(warnings, 2);
    model_free(m);
}

TEST_F(ModelTest, DegenerateTrianglesAndBadIndices) {
    put("deg.jm",
        "JM1\n1 1 1 1 1 4 5\n"
        "0 0 0 0 1 0 0 0\n"
        "1 0 0 0 1 0 0 0\n"   // same uv as vertex 0: tangent from the edge
        "0 0 1 0 1 0 0 0\n"
        "5 5 5 0 1 0 0 0\n"   // used by no kept triangle
        "0 1 2\n"
        "0 0 2\n"             // two equal indices
        "0 1 7\n"             // past the vertex count
        "-1 1 2\n"
        "0 1 3\n");           // kept
    Model* m = model_read("@deg.jm");
    ASSERT_TRUE(m);
    const Mesh& mesh = m->meshes[0];
    EXPECT_EQ(mesh.triangle_count, 2);
    EXPECT_EQ(mesh.triangles.size(), 6u);
    EXPECT_EQ(mesh.triangles[3], 0u);
    EXPECT_EQ(mesh.triangles[5], 3u);
    auto shown = messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "3 degenerate triangles deleted in @deg.jm");
    // Every tangent is a unit vector; the zero-uv triangle used its edge (+x).
    for (int i = 0; i < 4; i++) {
        const float* t = &mesh.tangents[3 * (size_t)i];
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5) << i;
    }
    EXPECT_NEAR(mesh.tangents[0], 1.0f, 1e-5);
    model_free(m);
}

void write_gzip(const std::string& path, const std::string& text) {
    gzFile g = gzopen(path.c_str(), "wb");
    gzwrite(g, text.data(), (unsigned)text.size());
    gzclose(g);
}

TEST_F(ModelTest, LevelOfDetailVariantsAndSelection) {
    mkdir((data + "/bikes").c_str(), 0755);
    put("bikes/bike.jm", triangle_mesh);
    put("bikes/bike_lod1.jm", triangle_mesh);
    write_gzip(data + "/bikes/bike_lod3.jm.gz", triangle_mesh);
    put("bikes/bike_lodx.jm", triangle_mesh);  // no number: not a variant
    files_build_index();
    Model* m = model_load("@bikes/bike.jm");
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->lod_next);
    EXPECT_EQ(m->lod_next->lod_threshold, 2.0f);
    EXPECT_EQ(m->lod_next->name, "@bikes/bike_lod1.jm");
    ASSERT_TRUE(m->lod_next->lod_next);
    EXPECT_EQ(m->lod_next->lod_next->lod_threshold, 8.0f);
    EXPECT_EQ(m->lod_next->lod_next->name, "@bikes/bike_lod3.jm");
    EXPECT_EQ(m->lod_next->lod_next->lod_next, nullptr);

    // model_detail 50: no scaling, no bias; a variant takes over at its threshold.
    struct Case {
        float distance, detail;
        float threshold;  // of the chosen variant (0 = base)
    };
    const Case cases[] = {{1, 50, 0}, {1.99f, 50, 0}, {2, 50, 2}, {7.9f, 50, 2}, {8, 50, 8}, {100, 50, 8},
                          // detail 100: distances scale to 0, the base model always
                          {1000, 100, 0},
                          // detail 10: bias 50 beats every threshold, the coarsest always
                          {0, 10, 8},
                          // detail 20: bias 25, scale 1.6^3
                          {0, 20, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(model_select_lod(m, c.distance * c.distance, c.detail)->lod_threshold, c.threshold)
            << c.distance << " " << c.detail;
}

TEST_F(ModelTest, CacheAndCollection) {
    put("a.jm", triangle_mesh);
    put("b.jm", triangle_mesh);
    int uploads = 0;
    static int* counter;
    counter = &uploads;
    g_asset_hooks.mesh_upload = [](Mesh* mesh) {
        mesh->vertex_array = 1;
        ++*counter;
    };
    g_asset_hooks.mesh_release = [](Mesh*) { --*counter; };
    Model* a = model_load("@a.jm");  // generation 0: never collected
    g_load_generation = 1;
    Model* b = model_load("@b.jm");
    EXPECT_EQ(model_load("@b.jm"), b);
    EXPECT_EQ(model_load("@B.JM"), b);
    EXPECT_EQ(messages().back(), "Warning: case mismatch on '@B.JM'");
    EXPECT_EQ(b->meshes[0].vertex_array, 1u);
    EXPECT_EQ(uploads, 2);
    g_load_generation = 2;
    model_collect(false);  // b was last asked for by load 1
    EXPECT_EQ(model_cache_count(), 1);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(model_load("@a.jm"), a);

    // A track still loaded (another session's) keeps what its load asked
    // for while other loads come and go, also a model a later load shared.
    put("c.jm", triangle_mesh);
    put("d.jm", triangle_mesh);
    g_load_generation = 3;
    load_generation_hold(3);
    Model* c = model_load("@c.jm");
    Model* d = model_load("@d.jm");
    g_load_generation = 4;
    EXPECT_EQ(model_load("@d.jm"), d);
    g_load_generation = 5;
    model_collect(false);
    EXPECT_EQ(model_load("@c.jm"), c);
    EXPECT_EQ(model_cache_count(), 3);
    // Unloaded, its models go at the next collection.
    load_generation_release(3);
    g_load_generation = 6;
    model_collect(false);
    EXPECT_EQ(model_cache_count(), 1);
    model_collect(true);
    EXPECT_EQ(model_cache_count(), 0);
    EXPECT_EQ(uploads, 0);
}

TEST_F(ModelTest, PovExport) {
    put("tri.jm", triangle_mesh);
    Model* m = model_read("@tri.jm");
    ASSERT_TRUE(m);
    std::string out = root / "out.pov";
    ZFile* f = file_open(out.c_str(), "wb");
    ASSERT_TRUE(model_write_pov(m, f));
    file_close(f);
    EXPECT_EQ(read_file(out),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t3\n\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
              "}\n");
    model_free(m);
    // Several meshes make a union.
    put("two.jm", std::string("JM1 1 1 1 1 1 ") + triangle_mesh + "1 1 1 1 1 " + triangle_mesh);
    m = model_read("@two.jm");
    f = file_open(out.c_str(), "wb");
    model_write_pov(m, f);
    file_close(f);
    std::string two = read_file(out);
    EXPECT_EQ(two.rfind("union {\nmesh2 {\n", 0), 0u);
    EXPECT_EQ(two.substr(two.size() - 4), "}\n}\n");
    model_free(m);
}
}  // namespace
