// The texture loader on a real context: sizes after resampling, reduction
// and the detail check, the cache, links, info text, wrap modes, companion
// maps, generations, animations and the canvas.
#include "core/asset_hooks.h"
#include "core/files.h"
#include "core/messages.h"
#include "gl_fixture.h"
#include "image/formats.h"
#include "image/png.h"
#include "image_fixture.h"
#include "render/render_params.h"

#include <cstring>

namespace {
using GetTexParameteriv = void(APIENTRYP)(GLenum, GLenum, GLint*);

// Each test gets its own 32x32 core-profile window and two empty directories, with home searched
// ahead of data; SetUp fails the test at once if the context did not load, before any texture
// call.
struct TextureFixture : ::testing::Test {
    GlWindow gl{gl_dialect_core, 32, 32};
    TempDir home, data;
    // Every test starts with reduction 0, generation 0, a memory count of 0 and no messages, so
    // the expected sums and message checks only see what that test itself loads.
    void SetUp() override {
        ASSERT_TRUE(gl.loaded);
        files_set_search_dirs(home.path.c_str(), data.path.c_str());
        g_render_params.model_texture_reduction = 0;
        g_load_generation = 0;
        texture_memory = 0;
        messages_clear();
    }
    // texture_collect(true) drops every texture, including those of generation 0, so no id or
    // cache entry reaches the next test; the reduction goes back to 1 rather than to this
    // fixture's 0.
    void TearDown() override {
        texture_collect(true);
        files_set_search_dirs(nullptr, nullptr);
        g_render_params.model_texture_reduction = 1;
        g_load_generation = 0;
    }
    // Files go into the data directory, and the tests then load them by the same name with a
    // leading "@".
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_file(data / name, std::string(bytes.begin(), bytes.end()));
    }
    // Four bytes per pixel are written as RGBA and anything else as RGB; the texts go into the PNG
    // as text entries, which is how tags such as "[mip_custom]" and "[compress]" reach the loader.
    void put_png(const std::string& name, const Image& im, std::vector<std::string> texts = {}) {
        PngLayout layout;
        layout.width = im.width;
        layout.height = im.height;
        layout.color = im.bytes_per_pixel == 4 ? png_color_rgba : png_color_rgb;
        layout.texts = std::move(texts);
        put(name, png_encode_packed(layout, im.pixels.data()));
    }
    // Size of level 0 as uploaded.
    std::pair<int, int> size_of(unsigned id) {
        // The texture stays bound afterwards; the checks that follow do not depend on the previous
        // binding.
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        return {w, h};
    }
    bool message_shown(const std::string& text) {
        // message_recent(i) returns null past the last message, which ends the scan; a clear list
        // gives false at once.
        for (int i = 0; message_recent(i); i++)
            if (text == message_recent(i)) return true;
        return false;
    }
};

// 4x upscale (each texel a 4x4 block) of a 256x256 picture whose columns
// alternate by 10: levels 0 and 1 carry no detail of their own.
Image upscaled_picture() {
    // Only the red channel alternates (120, 130) from column to column; green and blue are
    // constant.
    Image base;
    base.width = base.height = 256;
    base.bytes_per_pixel = 3;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) base.pixels.insert(base.pixels.end(), {(uint8_t)(x % 2 ? 130 : 120), 60, 200});
    Image big;
    big.width = big.height = 1024;
    big.bytes_per_pixel = 3;
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++) {
            // Every 4x4 block of the big picture copies one base texel: for x = 5, y = 9 the
            // source is base texel (1, 2), at byte ((2 * 256) + 1) * 3 = 1539.
            const uint8_t* p = &base.pixels[((size_t)(y / 4) * 256 + x / 4) * 3];
            big.pixels.insert(big.pixels.end(), p, p + 3);
        }
    return big;
}
}  // namespace

