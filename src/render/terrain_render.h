// Drawing the ground: the level-of-detail mesh (terrain_lod) textured by
// textures this module paints itself (terrain_pyramid) from the ground
// tiles and the decals, through a framebuffer object: colour, normal and
// specular per texture, combined by the terrain program. Everything here is
// created when the terrain loads (through the terrain's renderer hooks) and
// released by terrain_free.
#pragma once

struct Terrain;
struct Lighting;
struct Camera;
struct TerrainPyramid;

// Installs the terrain renderer hooks (needs the GL layer and the texture
// layer). Terrains loaded before stay undrawn.
void terrain_render_install();

struct TerrainFrameStats {
    int nodes = 0, triangles = 0;
    int draws = 0;     // ground draw calls this frame
    int painted = 0;   // textures painted this frame (colour, normal and specular count once)
    bool settled = false;  // every texture the ground uses is painted and current
};

// The frame's texture painting for CAMERA (before anything of the frame is
// drawn): recentres the pyramid on the camera's cell and paints what is due.
// Keeps the viewport, matrices and program as they were.
void terrain_render_paint(Terrain* terrain, const Camera& camera);
// Draws the mesh from CAMERA with the projection already set: continues the
// mesh error update within the per-frame budget, refines and draws with depth
// test LEQUAL. Leaves the unlit program current, the modelview at the
// camera and units 2, 1, 0 unbound.
void terrain_render_mesh(Terrain* terrain, const Lighting* lighting, const Camera& camera);
// Both, as one frame of the ground.
void terrain_render_draw(Terrain* terrain, const Lighting* lighting, const Camera& camera);
// The figures of the last frame (painting and mesh).
const TerrainFrameStats& terrain_render_stats();

// Main-loop reshading: refreshes one dirty low-detail block every
// THRESHOLD + 1 calls (THRESHOLD = 2^reshade_delay - 1, 0 in the editor).
void terrain_render_reshade(Terrain* terrain, int threshold);
// The ground's heights changed in the vertex rectangle (erosion, scripts,
// the editor): its low-detail blocks become dirty. The caller bumps the
// terrain's change_count after its batch of writes.
void terrain_render_heights_changed(Terrain* terrain, int col0, int row0, int col1, int row1);
// The look of the ground changed in the cell rectangle (decals, painting):
// the textures over it are repainted, oldest change first.
void terrain_render_ground_changed(Terrain* terrain, int col0, int row0, int col1, int row1);
// Leaves the decals out of the ground's look (console "toggledecals";
// changing it needs a whole terrain_render_ground_changed to show).
extern bool terrain_hide_decals;
// Passes over quadtree nodes that lie wholly outside the view volume before
// working out their triangles (the picture is the same either way; off only
// to compare).
extern bool terrain_cull_nodes;
// Debug display figures: "Reshades pending - %d", "Terrain texture age - %d".
int terrain_render_reshades_pending(const Terrain* terrain);
int terrain_render_texture_age(const Terrain* terrain);

// Inspection for tests and the debug display: the records of the painted
// textures; the GL texture of pyramid slot (LEVEL 0..5, SLOT) or of a block
// (LEVEL -1, SLOT = block index) for MAP 0 colour, 1 normal, 2 specular;
// the low-detail texture of block K. Null / 0 when there is none.
const TerrainPyramid* terrain_render_pyramid(const Terrain* terrain);
unsigned terrain_render_texture(const Terrain* terrain, int level, int slot, int map);
unsigned terrain_render_low_texture(const Terrain* terrain, int k);
