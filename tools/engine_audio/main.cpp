// zr_engine_audio: plays an engine through the synthesizer and the capture
// back end, tick by tick, exactly as --record-audio does in the game, and
// writes the raw 8-bit unsigned stereo stream (88320 Hz, 1380 bytes a tick).
//
//   zr_engine_audio --data DIR --class 450f --out FILE.raw
//                   [--trace FILE.csv | --sweep FROM,TO,SECONDS] [--throttle X]
//                   [--texture NAME] [--braap NAME] [--fps N]
//
// A trace is a CSV file with a header line; one row per tick. The columns
// "rpm" and "throttle" drive the engine, "torque" (engine torque) when
// present, otherwise the throttle picks between the description's load ends.
#include "app/files.h"
#include "platform/audio.h"
#include "sound/engine_sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int record_rate = 88320;
constexpr int record_frames = 690;  // one tick of 1/128 s

struct TickInput {
    float rpm, throttle, torque;
    bool has_torque;
};

std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',')
            out.emplace_back();
        else if (c != '\r' && c != '\n' && c != ' ' && c != '"')
            out.back() += c;
    }
    return out;
}

int column(const std::vector<std::string>& header, std::initializer_list<const char*> names) {
    for (const char* n : names)
        for (size_t i = 0; i < header.size(); i++)
            if (header[i] == n) return (int)i;
    return -1;
}

bool read_trace(const char* path, std::vector<TickInput>* out) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char buf[8192];
    if (!fgets(buf, sizeof buf, f)) {
        fclose(f);
        return false;
    }
    std::vector<std::string> header = split_csv(buf);
    int rpm = column(header, {"rpm", "engine_rpm"});
    int throttle = column(header, {"throttle"});
    int torque = column(header, {"torque", "engine_torque"});
    if (rpm < 0) {
        fprintf(stderr, "zr_engine_audio: no rpm column in %s\n", path);
        fclose(f);
        return false;
    }
    while (fgets(buf, sizeof buf, f)) {
        std::vector<std::string> cells = split_csv(buf);
        auto value = [&](int i) {
            if (i < 0 || i >= (int)cells.size()) return 0.0f;
            float v = strtof(cells[i].c_str(), nullptr);
            return std::isfinite(v) ? v : 0.0f;
        };
        out->push_back(TickInput{value(rpm), value(throttle), value(torque), torque >= 0});
    }
    fclose(f);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    const char *data = nullptr, *engine_class = "450f", *out_path = nullptr, *trace = nullptr, *sweep = nullptr;
    const char *texture = nullptr, *braap = nullptr;
    float sweep_throttle = 1;
    int fps = 64;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* k = argv[i];
        const char* v = argv[i + 1];
        if (!strcmp(k, "--data")) data = v;
        else if (!strcmp(k, "--class")) engine_class = v;
        else if (!strcmp(k, "--out")) out_path = v;
        else if (!strcmp(k, "--trace")) trace = v;
        else if (!strcmp(k, "--sweep")) sweep = v;
        else if (!strcmp(k, "--throttle")) sweep_throttle = strtof(v, nullptr);
        else if (!strcmp(k, "--texture")) texture = v;
        else if (!strcmp(k, "--braap")) braap = v;
        else if (!strcmp(k, "--fps")) fps = atoi(v);
        else {
            fprintf(stderr, "zr_engine_audio: unknown option %s\n", k);
            return 2;
        }
    }
    if (!out_path || (!trace && !sweep)) {
        fprintf(stderr, "usage: zr_engine_audio --data DIR --class CLASS --out FILE "
                        "(--trace FILE.csv | --sweep FROM,TO,SECONDS) [--throttle X] [--fps N]\n");
        return 2;
    }
    if (fps < 1) fps = 1;
    if (fps > 128) fps = 128;
    if (data) files_set_search_dirs(nullptr, data);

    std::vector<TickInput> ticks;
    if (trace) {
        if (!read_trace(trace, &ticks)) {
            fprintf(stderr, "zr_engine_audio: can't read trace %s\n", trace);
            return 1;
        }
    } else {
        float from, to, seconds;
        if (sscanf(sweep, "%f,%f,%f", &from, &to, &seconds) != 3 || !(seconds > 0) || seconds > 600) {
            fprintf(stderr, "zr_engine_audio: bad --sweep\n");
            return 2;
        }
        int n = (int)(seconds * 128);
        for (int i = 0; i < n; i++)
            ticks.push_back(TickInput{from + (to - from) * i / (float)n, sweep_throttle, 0, false});
    }

    AudioDevice* device = audio_open_capture(nullptr, record_rate, record_frames);
    FILE* out = fopen(out_path, "wb");
    if (!device || !out) {
        fprintf(stderr, "zr_engine_audio: can't open capture audio or %s\n", out_path);
        return 1;
    }
    EngineSound* engine = engine_sound_create(device, engine_class, texture, braap);
    SoundListener listener;  // riding along: the rider sits at the listener
    sound_set_listener(listener);
    int ticks_per_frame = 128 / fps;
    for (size_t t = 0; t < ticks.size(); t++) {
        const TickInput& k = ticks[t];
        if (t % (size_t)ticks_per_frame == 0) {
            EngineSoundInput in;
            in.silent = false;
            in.viewed = true;
            in.rpm = k.rpm;
            in.throttle = k.throttle;
            in.torque = k.has_torque ? k.torque
                                     : engine->low_torque + k.throttle * (engine->high_torque - engine->low_torque);
            // Master gain 1 × 0.1 × the default volume of 10.
            engine_sound_update(engine, in, 1.0f, listener);
        }
        const uint8_t* fragment = audio_captured_fragment(device);
        fwrite(fragment, 1, (size_t)audio_fragment_bytes(device), out);
    }
    fclose(out);
    engine_sound_destroy(engine);
    audio_close(device);
    sound_tables_free();
    return 0;
}