TEST_F(TextureFixture, SizesFollowResamplingReductionAndDetail) {
    // 300x200 is not a power of two and is resampled down on each side, to 256 and 128, rather
    // than up to 512x256.
    put_png("wide.png", noise_image(300, 200, 3, 1));
    unsigned id = texture_load("@wide.png");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(size_of(id), std::make_pair(256, 128));
    EXPECT_TRUE(message_shown("Warning: Non power of 2 texture '@wide.png'"));

    put("noise.ppm", ppm_encode(noise_image(512, 512, 3, 2)));
    struct Case {
        const char* name;
        int reduction;
        int size;
    };
    // Reduction 2 halves the 512 picture twice, to 128; the same file named with a leading "!"
    // keeps its full 512 despite the reduction.
    const Case cases[] = {{"@noise.ppm", 2, 128}, {"!@noise.ppm", 2, 512}};
    for (const Case& c : cases) {
        texture_collect(true);
        g_render_params.model_texture_reduction = c.reduction;
        unsigned t = texture_load(c.name);
        ASSERT_NE(t, 0u) << c.name;
        EXPECT_EQ(size_of(t).first, c.size) << c.name << " R=" << c.reduction;
    }
    texture_collect(true);
    // Reduction 5 still gives 128, because halving stops once a side would drop below 128; at
    // 16x16 the picture is already under that limit, so even reduction 10 leaves it as it is.
    g_render_params.model_texture_reduction = 5;
    EXPECT_EQ(size_of(texture_load("@noise.ppm")).first, 128);
    put("small.j6", j_encode(noise_image(16, 16, 3, 3)));
    g_render_params.model_texture_reduction = 10;
    EXPECT_EQ(size_of(texture_load("@small.j6")), std::make_pair(16, 16));

    // With no reduction asked for, the detail check alone drops the 1024 and 512 levels, which
    // only repeat their neighbours, and the texture starts at 256.
    g_render_params.model_texture_reduction = 0;
    put("upscaled.ppm", ppm_encode(upscaled_picture()));
    messages_clear();
    unsigned up = texture_load("@upscaled.ppm");
    EXPECT_EQ(size_of(up), std::make_pair(256, 256));
    EXPECT_TRUE(message_shown("@upscaled.ppm reduced to 256x256 (originally 1024x1024)"));
    // The total charges one mip chain for each upload in this test, in the order upscaled, small,
    // reduction 5, wide, "!", reduction 2. It includes textures dropped by texture_collect(true),
    // so collecting does not take their charge back.
    EXPECT_EQ(texture_memory, (int64_t)mip_chain_size(256, 256, 3) + (int64_t)mip_chain_size(16, 16, 3) +
                                  (int64_t)mip_chain_size(128, 128, 3) + (int64_t)mip_chain_size(256, 128, 3) +
                                  (int64_t)mip_chain_size(512, 512, 3) + (int64_t)mip_chain_size(128, 128, 3));
}

