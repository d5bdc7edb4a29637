// Rendering parameters derived at start-up from the settings and the command
// line; the texture, model and terrain renderers read them.
#pragma once

struct RenderParams {
    double ground_detail_scale = 0.125 / 50;  // 0.125 / ground_detail
    int ground_texture_reduction = 1;         // mip levels dropped for ground textures
    int model_texture_reduction = 1;          // ... and for model textures
    int terrain_texture_size = 128;           // 32 << ground_texture_dim
    double lod_scale = 1;                     // model level-of-detail scale
    double lod_bias = 50;                     // model level-of-detail bias
    bool max_detail_given = false;
    double max_detail_distance = 0;           // terrain detail distance D (--max-detail-distance)
    double detail_fade_distance = 0;          // D + 5
    bool fugly = false;                       // no sky box: start from a cleared buffer
    bool print_orientation = false;
};
extern RenderParams g_render_params;
