// The 3D view on a real (offscreen Mesa) context: the sky or the cleared
// buffer, lens flares hidden by what stands in front of the sun, the ghost
// fade of remote riders, the vertical extent of wide windows, statues that
// face the camera, and the bike drawing: its views, its missing files and a
// drawing pose that never reaches the simulation.
#include "core/config.h"
#include "core/files.h"
#include "core/messages.h"
#include "gl_fixture.h"
#include "image/png.h"
#include "render/bike_draw.h"
#include "render/model_draw.h"
#include "render/render_params.h"
#include "render/scene.h"
#include "render/texture.h"
#include "sim/rider.h"
#include "sim/world.h"
#include "sound/positional.h"
#include "track/model.h"
#include "track/objects.h"
#include "track/track.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr int width = 160, height = 120;

struct SceneFixture : ::testing::Test {
    GlWindow gl{gl_dialect_core, width, height};
    TempDir home;
    Sim* sim = nullptr;
    LoadedTrack track;  // the lighting and objects drawn
    void SetUp() override {
        scene_attach(&track, nullptr);
        ASSERT_TRUE(gl.loaded);
        ASSERT_TRUE(gl_build_programs());
        config_defaults();
        files_set_search_dirs(home.path.c_str(), test_data_dir().c_str());
        files_build_index();
        texture_init();
        scene_init();
        messages_clear();
        glEnable(GL_CULL_FACE);
        // Pixel reads are packed: a one-pixel-wide column is 3 bytes a row.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        objects_clear(&track.objects);
        lighting_load(&track.objects.lighting, "rabbithill");
        sim = sim_create();
        g_render_params.fugly = false;
    }
    void TearDown() override {
        bike_art_clear();
        sim_destroy(sim);
        objects_clear(&track.objects);
        lighting_defaults(&track.objects.lighting);
        scene_attach(nullptr, nullptr);
        model_collect(true);
        files_free_index();
        files_set_search_dirs(nullptr, nullptr);
        g_render_params.fugly = false;
    }
    // A camera at EYE looking along DIRECTION.
    static Camera looking(const float eye[3], const float direction[3], float fov = 90) {
        Camera c{};
        memcpy(c.position, eye, sizeof c.position);
        const float target[3] = {eye[0] + direction[0], eye[1] + direction[1], eye[2] + direction[2]};
        camera_look_at(&c, target);
        c.fov = fov;
        c.viewed_slot = no_slot;
        return c;
    }
    void render(const Camera& c, int w = width, int h = height) {
        ASSERT_TRUE(scene_set_projection(w, h, c.fov));
        render_scene(sim, c);
        glFinish();
    }
    static std::vector<uint8_t> pixel(int x, int y) { return read_rgb(x, y, 1, 1); }
    // "@glass.png": the rider's body paint at alpha 224 throughout, a paint
    // that blends.
    bool write_glass_paint() {
        const std::string file = read_file(test_data_dir() + "/rider_body.png");
        Image body;
        std::string info, error;
        if (!png_decode((const uint8_t*)file.data(), file.size(), &body, &info, &error) || body.bytes_per_pixel != 3)
            return false;
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < body.pixels.size(); i += 3) {
            rgba.insert(rgba.end(), body.pixels.begin() + (long)i, body.pixels.begin() + (long)i + 3);
            rgba.push_back(224);
        }
        std::vector<uint8_t> png = png_encode_rgba(rgba.data(), body.width, body.height);
        write_file(home / "glass.png", std::string(png.begin(), png.end()));
        files_free_index();
        files_build_index();
        return true;
    }
    const float* sun() const { return track.objects.lighting.sun_vector; }
};

// Every body's position, rotation and velocities as raw bytes.
std::vector<uint8_t> body_bytes(const Rider* r) {
    std::vector<uint8_t> out;
    auto add = [&](const dReal* p, int n) {
        const uint8_t* b = (const uint8_t*)p;
        out.insert(out.end(), b, b + n * sizeof(dReal));
    };
    for (dBodyID b : r->body) {
        add(dBodyGetPosition(b), 3);
        add(dBodyGetRotation(b), 12);
        add(dBodyGetLinearVel(b), 3);
        add(dBodyGetAngularVel(b), 3);
        add(dBodyGetQuaternion(b), 4);
    }
    return out;
}

bool message_seen(const char* text) {
    for (int i = 0; message_recent(i); i++)
        if (strstr(message_recent(i), text)) return true;
    return false;
}
}  // namespace