// A reduced texture starts at the chosen level of its chain: its level 0
// holds that level's texels, its level 1 the next level's. A 512 x 512
// custom chain with one colour per level shows which level went where
// (reductions stop once a side would drop below 128).
TEST_F(TextureFixture, ReducedTexturesUploadTheTexelsOfTheirChosenLevel) {
    // Each chain level gets its own colour: level 0 is (20, 230, 60), level 1 is (43, 211, 71) and
    // level 2 is (66, 192, 82).
    auto colour = [](int level) {
        return std::vector<uint8_t>{(uint8_t)(20 + 23 * level), (uint8_t)(230 - 19 * level), (uint8_t)(60 + 11 * level)};
    };
    // The packed layout: level 0 on top, level 1 below it at the left
    // edge, and levels 2.. stacked below each other right of level 1.
    Image packed = solid_image(512, 768, colour(0));
    for (int y = 512; y < 768; y++)
        for (int x = 0; x < 512; x++) {
            int level = 1;
            if (x >= 256) {
                // The walk moves down past each smaller level while y lies below it. For y = 650,
                // level 2 covers rows 512 to 639, so top becomes 640; level 3 covers rows 640 to
                // 703, so 650 stops there at level 3.
                int top = 512;
                for (level = 2; level < 9 && y >= top + (512 >> level); level++) top += 512 >> level;
            }
            std::vector<uint8_t> c = colour(level);
            memcpy(&packed.pixels[((size_t)y * 512 + x) * 3], c.data(), 3);
        }
    put_png("levels.png", packed, {"[mip_custom]"});
    struct Case {
        int reduction;
        int first_level;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reduction " << c.reduction);
        texture_collect(true);
        g_render_params.model_texture_reduction = c.reduction;
        unsigned id = texture_load("@levels.png");
        ASSERT_NE(id, 0u);
        int side = 512 >> c.first_level;
        ASSERT_EQ(size_of(id), std::make_pair(side, side));
        for (int k = 0; k < 2; k++) {
            std::vector<uint8_t> texels = read_texture_level(id, k, side >> k, side >> k);
            std::vector<uint8_t> want = colour(c.first_level + k);
            size_t wrong = 0;
            // Each byte is compared with the same channel of the wanted colour (i % 3); wrong
            // counts every differing byte.
            for (size_t i = 0; i < texels.size(); i++) wrong += texels[i] != want[i % 3];
            EXPECT_EQ(wrong, 0u) << "texture level " << k << " should hold chain level " << c.first_level + k
                                 << "; its first texel is " << (int)texels[0] << "," << (int)texels[1] << ","
                                 << (int)texels[2];
        }
    }
    // 768 is exactly 3/2 of 512, so the custom layout is accepted without the height warning.
    EXPECT_FALSE(message_shown("Warning: Invalid height for custom MIP map in '@levels.png'"));
}

TEST_F(TextureFixture, CacheLinksInfoAndWrapModes) {
    put_png("Wheel-repeat.png", noise_image(8, 8, 4, 4), {"[compress]"});
    // The .info file beside the picture is appended to the PNG's own text, giving the joined
    // string checked below.
    write_file(data / "Wheel-repeat.png.info", "[numberbackground:1,0,0]");
    unsigned id = texture_load("@Wheel-repeat.png");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(texture_load("@Wheel-repeat.png"), id);
    EXPECT_STREQ(texture_info(id), "[compress][numberbackground:1,0,0]");
    EXPECT_STREQ(texture_name(id), "@Wheel-repeat.png");
    messages_clear();
    // A name that differs only in case still returns the cached id, and the warning is the latest
    // message.
    EXPECT_EQ(texture_load("@wheel-REPEAT.png"), id);
    EXPECT_STREQ(message_recent(0), "Warning: case mismatch on '@wheel-REPEAT.png'");

    write_file(data / "a.png", "LINK @b.png\n");
    // Spaces and line breaks around a link target are trimmed. The chain a to b to Wheel-repeat
    // lands on the cached texture, and since the count stays 1, links add no entries of their own.
    write_file(data / "b.png", "LINK\n  @Wheel-repeat.png  \n");
    EXPECT_EQ(texture_load("@a.png"), id);
    EXPECT_EQ(texture_load("@a.png"), id);
    EXPECT_EQ(texture_count(), 1);
    write_file(data / "c1.png", "LINK @c2.png");
    write_file(data / "c2.png", "LINK @c1.png");
    // Two files that link to each other give no texture instead of looping.
    EXPECT_EQ(texture_load("@c1.png"), 0u);

    auto get_parameter = gl.extra<GetTexParameteriv>("glGetTexParameteriv");
    // The wrap mode follows the name's suffix before the extension: "-hrepeat" repeats S only,
    // "-vrepeat" repeats T only, "-repeat" repeats both, and no suffix clamps both.
    const std::pair<const char*, std::pair<GLint, GLint>> wraps[] = {
        {"plain.png", {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}},
        {"fence-hrepeat.png", {GL_REPEAT, GL_CLAMP_TO_EDGE}},
        {"pole-vrepeat.png", {GL_CLAMP_TO_EDGE, GL_REPEAT}},
        {"grass-repeat.png", {GL_REPEAT, GL_REPEAT}}};
    for (auto& w : wraps) {
        put_png(w.first, noise_image(4, 4, 3, 5));
        unsigned t = texture_load((std::string("@") + w.first).c_str());
        ASSERT_NE(t, 0u);
        GLint s = 0, tt = 0;
        glBindTexture(GL_TEXTURE_2D, t);
        get_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        get_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &tt);
        EXPECT_EQ(s, w.second.first) << w.first;
        EXPECT_EQ(tt, w.second.second) << w.first;
    }
    EXPECT_EQ(texture_load("@missing.png"), 0u);
}

