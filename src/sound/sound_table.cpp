/*
 * Builds, loads and caches engine sound tables and the sample files their cells point into.
 * g_tables owns both: the tables, whose first two entries are the built-in four- and two-stroke
 * tables, and the sample files, whose float data the cells reference by raw pointer.
 * sound_table_get returns a cached table, or parses an '@' file with read_table, which reads each
 * cell through read_cell and each recording through sample_file_get. sound_tables_free drops all
 * of it at once.
 */
#include "sound/sound_table.h"
#include "core/alloc.h"
#include "core/files.h"
#include "core/messages.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {
constexpr int builtin_cycle_samples = 1024;

struct SampleFile {
    std::string name;
    std::vector<float> samples;
};

struct SoundTables {
    std::vector<std::unique_ptr<SoundTable>> tables;  // built-ins first
    // Each SampleFile is held by pointer, so the sample data that cells point into does not move
    // when this vector grows.
    std::vector<std::unique_ptr<SampleFile>> samples;
};
SoundTables g_tables;

// Four-stroke: a decaying burst over the first quarter of the cycle on top of
// a slow ripple; two-stroke: a shorter, lower burst and silence.
std::vector<float> builtin_cycle(bool two_stroke) {
    std::vector<float> out(builtin_cycle_samples);
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < builtin_cycle_samples; j++) {
        // d runs from 0 to 1 across the cycle; below 0.25, sin(8πd) completes one period and
        // sin(16πd) two, while (1 - 4d) fades the burst to zero at the quarter.
        double d = j / 1023.0;
        double v;
        if (two_stroke) {
            v = d < 0.25 ? (1 - 4 * d) * sin(8 * pi * d) : 0;
        } else {
            double e = (fabs(sin(3 * pi * d + 0.5246)) - 0.5) * 0.5;
            v = d < 0.25 ? (1 - 4 * d) * sin(16 * pi * d) + e : e;
        }
        out[j] = (float)v;
    }
    return out;
}

SampleFile* keep_samples(const std::string& name, std::vector<float> samples) {
    g_tables.samples.push_back(std::make_unique<SampleFile>(SampleFile{name, std::move(samples)}));
    return g_tables.samples.back().get();
}

// One row (value 0), two columns: load 0 is the cycle at a quarter amplitude.
void make_builtin(const char* name, bool two_stroke) {
    std::vector<float> full = builtin_cycle(two_stroke), quiet = full;
    for (float& v : quiet) v *= 0.25f;
    const SampleFile* loud_file = keep_samples(std::string(name) + ":1", std::move(full));
    const SampleFile* quiet_file = keep_samples(std::string(name) + ":0", std::move(quiet));
    auto t = std::make_unique<SoundTable>();
    t->name = name;
    t->rows = 1;
    t->columns = 2;
    t->row_values = {0};
    t->column_values = {0, 1};
    // Cells go quiet first, then loud, to match the row-by-row layout that sound_table_cell
    // indexes.
    t->cells.push_back(SoundCell{quiet_file->samples.data(), builtin_cycle_samples, 1, 1, {}});
    t->cells.push_back(SoundCell{loud_file->samples.data(), builtin_cycle_samples, 1, 1, {}});
    g_tables.tables.push_back(std::move(t));
}

void ensure_builtins() {
    // Any table already present means the built-ins were made first, which keeps them at indexes 0
    // and 1 for the two accessors below.
    if (!g_tables.tables.empty()) return;
    make_builtin("default_four_stroke", false);
    make_builtin("default_two_stroke", true);
}

// A sample file from the cache or the file layer; null when it cannot be
// read or holds no samples.
const SampleFile* sample_file_get(const char* name) {
    for (const auto& s : g_tables.samples)
        if (s->name == name) return s.get();
    // Data files name data files: only "@" names reach the file layer.
    if (name[0] != '@') return nullptr;
    int bytes = 0;
    char* raw = file_to_string(name, &bytes);
    if (!raw) return nullptr;
    // Two bytes make one sample, so an odd trailing byte is ignored and anything past
    // sound_sample_max_length is dropped.
    int count = bytes / 2;
    if (count > sound_sample_max_length) count = sound_sample_max_length;
    std::vector<float> samples((size_t)count);
    const unsigned char* p = (const unsigned char*)raw;
    // Little-endian 16-bit to float in [-1, 1): bytes 0x00 0x80 give -32768 and so -1.0.
    for (int i = 0; i < count; i++) samples[i] = (float)(int16_t)(p[2 * i] | (p[2 * i + 1] << 8)) / 32768.0f;
    zr_free(raw);
    // An empty file is not cached, so each later request reads it again and fails again.
    if (count == 0) return nullptr;
    return keep_samples(name, std::move(samples));
}

bool read_float(ZFile* f, float* out) {
    return file_scan(f, " %f", out) == 1 && std::isfinite(*out);
}