TEST_F(SceneFixture, FuglyClearsTheSkyRowsInsteadOfDrawingTheSky) {
    const float eye[3] = {0, 5, 0}, ahead[3] = {0, 0, -1};
    Camera c = looking(eye, ahead);
    glClearColor(1, 0, 1, 0);
    render(c);
    std::vector<uint8_t> sky = pixel(width / 2, height - 4);
    EXPECT_FALSE(sky[0] == 255 && sky[1] == 0 && sky[2] == 255) << "the sky box covers the top rows";
    EXPECT_GT(sky[2], sky[0]) << "a blue sky";
    g_render_params.fugly = true;
    render(c);
    for (int x : {2, width / 2, width - 3}) {
        std::vector<uint8_t> top = pixel(x, height - 4);
        EXPECT_EQ(top, (std::vector<uint8_t>{255, 0, 255})) << "column " << x;
    }
}

TEST_F(SceneFixture, FlareShowsOnTheSunAndDisappearsBehindAStatue) {
    ASSERT_GE(track.objects.lighting.flare_count, 1);
    ASSERT_TRUE(track.objects.lighting.flares[0].at_infinity);
    const float eye[3] = {0, 5, 0};
    Camera c = looking(eye, sun(), 60);
    render(c);
    EXPECT_FLOAT_EQ(scene_flare_visibility(0), 1) << "the sun in the middle of the view";
    // A hay bale between the camera and the sun.
    Statue s;
    s.model = model_load("@rabbithill/haybale.jm");
    ASSERT_NE(s.model, nullptr);
    texture_ref_load(&s.texture, "@rabbithill/haybale.ppm");
    ASSERT_NE(s.texture.id, 0u);
    s.x = eye[0] + sun()[0] * 12;
    s.y = eye[1] + sun()[1] * 12 - 0.8f;
    s.z = eye[2] + sun()[2] * 12;
    track.objects.statues.push_back(s);
    render(c);
    EXPECT_EQ(scene_flare_visibility(0), 0) << "the statue covers the sun's pixel";
    // Near the edge of the view the flare fades out: turn the camera about
    // its up axis until the sun sits half the fade band inside the edge.
    track.objects.statues.clear();
    const Projection& p = scene_projection();
    float fade_band = std::min(p.tx, p.ty) / 32;
    float phi = std::atan(p.tx - fade_band / 2);
    Camera turned = c;
    for (int k = 0; k < 3; k++) {
        turned.axes[k] = std::cos(phi) * c.axes[k] + std::sin(phi) * c.axes[6 + k];
        turned.axes[6 + k] = -std::sin(phi) * c.axes[k] + std::cos(phi) * c.axes[6 + k];
    }
    render(turned);
    EXPECT_NEAR(scene_flare_visibility(0), 0.5f, 0.05f);
}

TEST_F(SceneFixture, RemoteRidersFadeNearTheLocalRider) {
    Rider* local = bike_build(sim, 0, "yz250f(2017)", "1", rider_local);
    ASSERT_NE(local, nullptr);
    const float gaps[] = {4, 7.5f, 10};
    const float fades[] = {0, 0.5f, 1};
    Rider* ghosts[3];
    for (int i = 0; i < 3; i++) {
        ghosts[i] = bike_build(sim, 1 + i, "yz250f(2017)", "2", rider_remote);
        rider_move(ghosts[i], gaps[i], 0, 0);
    }
    Rider* robot = bike_build(sim, 4, "yz250f(2017)", "3", rider_robot);
    rider_move(robot, 2, 0, 0);
    const float eye[3] = {0, 6, 30}, ahead[3] = {0, -0.1f, -1};
    render(looking(eye, ahead));
    for (int i = 0; i < 3; i++) EXPECT_NEAR(scene_rider_fade(1 + i), fades[i], 1e-5f) << "gap " << gaps[i];
    EXPECT_EQ(scene_rider_fade(0), 1);
    EXPECT_EQ(scene_rider_fade(4), 1) << "robots never fade";
    // A fade distance of 0 turns fading off.
    g_config.ghost_fade_distance.value = 0;
    render(looking(eye, ahead));
    EXPECT_EQ(scene_rider_fade(1), 1);
}

