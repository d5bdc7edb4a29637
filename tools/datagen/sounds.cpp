// Engine sounds: a ".braap" description per engine class and its sound table
// of synthesized cycle recordings (raw signed 16-bit at 44100 Hz).
//
// Each cell of a table holds a few consecutive engine cycles recorded at the
// row's rpm and the column's load. A four-stroke cycle is a heavy exhaust
// blowdown that rings the header and thumps the body, then a quiet valve
// train and intake; a two-stroke cycle is a sharp port opening that sets the
// expansion chamber singing for most of the cycle, with a rasp of scavenging
// noise. Off the throttle the four-stroke pops now and then and the
// two-stroke misfires and pings.
#include "datagen.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr double rate = 44100;
constexpr double pi = 3.14159265358979323846;

struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double uniform() { return (next() >> 8) * (1.0 / 16777216.0); }  // 0..1
    double signed_unit() { return uniform() * 2 - 1; }
};

struct EngineVoice {
    const char* engine_class;
    bool two_stroke;
    double pulses_per_revolution;
    std::vector<double> rows;  // rpm
    int cycles;                // firings per recording
    double pulse_rise, pulse_decay;  // seconds
    double ring_hz, ring_decay;      // header ring (4T) / chamber tone (2T)
    double body_hz, body_decay;      // four-stroke thump
    double bark_hz;                  // four-stroke exhaust bark
    double noise;                    // scavenging / turbulence noise
    double noise_cutoff_hz;
    std::string description;         // the .braap statements beside the table
};

// A sharp rise and exponential fall, peak 1 (t in seconds from its start).
double pulse(double t, double rise, double decay) {
    if (t < 0) return 0;
    double peak_t = rise * decay / (decay - rise) * log(decay / rise);
    double peak = exp(-peak_t / decay) - exp(-peak_t / rise);
    return (exp(-t / decay) - exp(-t / rise)) / peak;
}

// One cycle of a four-stroke at LOAD (0 closed, 1 open), LENGTH samples.
void four_stroke_cycle(const EngineVoice& v, double load, Random& rng, int length, std::vector<double>& out) {
    double strength = load > 0.5 ? 1.0 + 0.12 * rng.signed_unit() : 0.35 + 0.05 * rng.signed_unit();
    double jitter = rng.uniform() * 0.0003;
    double ring_phase = rng.signed_unit() * 0.3;
    double lowpass = 0, noise_state = 0;
    double a = 1 - exp(-2 * pi * v.noise_cutoff_hz / rate);
    // Off the throttle a cycle sometimes afterfires: a crack late in the stroke.
    bool pop = load < 0.5 && rng.uniform() < 0.35;
    double pop_at = (0.15 + 0.4 * rng.uniform()) * length / rate;
    double valve_at = 0.55 * length / rate, intake_at = 0.5 * length / rate;
    for (int i = 0; i < length; i++) {
        double t = i / rate - jitter;
        double blow = pulse(t, v.pulse_rise, v.pulse_decay);
        double ring = t > 0 ? sin(2 * pi * v.ring_hz * t + ring_phase) * exp(-t / v.ring_decay) : 0;
        double body = t > 0 ? sin(2 * pi * v.body_hz * t) * exp(-t / v.body_decay) : 0;
        double bark = t > 0 ? sin(2 * pi * v.bark_hz * t + ring_phase) * exp(-t / 0.0018) : 0;
        noise_state = rng.signed_unit();
        lowpass += a * (noise_state - lowpass);
        double hiss = lowpass * (t > 0 ? exp(-t / 0.0025) : 0);
        double x = strength * (0.9 * blow + 0.6 * ring + 0.55 * body + 0.3 * bark + v.noise * hiss);
        // The engine's own clatter never quite stops between firings.
        x += 0.08 * lowpass;
        double tv = i / rate - valve_at;
        if (tv > 0) x += 0.05 * (noise_state - lowpass) * exp(-tv / 0.00025);
        double ti = i / rate - intake_at;
        if (ti > 0) x += 0.1 * strength * sin(2 * pi * 120 * ti) * exp(-ti / 0.004);
        if (pop) {
            double tp = i / rate - pop_at;
            if (tp > 0) x += 0.45 * (0.6 * pulse(tp, 0.00008, 0.0006) + 0.5 * noise_state * exp(-tp / 0.0012));
        }
        out.push_back(x);
    }
}

// One cycle of a two-stroke; MISFIRE leaves only a weak puff and the ping.
void two_stroke_cycle(const EngineVoice& v, double load, bool misfire, Random& rng, int length,
                      std::vector<double>& out) {
    double strength = load > 0.5 ? 1.0 + 0.1 * rng.signed_unit() : 0.4 + 0.05 * rng.signed_unit();
    if (misfire) strength *= 0.15;
    double jitter = rng.uniform() * 0.0002;
    double phases[5];
    for (double& p : phases) p = rng.signed_unit() * 0.5;
    double cycle_seconds = length / rate;
    double tone_decay = 0.35 * cycle_seconds;
    double band_low = 0, band_high = 0;
    double a_low = 1 - exp(-2 * pi * v.noise_cutoff_hz / rate);
    double a_high = 1 - exp(-2 * pi * (v.noise_cutoff_hz * 0.3) / rate);
    for (int i = 0; i < length; i++) {
        double t = i / rate - jitter;
        double port = pulse(t, v.pulse_rise, v.pulse_decay);
        double tone = 0;
        if (t > 0)
            for (int h = 1; h <= 5; h++) tone += sin(2 * pi * h * v.ring_hz * t + phases[h - 1]) / h;
        tone *= t > 0 ? exp(-t / tone_decay) : 0;
        double returning = -0.4 * pulse(t - 0.4 * cycle_seconds, v.pulse_rise, v.pulse_decay);
        double n = rng.signed_unit();
        band_low += a_low * (n - band_low);
        band_high += a_high * (band_low - band_high);
        double rasp = (band_low - band_high) * (t > 0 ? exp(-t / (0.3 * cycle_seconds)) : 0);
        double x = strength * (0.9 * port + 0.5 * tone + returning + v.noise * rasp);
        x += 0.06 * band_low;  // crank and piston noise under everything
        // The cylinder's fins ring when the throttle is shut.
        if (load < 0.5 && t > 0) x += 0.08 * sin(2 * pi * 2800 * t) * exp(-t / 0.008);
        out.push_back(x);
    }
}

