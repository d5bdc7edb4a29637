// The settings readers on any bytes. The first byte picks the reader: the
// configuration (config_read_from, with the rider profile's setup keys),
// a bike setup file (setup_read_file) or a ride script
// (ride_script_parse); the rest is the file. Every number setting ends
// finite and inside its range, every choice names one of its texts, every
// text fits its record, and a configuration the game has written (twice:
// see below) reads back as the same configuration; every script line names
// a control and holds a finite value.
#include "core/config.h"
#include "fuzz_files.h"
#include "sim/ride_script.h"
#include "sim/setup.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
void check_setup(const Setup& s) {
    if (!memchr(s.bike, 0, sizeof s.bike) || !memchr(s.name, 0, sizeof s.name) || !memchr(s.number, 0, sizeof s.number))
        __builtin_trap();
    for (const char* paint : {s.rider_texture, s.head_texture, s.bike_texture, s.wheel_texture})
        if (!memchr(paint, 0, 1024)) __builtin_trap();
    for (int i = 0; i < setup_value_count; i++) {
        const SetupRange& r = setup_range((SetupValue)i);
        float v = s.values[i];
        if (!std::isfinite(v) || v < r.minimum || v > r.maximum) __builtin_trap();
    }
    for (int i = 0; i < setup_choice_count; i++) {
        int texts = 0;
        for (const char* const* t = setup_choice_texts((SetupChoice)i); *t; t++) texts++;
        if (s.choices[i] < 0 || s.choices[i] >= texts) __builtin_trap();
    }
}

void check_config() {
    for (int i = 0; i < config_table_size(); i++) {
        const SettingEntry& e = config_table()[i];
        if (e.kind == setting_number) {
            const NumberSetting* n = (const NumberSetting*)e.record;
            if (!std::isfinite(n->value) || n->value < n->minimum || n->value > n->maximum) __builtin_trap();
        } else if (e.kind == setting_choice) {
            const ChoiceSetting* c = (const ChoiceSetting*)e.record;
            if (c->index < 0 || c->index >= c->count) __builtin_trap();
        } else if (e.kind == setting_text) {
            const TextSetting* t = (const TextSetting*)e.record;
            if (!memchr(t->text, 0, sizeof t->text) || (int)strlen(t->text) > t->max_length) __builtin_trap();
        } else if (e.kind == setting_float) {
            if (!std::isfinite(*(const float*)e.record)) __builtin_trap();
        }
    }
    check_setup(g_setup);
}

std::string written_config() {
    if (!config_write()) __builtin_trap();
    std::string path = fuzz_data_dir() + "/config";
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
        fclose(f);
    }
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static bool ready = [] {
        fuzz_data_dir();
        setup_install_profile();
        return true;
    }();
    (void)ready;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    switch (data[0] % 3) {
    case 0: {
        config_defaults();
        setup_defaults(&g_setup);
        fuzz_put("config", body, length);
        config_read();
        check_config();
        // What the game writes back, it reads back the same. The first
        // write may still change on reading: a text cut to its record's
        // length can end in carriage returns, which the reader strips as
        // line ends. From the second write on nothing may drift.
        written_config();
        config_read();
        std::string twice = written_config();
        config_read();
        if (written_config() != twice) __builtin_trap();
        break;
    }
    case 1: {
        static Setup s;
        setup_defaults(&s);
        fuzz_put("setups/fuzzed", body, length);
        if (!setup_read_file(&s, "fuzzed", nullptr)) __builtin_trap();
        check_setup(s);
        break;
    }
    default: {
        std::vector<std::string> errors;
        RideScript script = ride_script_parse(std::string((const char*)body, length), &errors);
        for (const ScriptLine& l : script.lines)
            if (l.control < 0 || !std::isfinite(l.value)) __builtin_trap();
        break;
    }
    }
    return 0;
}
