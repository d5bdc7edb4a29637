// Sound tables: short recordings of engine cycles laid out over engine speed
// (rows, rpm) and load (columns, 0..1). The synthesizer restarts a cycle of
// the nearest cells on every firing. Tables are loaded once per file name and
// shared by every rider; their sample files are cached for the whole run.
//
// File format (text, whitespace-separated):
//   SOUNDTABLE rows columns
//   row values (rpm) ... column values (load) ...
//   per cell, row by row: remap entries ended by -1, then "cycles sample-file"
// A sample file is raw signed 16-bit little-endian mono at 44100 Hz.
#pragma once

#include <string>
#include <vector>

constexpr int sound_table_max_rows = 64;
constexpr int sound_table_max_columns = 64;
constexpr int sound_table_max_remap = 4096;
// Longest sample file kept (the cycle oscillators use 22.10 fixed point).
constexpr int sound_sample_max_length = (1 << 22) - 1;

struct SoundCell {
    const float* samples;  // shared with the sample-file cache
    int length;            // N
    float cycles;          // K: engine firings the recording spans (1..N)
    int whole_cycles;      // floor(K), what remap entries are reduced by
    std::vector<int> remap;  // recorded cycle to start at, firing by firing
};

struct SoundTable {
    std::string name;
    int rows = 0, columns = 0;
    std::vector<float> row_values;     // rpm
    std::vector<float> column_values;  // load
    std::vector<SoundCell> cells;      // rows × columns, row by row
};

// The built-in tables "default_four_stroke" and "default_two_stroke".
const SoundTable* sound_table_builtin_four_stroke();
const SoundTable* sound_table_builtin_two_stroke();
// The table already loaded (or built in) under exactly NAME, else null.
const SoundTable* sound_table_find(const char* name);
// Finds or loads a table file. On failure the reasons are shown as messages
// and null is returned; nothing is kept of a failed table.
const SoundTable* sound_table_get(const char* name);
const SoundCell& sound_table_cell(const SoundTable* table, int row, int column);
// Frees every table and sample file (shutdown, tests).
void sound_tables_free();