// A rider half faded is drawn see-through: blended half way between the
// view without it and the view with it opaque (not cut out whole where its
// fade falls below the texture cut-out).
TEST_F(SceneFixture, AHalfFadedRiderIsSeeThrough) {
    Rider* ghost = bike_build(sim, 1, "yz250f(2017)", "2", rider_remote);
    Rider* local = bike_build(sim, 0, "yz250f(2017)", "1", rider_local);
    ASSERT_TRUE(ghost && local);
    // The player behind the camera, which looks at the ghost from its side.
    const float eye[3] = {2.5f, 1.5f, 0}, towards[3] = {-1, 0, 0};
    auto view_with_gap = [&](float gap) {
        const dReal* p = dBodyGetPosition(local->body[body_frame]);
        const dReal* g = dBodyGetPosition(ghost->body[body_frame]);
        rider_move(local, (float)(g[0] + gap - p[0]), (float)(g[1] - p[1]), (float)(g[2] - p[2]));
        render(looking(eye, towards));
        return read_rgb(0, 0, width, height);
    };
    std::vector<uint8_t> gone = view_with_gap(4), half = view_with_gap(7.5f), solid = view_with_gap(12);
    EXPECT_NEAR(scene_rider_fade(1), 1, 1e-6f);
    long half_off = 0, solid_off = 0;
    for (size_t i = 0; i < gone.size(); i++) {
        half_off += std::abs(half[i] - gone[i]);
        solid_off += std::abs(solid[i] - gone[i]);
    }
    ASSERT_GT(solid_off, 1000) << "the ghost is in view";
    EXPECT_GT(half_off, solid_off * 3 / 10) << "half faded it shows";
    EXPECT_LT(half_off, solid_off * 7 / 10) << "but see-through";
}

// Models whose normal and specular maps are the built-in flat and white
// ones draw with a build that does not read them: the picture is the one
// a flat normal map of their own gives, skinned rider and statue alike,
// while a normal map of their own that is not flat still shows.
TEST_F(SceneFixture, BuiltInMapsLookTheSameUnreadAndOwnMapsStillShow) {
    auto one_colour_png = [](uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t pixels[12] = {r, g, b, r, g, b, r, g, b, r, g, b};
        std::vector<uint8_t> png = png_encode_rgb(pixels, 2, 2, false);
        return std::string(png.begin(), png.end());
    };
    // Three paints of the rider's body, alike but for their normal maps.
    const std::string body = read_file(test_data_dir() + "/rider_body.png");
    for (const char* paint : {"plain", "flat", "tilted"}) write_file(home / (std::string(paint) + ".png"), body);
    write_file(home / "flat_norm.png", one_colour_png(128, 128, 255));
    write_file(home / "tilted_norm.png", one_colour_png(230, 128, 200));
    files_free_index();
    files_build_index();
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_robot);
    ASSERT_NE(r, nullptr);
    const float eye[3] = {7, 2, 0}, towards[3] = {-1, -0.1f, 0};
    auto rider_with = [&](const char* paint) {
        RiderPaints p{};
        snprintf(p.rider_body, sizeof p.rider_body, "@%s.png", paint);
        bike_art_set_paints(0, p);
        render(looking(eye, towards));
        return read_rgb(0, 0, width, height);
    };
    auto pixels_apart = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        long n = 0;
        for (size_t i = 0; i + 2 < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    };
    std::vector<uint8_t> plain = rider_with("plain"), flat = rider_with("flat"), tilted = rider_with("tilted");
    EXPECT_EQ(pixels_apart(plain, flat), 0) << "the rider with the built-in maps, its bones and all";
    EXPECT_GT(pixels_apart(plain, tilted), 200) << "a normal map of its own";

    // A statue, with the built-in maps, a flat normal map and a tilted one.
    sim_destroy(sim);
    sim = sim_create();
    Statue s;
    s.model = model_load("@rabbithill/haybale.jm");
    ASSERT_NE(s.model, nullptr);
    texture_ref_load(&s.texture, "@rabbithill/haybale.ppm");
    s.x = -3, s.y = 0.5f, s.z = 0;
    auto statue_with = [&](unsigned normal_map) {
        s.normal_map = normal_map;
        track.objects.statues.assign(1, s);
        render(looking(eye, towards));
        return read_rgb(0, 0, width, height);
    };
    unsigned own_flat = texture_load("@flat_norm.png"), own_tilted = texture_load("@tilted_norm.png");
    ASSERT_TRUE(own_flat && own_tilted);
    plain = statue_with(0), flat = statue_with(own_flat), tilted = statue_with(own_tilted);
    EXPECT_EQ(pixels_apart(plain, flat), 0);
    EXPECT_GT(pixels_apart(plain, tilted), 200);
}