enum CellResult { cell_ok, cell_bad_remap, cell_bad_sample, cell_bad_format };

CellResult read_cell(ZFile* f, SoundCell* cell, char* sample_name, int sample_name_size) {
    std::vector<int> remap;
    for (;;) {
        int v;
        if (file_scan(f, " %d", &v) != 1) return cell_bad_remap;
        if (v == -1) break;
        // Entries must be non-negative and at most sound_table_max_remap of them; a lone -1 gives
        // an empty remap.
        if (v < 0 || (int)remap.size() >= sound_table_max_remap) return cell_bad_remap;
        remap.push_back(v);
    }
    float cycles;
    char name[1024];
    if (file_scan(f, " %f %1023s", &cycles, name) != 2 || !std::isfinite(cycles)) return cell_bad_format;
    snprintf(sample_name, (size_t)sample_name_size, "%s", name);
    const SampleFile* sample = sample_file_get(name);
    if (!sample) return cell_bad_sample;
    cell->samples = sample->samples.data();
    cell->length = (int)sample->samples.size();
    // At least one firing per recording and one sample per firing.
    cell->cycles = cycles < 1 ? 1 : cycles > (float)cell->length ? (float)cell->length : cycles;
    cell->whole_cycles = (int)cell->cycles;
    // whole_cycles is at least 1 after the clamp, so the modulo is defined; for example, cycles
    // 2.7 gives whole_cycles 2, and a remap entry of 5 becomes 1.
    for (int& m : remap) m %= cell->whole_cycles;
    cell->remap = std::move(remap);
    return cell_ok;
}

std::unique_ptr<SoundTable> read_table(const char* name) {
    ZFile* f = file_open(name, "r");
    if (!f) {
        show_message("Error reading '%.512s'", name);
        return nullptr;
    }
    auto t = std::make_unique<SoundTable>();
    t->name = name;
    bool ok = file_scan(f, " SOUNDTABLE %d %d", &t->rows, &t->columns) == 2 && t->rows >= 1 &&
              t->rows <= sound_table_max_rows && t->columns >= 1 && t->columns <= sound_table_max_columns;
    if (ok) {
        t->row_values.resize((size_t)t->rows);
        t->column_values.resize((size_t)t->columns);
        for (float& v : t->row_values) ok = ok && read_float(f, &v);
        for (float& v : t->column_values) ok = ok && read_float(f, &v);
    }
    for (int r = 0; ok && r < t->rows; r++) {
        for (int c = 0; ok && c < t->columns; c++) {
            SoundCell cell{};
            char sample_name[1024] = "";
            // A format error only clears ok, which ends both loops and falls through to the
            // generic message below; remap and sample errors name the cell and return at once.
            switch (read_cell(f, &cell, sample_name, sizeof sample_name)) {
            case cell_ok:
                t->cells.push_back(std::move(cell));
                break;
            case cell_bad_remap:
                show_message("(%d, %d) Bad remap entry", r, c);
                file_close(f);
                return nullptr;
            case cell_bad_sample:
                show_message("(%d, %d) Error reading '%.512s'", r, c, sample_name);
                file_close(f);
                return nullptr;
            case cell_bad_format:
                ok = false;
                break;
            }
        }
    }
    file_close(f);
    if (!ok) {
        show_message("Error reading '%.512s'", name);
        return nullptr;
    }
    return t;
}
}  // namespace

const SoundTable* sound_table_builtin_four_stroke() {
    ensure_builtins();
    return g_tables.tables[0].get();
}

const SoundTable* sound_table_builtin_two_stroke() {
    ensure_builtins();
    return g_tables.tables[1].get();
}

const SoundTable* sound_table_find(const char* name) {
    ensure_builtins();
    for (const auto& t : g_tables.tables)
        if (t->name == name) return t.get();
    return nullptr;
}

const SoundTable* sound_table_get(const char* name) {
    if (const SoundTable* t = sound_table_find(name)) return t;
    // A name not already loaded that does not start with '@' cannot come from a file, so it fails
    // here.
    if (name[0] != '@') {
        show_message("Error reading '%.512s'", name);
        return nullptr;
    }
    std::unique_ptr<SoundTable> t = read_table(name);
    // Sample files loaded for earlier cells of a table that then fails stay in the cache.
    if (!t) return nullptr;
    g_tables.tables.push_back(std::move(t));
    return g_tables.tables.back().get();
}

const SoundCell& sound_table_cell(const SoundTable* table, int row, int column) {
    // Row-major: with 2 columns, row 0, column 1 is cells[1]; row and column are not checked
    // against the table's size.
    return table->cells[(size_t)row * table->columns + column];
}

// Replacing the whole struct frees every table and sample file, so every SoundTable and SoundCell
// pointer handed out becomes invalid; the next lookup rebuilds the built-ins.
void sound_tables_free() { g_tables = SoundTables{}; }