TEST_F(TextureFixture, CustomMipChainsAreTakenAsGiven) {
    // 64 wide, 96 high: level 0 on top, the smaller levels packed below.
    Image packed = solid_image(64, 96, {0, 0, 0});
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) packed.pixels[((size_t)y * 64 + x) * 3] = (uint8_t)(x * 4);
    put_png("gate.png", packed, {"[mip_custom]"});
    messages_clear();
    unsigned id = texture_load("@gate.png");
    EXPECT_EQ(size_of(id), std::make_pair(64, 64));
    // A valid custom chain produces no message at all, not even a warning.
    EXPECT_EQ(message_recent(0), nullptr);
    // A height that is not 3/2 of the width's level 0 is reported and the
    // image is used as it is.
    put_png("bad-gate.png", solid_image(64, 95, {1, 2, 3}), {"[mip_custom]"});
    unsigned bad = texture_load("@bad-gate.png");
    EXPECT_NE(bad, 0u);
    EXPECT_TRUE(message_shown("Warning: Invalid height for custom MIP map in '@bad-gate.png'"));
}

TEST_F(TextureFixture, BadFilesGiveNoTextureAndAMessage) {
    const std::pair<const char*, std::string> files[] = {
        {"short.j6", "J6 4 4\n\x01\x02"},
        {"huge.ppm", "P6 20000 20000 255\n"},
        {"zero.ppm", "P6 4 4 0\n"},
        {"junk.png", "this is no picture"},
        {"bad.seq", "ANIM1 1 1 0 0\n0\n"},
        {"empty.png", "LINK   \n"},
    };
    for (auto& f : files) {
        write_file(data / f.first, f.second);
        messages_clear();
        EXPECT_EQ(texture_load((std::string("@") + f.first).c_str()), 0u) << f.first;
        ASSERT_NE(message_recent(0), nullptr) << f.first;
        // rfind with a start position of 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(std::string(message_recent(0)).rfind(std::string("Can't read texture \"@") + f.first, 0), 0u)
            << message_recent(0);
    }
    // No failed load may leave an entry behind.
    EXPECT_EQ(texture_count(), 0);
}

TEST_F(TextureFixture, CompanionMapsAndVariants) {
    for (const char* name : {"bike.png", "bike_norm.png", "frame_spec.png", "mud-repeat.png", "mud_norm-repeat.png",
                             "bike-red.png"})
        put_png(name, noise_image(4, 4, 3, 6));
    // Both outputs start at 1 so that the checks prove they are written, including the 0 for a
    // missing map.
    unsigned normal = 1, specular = 1;
    // The normal map puts "_norm" into the texture's name, while the specular map puts "_spec"
    // into the model's name; for "mud-repeat" the "_norm" goes before the "-repeat" suffix.
    texture_companion_maps("@bike.png", "@frame.jm", &normal, &specular);
    EXPECT_STREQ(texture_name(normal), "@bike_norm.png");
    EXPECT_STREQ(texture_name(specular), "@frame_spec.png");
    texture_companion_maps("@mud-repeat.png", "@ground.jm", &normal, &specular);
    EXPECT_STREQ(texture_name(normal), "@mud_norm-repeat.png");
    EXPECT_EQ(specular, 0u);
    // The hook the model loader calls is the same function.
    texture_init();
    unsigned hooked = 0;
    g_asset_hooks.texture_companion_maps("@bike.png", "@x.jm", &hooked, nullptr);
    EXPECT_STREQ(texture_name(hooked), "@bike_norm.png");
    EXPECT_EQ(g_asset_hooks.texture_memory(), (unsigned long)texture_memory);
    g_asset_hooks = AssetHooks{};

    // The variant swaps the given ending for the new one. It gives 0 when the name does not end
    // with the old ending or when the variant file does not exist.
    EXPECT_STREQ(texture_name(texture_load_variant("@bike.png", ".png", "-red.png")), "@bike-red.png");
    EXPECT_EQ(texture_load_variant("@bike.png", ".ppm", "-red.png"), 0u);
    EXPECT_EQ(texture_load_variant("@bike.png", ".png", "-blue.png"), 0u);
}

