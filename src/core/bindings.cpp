/*
 * Parses and formats binding values, and interns the names they keep in one process-wide set.
 * Equal text shares one pointer, which stays valid because set nodes never move.
 */
#include "core/bindings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {
struct InternTable {
    std::set<std::string> texts;
};
// Built on first use, so interning works during static initialisation.
InternTable& interned() {
    static InternTable table;
    return table;
}
}  // namespace

const char* intern_text(const char* text) {
    if (!text) return nullptr;
    return interned().texts.insert(text).first->c_str();
}

void binding_read_value(Binding* b, const char* text) {
    b->low = 0;
    b->high = 1;
    b->control_name = nullptr;
    b->control_code = 0;
    b->axis_name = nullptr;
    while (*text && isspace((unsigned char)*text)) text++;
    float low, high;
    int used = 0;
    // used is set only when the closing parenthesis matched. "(0.1,0.9)pad" gives range 0.1..0.9
    // on axis "pad". A non-finite bound falls through, so "(nan,1)x" becomes the digital name
    // "(nan,1)x".
    if (sscanf(text, "(%f,%f)%n", &low, &high, &used) == 2 && used > 0 && std::isfinite(low) &&
        std::isfinite(high)) {
        b->low = low;
        b->high = high;
        // "(0,1)" with nothing after it sets the range but no axis, so formatting it later returns
        // false.
        if (text[used]) b->axis_name = intern_text(text + used);
        return;
    }
    // Stripping "(k)" and leaving nothing means no control at all.
    if (strncmp(text, "(k)", 3) == 0) text += 3;
    if (*text) b->control_name = intern_text(text);
}

bool binding_format_value(const Binding* b, char* buf, int size) {
    if (b->axis_name) {
        snprintf(buf, (size_t)size, "(%f,%f)%s", b->low, b->high, b->axis_name);
        return true;
    }
    if (b->control_name) {
        snprintf(buf, (size_t)size, "(k)%s", b->control_name);
        return true;
    }
    return false;
}