// Blending and the cut-out test are left off only where they change
// nothing: a paint whose texels are not quite opaque (kept, not cut out)
// still lets the ground through, and one below the cut-out is not drawn.
TEST_F(SceneFixture, SeeThroughPaintsStillBlendAndClearOnesAreCutOut) {
    const std::string file = read_file(test_data_dir() + "/rider_body.png");
    Image body;
    std::string info, error;
    ASSERT_TRUE(png_decode((const uint8_t*)file.data(), file.size(), &body, &info, &error)) << error;
    ASSERT_EQ(body.bytes_per_pixel, 3);
    for (uint8_t alpha : {255, 224, 128, 0}) {
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < body.pixels.size(); i += 3) {
            rgba.insert(rgba.end(), body.pixels.begin() + (long)i, body.pixels.begin() + (long)i + 3);
            rgba.push_back(alpha);
        }
        std::vector<uint8_t> png = png_encode_rgba(rgba.data(), body.width, body.height);
        write_file(home / ("alpha" + std::to_string(alpha) + ".png"), std::string(png.begin(), png.end()));
    }
    files_free_index();
    files_build_index();
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_robot);
    ASSERT_NE(r, nullptr);
    const float eye[3] = {7, 2, 0}, towards[3] = {-1, -0.1f, 0};
    auto rider_with = [&](const char* paint) {
        RiderPaints p{};
        snprintf(p.rider_body, sizeof p.rider_body, "%s", paint);
        bike_art_set_paints(0, p);
        render(looking(eye, towards));
        return read_rgb(0, 0, width, height);
    };
    auto apart = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        long n = 0;
        for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
        return n;
    };
    std::vector<uint8_t> plain = rider_with(""), solid = rider_with("@alpha255.png"),
                         see_through = rider_with("@alpha224.png"), half = rider_with("@alpha128.png"),
                         clear = rider_with("@alpha0.png");
    EXPECT_EQ(apart(plain, solid), 0) << "opaque: the same as the record's own paint";
    EXPECT_GT(apart(plain, see_through), 300) << "the body blends over what lies behind";
    EXPECT_GT(apart(plain, clear), 300) << "the body is gone";
    EXPECT_EQ(apart(half, clear), 0) << "below the cut-out the body is not drawn at all";
}

TEST_F(SceneFixture, WideWindowKeepsTheVerticalExtentOfFourByThree) {
    // A white statue-free marker: a billboard whose top edge stands 20
    // degrees above the view axis, seen in a 4:3 and a 16:9 viewport.
    Billboard b;
    texture_ref_load(&b.texture, "@rabbithill/banner0.png");
    ASSERT_NE(b.texture.id, 0u);
    float d = 40, top = d * std::tan(20 * 3.14159265f / 180);
    b.x = 0, b.y = 5 + top - 6, b.z = -d, b.size = 6, b.size2 = 1;
    track.objects.billboards.push_back(b);
    const float eye[3] = {0, 5, 0}, ahead[3] = {0, 0, -1};
    auto top_row = [&](int w) {
        glClearColor(0, 0, 0, 0);
        g_render_params.fugly = true;
        render(looking(eye, ahead, 110), w, height);
        std::vector<uint8_t> column = read_rgb(w / 2, 0, 1, height);
        int row = -1;
        for (int y = 0; y < height; y++)
            if (column[(size_t)y * 3] + column[(size_t)y * 3 + 1] + column[(size_t)y * 3 + 2] > 0) row = y;
        return row;
    };
    int narrow = top_row(height * 4 / 3), wide = top_row(height * 16 / 9);
    ASSERT_GT(narrow, height / 2);
    EXPECT_NEAR(wide, narrow, 1);
    EXPECT_FLOAT_EQ(scene_projection().ty, 0.75f * std::tan(55 * 3.14159265f / 180));
}

// Billboards that share a picture go out in one draw, and still blend far
// to near: a see-through blue one in front tints the red one behind it.
TEST_F(SceneFixture, BillboardsSharingATextureAreOneDrawAndBlendFarToNear) {
    std::vector<uint8_t> white(2 * 2 * 4, 255);
    unsigned id = texture_create_single(white.data(), 2, 2, 4);
    ASSERT_NE(id, 0u);
    auto board = [&](float x, float z, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        Billboard bb;
        bb.texture.id = id;
        bb.x = x, bb.y = 0, bb.z = z, bb.size = 4, bb.size2 = 1;
        bb.colour[0] = r, bb.colour[1] = g, bb.colour[2] = b, bb.colour[3] = a;
        track.objects.billboards.push_back(bb);
    };
    const float eye[3] = {0, 2, 10}, ahead[3] = {0, 0, -1};
    Camera c = looking(eye, ahead);
    g_render_params.fugly = true;
    glClearColor(0, 0, 0, 0);
    auto draws = [&] {
        int before = gl_batch_stats().draws;
        render(c);
        return gl_batch_stats().draws - before;
    };
    board(0, -20, 255, 0, 0, 255);  // far and opaque
    int one = draws();
    for (int k = 0; k < 20; k++) board(-30.0f + 3 * (float)k, -25.0f - (float)(k % 3), 0, 255, 0, 255);
    EXPECT_EQ(draws(), one) << "twenty more billboards of the same picture";
    EXPECT_EQ(scene_frame_stats().billboards_drawn, 21);
    board(0, -10, 0, 0, 255, 128);  // nearer, half see-through
    render(c);
    std::vector<uint8_t> centre = pixel(width / 2, height / 2);
    EXPECT_NEAR(centre[0], 127, 12) << "the red one behind shows through";
    EXPECT_NEAR(centre[2], 128, 12);
    EXPECT_LT(centre[1], 16) << "no green from the ones farther back, only a little haze";
    texture_delete(id);
}

