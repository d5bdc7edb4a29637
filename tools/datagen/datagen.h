// The default data generator: one module per kind of file. Every module is
// deterministic (fixed seeds, no clocks), so two runs give identical bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Writes BYTES to OUT_DIR/RELATIVE (creating directories); exits on failure.
void write_data_file(const std::string& out_dir, const std::string& relative, const Bytes& bytes);
void write_text_file(const std::string& out_dir, const std::string& relative, const std::string& text);
// Appends little-endian values.
void put_u16(Bytes& b, uint16_t v);
void put_u32(Bytes& b, uint32_t v);
void put_f32(Bytes& b, float v);

// Generators (one per kind of file).
void generate_marker(const std::string& out_dir);
void generate_tracks(const std::string& out_dir);
void generate_sounds(const std::string& out_dir);
// Test fixtures, written only when asked for.
void generate_image_fixtures(const std::string& out_dir);
// The tiny track "tinyhill" (b = 4) with the shared start gate art.
void generate_track_fixture(const std::string& out_dir);
void generate_shapes(const std::string& out_dir);
// HUD images, the default sky box, lens-flare sprites and particles.
void generate_textures(const std::string& out_dir);
// The text font and the two race number fonts.
void generate_fonts(const std::string& out_dir);
// Bike parts, rider, helmet, plates and their paints for every catalogue bike.
void generate_bikes(const std::string& out_dir);
// The application icon at the desktop's sizes (installed beside the game,
// not game data).
void generate_icons(const std::string& out_dir);