TEST_F(TextureFixture, GenerationsDecideWhatIsCollected) {
    for (const char* name : {"t0.png", "t1.png", "t2.png", "t3.png"}) put_png(name, noise_image(8, 8, 3, 7));
    const int64_t each = (int64_t)mip_chain_size(8, 8, 3);
    // t0 is loaded in generation 0, is never charged again, and only texture_collect(true) drops
    // it.
    unsigned t0 = texture_load("@t0.png");  // before any track: kept for good
    g_load_generation = 1;
    unsigned t1 = texture_load("@t1.png");
    unsigned t2 = texture_load("@t2.png");
    // The next track: memory counts again from 0, and a texture kept from
    // the last track is charged again when requested.
    g_load_generation = 2;
    texture_memory = 0;
    // A texture from the previous generation is charged once when it is first requested in the new
    // one, and not again on repeated requests; the new t3 adds one more chain, and t0 adds
    // nothing.
    EXPECT_EQ(texture_load("@t2.png"), t2);
    EXPECT_EQ(texture_memory, each);
    EXPECT_EQ(texture_load("@t2.png"), t2);
    EXPECT_EQ(texture_memory, each);
    unsigned t3 = texture_load("@t3.png");
    EXPECT_EQ(texture_load("@t0.png"), t0);
    EXPECT_EQ(texture_memory, 2 * each);
    // Collecting without force drops only t1, the one texture not requested in generation 2.
    texture_collect(false);
    EXPECT_EQ(texture_name(t1), nullptr);
    EXPECT_NE(texture_name(t0), nullptr);
    EXPECT_NE(texture_name(t2), nullptr);
    EXPECT_NE(texture_name(t3), nullptr);
    EXPECT_EQ(texture_count(), 3);
    texture_collect(true);
    EXPECT_EQ(texture_count(), 0);
}