// Opaque statues are drawn before the ground, which then leaves them
// standing; a see-through statue still blends over the ground behind it.
TEST_F(SceneFixture, StatuesShowOverTheGroundWhetherOpaqueOrSeeThrough) {
    // The ground: a flat red floor at height 0. Drawn, it notes the depth
    // already under the middle of the view.
    static float depth_before_ground;
    g_scene_terrain.paint = nullptr;
    g_scene_terrain.draw = [](const Camera&) {
        glReadPixels(width / 2, height / 2 - 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_before_ground);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        gl_use_program(gl_program_unlit);
        glBindTexture(GL_TEXTURE_2D, gl_white_texture());
        gl_color(1, 0, 0, 1);
        gl_begin(gl_quads);
        gl_vertex3(-500, 0, -500);
        gl_vertex3(-500, 0, 500);
        gl_vertex3(500, 0, 500);
        gl_vertex3(500, 0, -500);
        gl_end();
    };
    struct Restore {
        ~Restore() { g_scene_terrain = SceneTerrainHooks{}; }
    } restore;
    Statue s;
    s.model = model_load("@rabbithill/haybale.jm");
    ASSERT_NE(s.model, nullptr);
    // A blue picture at 80% alpha (kept: the cut-out is below 75%).
    std::vector<uint8_t> blue(4 * 4 * 4);
    for (size_t i = 0; i < blue.size(); i += 4) blue[i] = 0, blue[i + 1] = 0, blue[i + 2] = 255, blue[i + 3] = 204;
    unsigned see_through = texture_create_single(blue.data(), 4, 4, 4);
    texture_ref_load(&s.texture, "@rabbithill/haybale.ppm");
    ASSERT_TRUE(texture_opaque(s.texture.id));
    ASSERT_FALSE(texture_opaque(see_through));
    // Looking down on the bale from above and in front.
    s.x = 0, s.y = 0, s.z = -6;
    track.objects.statues.push_back(s);
    const float eye[3] = {0, 6, 0}, down[3] = {0, -1, -1};
    Camera c = looking(eye, down, 60);
    render(c);
    std::vector<uint8_t> opaque = pixel(width / 2, height / 2 - 10);
    EXPECT_LT(depth_before_ground, 1) << "the opaque bale was drawn before the ground";
    EXPECT_LT(opaque[0], 250) << "the bale, not the red ground";
    EXPECT_GT(opaque[1], 40);
    // Nothing of the last frame is left for the bale to blend over.
    track.objects.statues[0].texture.id = see_through;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    render(c);
    std::vector<uint8_t> blended = pixel(width / 2, height / 2 - 10);
    EXPECT_EQ(depth_before_ground, 1) << "nothing stands before the ground";
    EXPECT_GT(blended[0], 8) << "the red ground shows through";
    EXPECT_GT(blended[2], 60) << "under the blue bale";
    EXPECT_LT(blended[0], 120) << int(blended[0]) << " " << int(blended[1]) << " " << int(blended[2]);
    track.objects.statues.clear();
    texture_delete(see_through);
}

// Billboards wholly outside the view are not drawn; one reaching into it
// from beside the view is, and shows at the edge.
TEST_F(SceneFixture, BillboardsOutsideTheViewAreLeftOut) {
    std::vector<uint8_t> white(2 * 2 * 4, 255);
    unsigned id = texture_create_single(white.data(), 2, 2, 4);
    ASSERT_NE(id, 0u);
    auto board = [&](float x, float y, float z, float size) {
        Billboard bb;
        bb.texture.id = id;
        bb.x = x, bb.y = y, bb.z = z, bb.size = size, bb.size2 = 1;
        bb.colour[0] = 255, bb.colour[1] = 0, bb.colour[2] = 0;
        track.objects.billboards.push_back(bb);
    };
    const float eye[3] = {0, 2, 0}, ahead[3] = {0, 0, -1};
    Camera c = looking(eye, ahead);
    g_render_params.fugly = true;
    glClearColor(0, 0, 0, 0);
    ASSERT_TRUE(scene_set_projection(width, height, c.fov));
    const Projection& p = scene_projection();
    // 20 ft ahead the view reaches 20 tx to either side and 20 ty up.
    float side = 20 * p.tx, top = 2 + 20 * p.ty;
    // Clear of the view by more than their bounding spheres reach.
    board(-side - 7, 0, -20, 4);  // beside the view
    board(side + 7, 0, -20, 4);
    board(0, top + 5, -20, 4);    // above it
    board(0, 0, 10, 4);           // behind the camera
    render(c);
    EXPECT_EQ(scene_frame_stats().billboards_drawn, 0);
    board(side + 1.5f, 0, -20, 4);  // half a foot into the view at its right edge
    render(c);
    EXPECT_EQ(scene_frame_stats().billboards_drawn, 1);
    std::vector<uint8_t> edge = pixel(width - 1, height / 2 - 4);
    EXPECT_GT(edge[0], 200) << "the board at the edge";
    texture_delete(id);
}

