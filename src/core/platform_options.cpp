/*
 * Reads platform options from the TROV_OPTIONS environment variable on first use and caches the
 * string; tests can install their own string instead. Each lookup searches the raw string for
 * "[name:" and parses the value after it. The first occurrence of an item therefore wins, and
 * every value ends at "]".
 */
#include "core/platform_options.h"
#include "core/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct OptionsState {
    bool read = false;
    std::string text;
};
OptionsState g_options;

const char* options_string() {
    if (!g_options.read) {
        const char* env = getenv("TROV_OPTIONS");
        g_options.text = env ? env : "";
        g_options.read = true;
    }
    return g_options.text.c_str();
}

// Points at the value after "[name:", or null.
const char* find_value(const char* name) {
    char pattern[80];
    // Names longer than 60 characters are cut, so only their first 60 take part in the match.
    snprintf(pattern, sizeof pattern, "[%.60s:", name);
    const char* hit = strstr(options_string(), pattern);
    return hit ? hit + strlen(pattern) : nullptr;
}

bool value_is(const char* value, const char* word) {
    size_t n = strlen(word);
    // The word must be followed directly by "]": "[x:yes]" matches, but "[x:yess]" and "[x:yes ]"
    // do not.
    return strncmp(value, word, n) == 0 && value[n] == ']';
}
}  // namespace

int platform_option_flag(const char* name, int default_value) {
    const char* value = find_value(name);
    if (!value) return default_value;
    if (value_is(value, "yes") || value_is(value, "on")) return 1;
    if (value_is(value, "no") || value_is(value, "off")) return 0;
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
}

int platform_option_number(const char* name, int default_value) {
    const char* value = find_value(name);
    if (!value) return default_value;
    const char* p = value;
    if (*p == '-' || *p == '+') p++;
    if (!isdigit((unsigned char)*p)) {
        log_printf("unrecognized setting for %s\n", name);
        return default_value;
    }
    // strtol stops at the first non-digit, so "[n:12px]" gives 12. The result is then clamped to
    // ±2147483647 so that it fits in an int.
    long v = strtol(value, nullptr, 10);
    if (v > 0x7fffffffL) v = 0x7fffffffL;
    if (v < -0x7fffffffL) v = -0x7fffffffL;
    return (int)v;
}

bool platform_option_present(const char* name) { return find_value(name) != nullptr; }

bool platform_option_text(const char* name, char* buf, int size) {
    const char* value = find_value(name);
    if (!value || size <= 0) return false;
    int n = 0;
    // A value longer than the buffer is cut to size-1 characters, and a value with no "]" runs to
    // the end of the string.
    while (value[n] && value[n] != ']' && n < size - 1) {
        buf[n] = value[n];
        n++;
    }
    buf[n] = 0;
    return true;
}

void platform_options_set_for_tests(const char* text) {
    g_options.text = text ? text : "";
    g_options.read = true;
}