TEST_F(TextureFixture, AnimationsStepThroughTheirSequenceAndCanvas) {
    std::vector<uint8_t> frames;
    for (int i = 0; i < 3; i++) {
        std::vector<uint8_t> j = j_encode(solid_image(8, 8, {(uint8_t)(i * 100), 0, 0, 255}));
        frames.insert(frames.end(), j.begin(), j.end());
    }
    std::string head = "ANIM1 4 3 2 0\n2 0 1 0\n";
    std::vector<uint8_t> file(head.begin(), head.end());
    file.insert(file.end(), frames.begin(), frames.end());
    put("flag.seq", file);
    unsigned id = texture_load("@flag.seq");
    ASSERT_NE(id, 0u);
    // The file's order starts on frame 2. Updates at times 2, 5 and 6 step through frames 0, 1 and
    // 0, and the last frame holds from then on.
    EXPECT_EQ(texture_anim_frame(id), 2);
    const std::pair<int, int> steps[] = {{0, 2}, {2, 0}, {5, 1}, {6, 0}, {1000, 0}};  // no loop: stays at the end
    for (auto& s : steps) {
        texture_anim_update(s.first);
        EXPECT_EQ(texture_anim_frame(id), s.second) << s.first;
    }
    // Starting again at 1000 restarts the order, so 1001 shows its first frame, 2; once stopped,
    // the frame no longer changes.
    texture_anim_start(id, 1000);
    texture_anim_update(1001);
    EXPECT_EQ(texture_anim_frame(id), 2);
    texture_anim_stop(id);
    texture_anim_update(1004);
    EXPECT_EQ(texture_anim_frame(id), 2);

    // The canvas refuses blits and uploads until it has been cleared; frame 3 does not exist among
    // the three frames.
    EXPECT_EQ(texture_anim_canvas_blit(id, 0, 0, 0, 0, 0, 1, 1), 0);  // nothing cleared yet
    EXPECT_EQ(texture_anim_canvas_upload(id), 0);
    EXPECT_EQ(texture_anim_canvas_clear(id), 1);
    EXPECT_EQ(texture_anim_canvas_blit(id, 1, 0, 0, 0.5f, 0.5f, 1, 1), 1);
    EXPECT_EQ(texture_anim_canvas_blit(id, 3, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(texture_anim_canvas_blit(id, 1, 0, 0, 1, 0, 1, 1), 0);
    EXPECT_EQ(texture_anim_canvas_upload(id), 1);
    put_png("still.png", noise_image(4, 4, 3, 8));
    unsigned still = texture_load("@still.png");
    // Only an animation has a canvas, so clearing a still texture or an unknown id gives 0.
    EXPECT_EQ(texture_anim_canvas_clear(still), 0);
    EXPECT_EQ(texture_anim_canvas_clear(12345), 0);
    texture_delete(id);
    // After deletion the id is unknown, and the frame query gives -1.
    EXPECT_EQ(texture_anim_frame(id), -1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TextureFixture, TexturesFromMemory) {
    Image chain = noise_image(64, 32, 4, 9);
    // The chain is built in place after level 0, and both create calls take the 64x32 size of its
    // first level.
    mip_chain_build(&chain, false);
    unsigned id = texture_create(chain.pixels.data(), 64, 32, 4);
    EXPECT_EQ(size_of(id), std::make_pair(64, 32));
    unsigned single = texture_create_single(chain.pixels.data(), 64, 32, 4);
    EXPECT_EQ(size_of(single), std::make_pair(64, 32));
    // A zero width and a depth of 2 bytes per pixel are both refused with 0.
    EXPECT_EQ(texture_create(chain.pixels.data(), 0, 32, 4), 0u);
    EXPECT_EQ(texture_create(chain.pixels.data(), 64, 32, 2), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Opaque textures are those whose every texel has full alpha: a picture
// without an alpha channel, or with alpha 255 throughout.
TEST_F(TextureFixture, OpaqueTexturesAreThoseWithFullAlphaEverywhere) {
    Image rgb = noise_image(16, 16, 3, 1), full = noise_image(16, 16, 4, 2);
    for (size_t i = 3; i < full.pixels.size(); i += 4) full.pixels[i] = 255;
    Image one_clear = full;
    // Byte 4 * 37 + 3 is the alpha of texel 37 (row 2, column 5 of the 16-wide picture); one value
    // of 254 is enough to make the texture not opaque.
    one_clear.pixels[4 * 37 + 3] = 254;  // a single texel not quite opaque
    put_png("rgb.png", rgb);
    put_png("full.png", full);
    put_png("one_clear.png", one_clear);
    const struct {
        const char* name;
        bool opaque;
    } files[] = {{"@rgb.png", true}, {"@full.png", true}, {"@one_clear.png", false}};
    for (const auto& f : files) {
        unsigned id = texture_load(f.name);
        ASSERT_NE(id, 0u) << f.name;
        EXPECT_EQ(texture_opaque(id), f.opaque) << f.name;
    }
    unsigned from_memory = texture_create_single(one_clear.pixels.data(), 16, 16, 4);
    unsigned from_rgb = texture_create_single(rgb.pixels.data(), 16, 16, 3);
    EXPECT_FALSE(texture_opaque(from_memory));
    EXPECT_TRUE(texture_opaque(from_rgb));
    // Id 0 and ids that were never created report not opaque.
    EXPECT_FALSE(texture_opaque(0));
    EXPECT_FALSE(texture_opaque(from_rgb + 1000)) << "an unknown id";
}