TEST_F(SceneFixture, FarStatueFacesTheCameraAndKeepsItsFacingFromStraightAbove) {
    Statue s;
    s.model = model_load("@rabbithill/haybale.jm");
    texture_ref_load(&s.texture, "@rabbithill/haybale.ppm");
    ASSERT_TRUE(s.model && s.texture.id);
    s.facing_distance = std::pow(2.0f, 3.5f);
    track.objects.statues.push_back(s);
    const float eye[3] = {300, 20, 0}, towards[3] = {-1, -20.0f / 300, 0};
    render(looking(eye, towards));
    const float* o = track.objects.statues[0].orientation;
    // Its z axis (third column) points horizontally at the camera.
    EXPECT_NEAR(o[2], 1, 1e-5f);
    EXPECT_NEAR(o[8], 0, 1e-5f);
    float before[9];
    memcpy(before, o, sizeof before);
    const float above[3] = {0, 300, 0}, down[3] = {0, -1, 0};
    render(looking(above, down));
    for (int k = 0; k < 9; k++) {
        EXPECT_TRUE(std::isfinite(o[k]));
        EXPECT_EQ(o[k], before[k]);
    }
}

TEST_F(SceneFixture, DrawingThePoseLeavesEveryBodyUntouched) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_local);
    ASSERT_NE(r, nullptr);
    // Tip the rider body forward so that its shoulders come near the bars
    // and the drawing lean is at work; give it a velocity for the head.
    dMatrix3 tilt;
    dRFromAxisAndAngle(tilt, 1, 0, 0, -0.5);
    dBodySetRotation(r->body[body_rider], tilt);
    dBodySetLinearVel(r->body[body_rider], 3, 0, -40);
    std::vector<uint8_t> before = body_bytes(r);
    const float eye[3] = {8, 4, 3}, towards[3] = {-1, -0.1f, 0};
    RiderDrawEnv env{{8, 4, 3}, 0, true};
    for (int view : {rider_view_outside, rider_view_hidden, rider_view_first_person}) {
        Camera c = looking(eye, towards);
        ASSERT_TRUE(scene_set_projection(width, height, c.fov));
        draw_rider(r, view, env);
        EXPECT_EQ(body_bytes(r), before) << "view " << view;
    }
    render(looking(eye, towards));
    EXPECT_EQ(body_bytes(r), before);
}

TEST_F(SceneFixture, FirstPersonViewsHideWhatTheRiderCannotSee) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_local);
    ASSERT_NE(r, nullptr);
    const float eye[3] = {8, 4, 3}, towards[3] = {-1, -0.1f, 0};
    Camera c = looking(eye, towards);
    ASSERT_TRUE(scene_set_projection(width, height, c.fov));
    RiderDrawEnv env{{8, 4, 3}, 0, false};
    auto triangles = [&](int view) {
        g_model_draw_stats = ModelDrawStats{};
        draw_rider(r, view, env);
        return g_model_draw_stats.triangles;
    };
    long outside = triangles(rider_view_outside), hidden = triangles(rider_view_hidden),
         first_person = triangles(rider_view_first_person);
    EXPECT_GT(outside, first_person) << "no head, no back plate, the first-person body";
    EXPECT_GT(first_person, hidden) << "hidden: no body at all";
    EXPECT_GT(hidden, 0);
    // A crashed rider seen from its own camera gets the swing arm and the
    // rear wheel back.
    r->crash_counter = 600;
    EXPECT_GT(triangles(rider_view_hidden), hidden);
    r->crash_counter = 0;
    EXPECT_FALSE(message_seen("Can't load")) << "the default data has every model";
}

TEST_F(SceneFixture, MissingModelsAreReportedAndTheRestIsDrawn) {
    // A data directory with no bike models at all.
    TempDir empty;
    write_file(empty / "zzzz.saf", read_file(test_data_dir() + "/zzzz.saf"));
    files_free_index();
    files_set_search_dirs(home.path.c_str(), empty.path.c_str());
    files_build_index();
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_local);
    ASSERT_NE(r, nullptr);
    RiderDrawEnv env{{8, 4, 3}, 0, true};
    g_model_draw_stats = ModelDrawStats{};
    draw_rider(r, rider_view_outside, env);
    EXPECT_EQ(g_model_draw_stats.triangles, 0);
    EXPECT_TRUE(message_seen("Warning: Can't load @yz250fv2017_frame.jm"));
    EXPECT_TRUE(message_seen("Warning: Can't load @rider_body.jm"));
}