std::vector<double> cell_samples(const EngineVoice& v, double rpm, double load, Random& rng) {
    int length = (int)lround(rate * 60 / (v.pulses_per_revolution * rpm));
    std::vector<double> out;
    for (int c = 0; c < v.cycles; c++) {
        if (v.two_stroke) {
            // Shut off, a two-stroke fires every other stroke or so.
            bool misfire = load < 0.5 && (c % 3 == 1);
            two_stroke_cycle(v, load, misfire, rng, length, out);
        } else {
            four_stroke_cycle(v, load, rng, length, out);
        }
    }
    return out;
}

Bytes to_s16(const std::vector<double>& samples, double scale) {
    Bytes b;
    for (double s : samples) {
        long v = lround(s * scale * 32767);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        put_u16(b, (uint16_t)(int16_t)v);
    }
    return b;
}

void generate_voice(const std::string& out_dir, const EngineVoice& v, uint32_t seed) {
    Random rng{seed};
    const double loads[2] = {0, 1};
    std::vector<std::vector<double>> cells;
    double peak = 0;
    for (double rpm : v.rows)
        for (double load : loads) {
            cells.push_back(cell_samples(v, rpm, load, rng));
            // A microphone by the pipe hears the sharp blowdown squashed
            // and the quiet rest of the cycle lifted.
            for (double& s : cells.back()) s = copysign(pow(fabs(s), 0.6), s);
            for (double s : cells.back()) peak = fmax(peak, fabs(s));
        }
    // One scale for the whole table keeps load 0 quieter than load 1.
    double scale = 0.6 / peak;
    std::string table = "SOUNDTABLE " + std::to_string(v.rows.size()) + " 2\n";
    for (double rpm : v.rows) table += std::to_string((int)rpm) + " ";
    table += "\n0 1\n";
    size_t k = 0;
    for (size_t r = 0; r < v.rows.size(); r++) {
        for (int c = 0; c < 2; c++, k++) {
            char name[96];
            snprintf(name, sizeof name, "sounds/%s_%d_load%d.raw", v.engine_class, (int)v.rows[r], c);
            write_data_file(out_dir, name, to_s16(cells[k], scale));
            // A shuffled order of the recorded cycles so the repeat is long.
            std::string remap;
            for (int i = 0; i < 3 * v.cycles; i++) remap += std::to_string(rng.next() % (uint32_t)v.cycles) + " ";
            table += remap + "-1 " + std::to_string(v.cycles) + " @" + name + "\n";
        }
    }
    std::string table_name = std::string("sounds/") + v.engine_class + ".tbl";
    write_text_file(out_dir, table_name, table);
    write_text_file(out_dir, std::string("default") + v.engine_class + ".braap",
                    "# Engine sound for the " + std::string(v.engine_class) + " class\n" + v.description +
                        "soundtable @" + table_name + "\n");
}
}  // namespace

void generate_sounds(const std::string& out_dir) {
    const std::vector<double> four_rows = {1500, 4000, 7000, 10000, 13000};
    const std::vector<double> two_rows = {2000, 5000, 8000, 11000, 14000};
    const EngineVoice voices[] = {
        {"450f", false, 0.5, four_rows, 4, 0.0002, 0.0016, 150, 0.007, 68, 0.014, 850, 0.6, 2800,
         "pipe 4.6 0.9 -0.6 0 15\nlowtorque -3\nhightorque 12\nminrpm 1100\nbias 0 35 -20 10 -30 5\n"},
        {"250f", false, 0.5, four_rows, 4, 0.00015, 0.0011, 205, 0.005, 92, 0.010, 1150, 0.6, 3500,
         "pipe 3.9 0.8 -0.6 0 15\nlowtorque -2.5\nhightorque 8\nminrpm 1300\nbias 0 30 -20 10 -25 5\n"},
        {"250", true, 1, two_rows, 6, 0.0001, 0.0007, 310, 0, 0, 0, 0, 0.45, 2600,
         "pipe 1.75 0.3 -0.55 0 15\nlowtorque -3.5\nhightorque 10\nminrpm 1200\nbias 0 -15 25 -10\n"},
        {"125", true, 1, two_rows, 6, 0.00008, 0.0005, 430, 0, 0, 0, 0, 0.5, 3200,
         "pipe 1.4 0.25 -0.55 0 15\nlowtorque -3.5\nhightorque 6\nminrpm 1400\nbias 0 -15 25 -10\n"},
        {"50", true, 1, two_rows, 6, 0.00006, 0.0004, 640, 0, 0, 0, 0, 0.55, 4000,
         "pipe 1.0 0.2 -0.5 0 15\nlowtorque -3.5\nhightorque 1.5\nminrpm 1600\nbias 0 -10 20 -10\n"},
    };
    uint32_t seed = 0x5eed0001;
    for (const EngineVoice& v : voices) generate_voice(out_dir, v, seed++);
}