TEST_F(SceneFixture, ListenerRidesWithTheCameraAndImpossibleProjectionsChangeNothing) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_local);
    ASSERT_NE(r, nullptr);
    dBodySetLinearVel(r->body[body_rider], 1, 2, -30);
    Camera c{};
    ASSERT_TRUE(riding_view_camera(sim, 0, &c));
    EXPECT_EQ(c.viewed_slot, 0);
    render(c);
    const SoundListener& l = sound_listener();
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ((float)l.position[k], c.position[k]);
        EXPECT_FLOAT_EQ((float)l.side[k], c.axes[k]);
    }
    EXPECT_DOUBLE_EQ(l.velocity[2], -30) << "the riding view moves with the rider body";
    EXPECT_FALSE(riding_view_camera(sim, 5, &c)) << "an empty slot has no riding view";
    // A zero-size window and a clipping range of zero width keep the last
    // projection.
    Projection before = scene_projection();
    EXPECT_FALSE(scene_set_projection(0, height, 90));
    EXPECT_FALSE(scene_set_projection(width, 0, 90));
    track.objects.lighting.near_plane = track.objects.lighting.far_plane = 0.875f;
    EXPECT_FALSE(scene_set_projection(width, height, 90));
    EXPECT_EQ(scene_projection().tx, before.tx);
    EXPECT_EQ(scene_projection().width, before.width);
}

TEST_F(SceneFixture, LegsReachForThePegsOrTheFreeFeetOfACrash) {
    Rider* r = bike_build(sim, 0, "yz250f(2017)", "7", rider_local);
    ASSERT_NE(r, nullptr);
    rider_move(r, 10, 2, -5);
    float feet[2][3], down[2];
    rider_draw_feet(r, feet, down);
    const dReal* frame = dBodyGetPosition(r->body[body_frame]);
    for (int f = 0; f < 2; f++) {
        const float* peg = r->record->pose.feet[f];
        for (int k = 0; k < 3; k++) EXPECT_NEAR(feet[f][k], (float)frame[k] + peg[k], 1e-4f) << f << " " << k;
        EXPECT_EQ(down[f], 0);
    }
    // Crashed: the feet are the free points the controls keep.
    r->crash_counter = 300;
    const float free_feet[2][3] = {{3, 0.5f, 1}, {4, 0.25f, 2}};
    for (int f = 0; f < 2; f++) {
        for (int k = 0; k < 3; k++) r->feet[f][k] = free_feet[f][k];
        r->foot_down[f] = 1;
    }
    rider_draw_feet(r, feet, down);
    for (int f = 0; f < 2; f++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(feet[f][k], free_feet[f][k]);
        EXPECT_EQ(down[f], 1);
    }
}

// Riders drawn together come out exactly as drawn one by one, nearest
// first: a pack seen from behind at a slant, so that they overlap, with the
// first-person rider and a crashed hidden one among them, with and without
// the reflective pass. With a see-through paint on one of them, where the
// order decides what shows through it, they still do.
TEST_F(SceneFixture, RidersDrawnTogetherLookAsDrawnOneByOne) {
    ASSERT_TRUE(write_glass_paint());

    constexpr int count = 5;
    const Rider* riders[count];
    const int views[count] = {rider_view_outside, rider_view_outside, rider_view_hidden, rider_view_first_person,
                              rider_view_outside};
    for (int k = 0; k < count; k++) {
        Rider* r = bike_build(sim, k, "yz250f(2017)", std::to_string(k + 1).c_str(), rider_robot);
        ASSERT_NE(r, nullptr);
        // Nearest first, each a little farther from the camera and along.
        for (dBodyID b : r->body) {
            const dReal* p = dBodyGetPosition(b);
            dBodySetPosition(b, p[0] - 2.5 * k, p[1], p[2] + 1.5 * k);
        }
        riders[k] = r;
    }
    sim->riders[2]->crash_counter = 600;  // its rear shows even in its own view
    const float eye[3] = {14, 3, 3}, towards[3] = {-1, -0.1f, 0};
    auto frame = [&](bool together, bool reflections) {
        Camera c = looking(eye, towards, 60);
        EXPECT_TRUE(scene_set_projection(width, height, c.fov));
        float view[16];
        camera_view_matrix(c, view);
        gl_matrix_mode(gl_modelview);
        gl_load_matrix(view);
        const float light[3] = {0.3f, 0.8f, 0.5f};
        gl_use_program(gl_program_norm_spec_lit);
        gl_light_position(light);
        gl_use_program(gl_program_unlit);
        glClearColor(0.2f, 0.4f, 0.6f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        RiderDrawEnv env{{eye[0], eye[1], eye[2]}, 0, reflections};
        if (together) draw_rider_list(riders, views, count, env);
        else
            for (int k = 0; k < count; k++) draw_rider(riders[k], views[k], env);
        glFinish();
        EXPECT_EQ(gl_current_program(), gl_program_unlit);
        return read_rgb(0, 0, width, height);
    };
    auto background = [](const std::vector<uint8_t>& p) {
        long n = 0;
        for (size_t i = 0; i < p.size(); i += 3) n += p[i] == 51 && p[i + 1] == 102 && p[i + 2] == 153;
        return n;
    };
    for (bool reflections : {true, false}) {
        std::vector<uint8_t> one_by_one = frame(false, reflections);
        EXPECT_GT(width * height - background(one_by_one), width * height / 12) << "the riders show";
        EXPECT_TRUE(frame(true, reflections) == one_by_one) << "reflections " << reflections;
    }
    RiderPaints glass{};
    snprintf(glass.rider_body, sizeof glass.rider_body, "@glass.png");
    bike_art_set_paints(0, glass);
    std::vector<uint8_t> one_by_one = frame(false, true);
    EXPECT_TRUE(frame(true, true) == one_by_one) << "a see-through rider";
    EXPECT_FALSE(message_seen("Can't load"));
}

// Riders that blend nothing are drawn before the ground, so that the ground
// behind them is never shaded, and the frame comes out as with the ground
// first; a see-through rider still waits for the ground to blend over it.
TEST_F(SceneFixture, RidersThatBlendNothingGoBeforeTheGroundWithTheSameFrame) {
    ASSERT_TRUE(write_glass_paint());

    double lowest = 1e9;
    for (int k = 0; k < 3; k++) {
        Rider* r = bike_build(sim, k, "yz250f(2017)", std::to_string(k + 1).c_str(), rider_robot);
        ASSERT_NE(r, nullptr);
        for (dBodyID b : r->body) {
            const dReal* p = dBodyGetPosition(b);
            dBodySetPosition(b, p[0] - 3 * k, p[1], p[2] + 1.5 * k);
            lowest = std::min(lowest, (double)p[1]);
        }
    }
    // A flat red floor clear below the wheels; drawn, it counts the pixels
    // that already held something nearer than the far depth.
    static float floor_height;
    static long covered_before_ground;
    floor_height = (float)lowest - 2;
    g_scene_terrain.paint = nullptr;
    g_scene_terrain.draw = [](const Camera&) {
        std::vector<float> depth(width * height);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        covered_before_ground = 0;
        for (float d : depth) covered_before_ground += d < 1;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        gl_use_program(gl_program_unlit);
        glBindTexture(GL_TEXTURE_2D, gl_white_texture());
        gl_color(1, 0, 0, 1);
        gl_begin(gl_quads);
        gl_vertex3(-500, floor_height, -500);
        gl_vertex3(-500, floor_height, 500);
        gl_vertex3(500, floor_height, 500);
        gl_vertex3(500, floor_height, -500);
        gl_end();
    };
    struct Restore {
        ~Restore() {
            g_scene_terrain = SceneTerrainHooks{};
            scene_riders_before_ground = true;
        }
    } restore;
    const float eye[3] = {14, 4, 3}, towards[3] = {-1, -0.3f, 0};
    auto frame = [&](bool before) {
        scene_riders_before_ground = before;
        render(looking(eye, towards, 60));
        return read_rgb(0, 0, width, height);
    };
    auto red = [](const std::vector<uint8_t>& p) {
        long n = 0;
        for (size_t i = 0; i < p.size(); i += 3) n += p[i] > 200 && p[i + 1] < 40 && p[i + 2] < 40;
        return n;
    };
    std::vector<uint8_t> after = frame(false);
    EXPECT_EQ(covered_before_ground, 0);
    EXPECT_GT(red(after), width * height / 8) << "the floor shows";
    std::vector<uint8_t> before = frame(true);
    EXPECT_GT(covered_before_ground, width * height / 20) << "the riders went before the ground";
    EXPECT_TRUE(before == after);

    RiderPaints glass{};
    snprintf(glass.rider_body, sizeof glass.rider_body, "@glass.png");
    bike_art_set_paints(1, glass);
    after = frame(false);
    before = frame(true);
    EXPECT_EQ(covered_before_ground, 0) << "a see-through rider waits for the ground";
    EXPECT_TRUE(before == after);
    EXPECT_FALSE(message_seen("Can't load"));
}
