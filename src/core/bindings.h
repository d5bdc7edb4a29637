// Control bindings: each rider action is bound to a digital control or to an
// analogue axis with a calibrated range. This header holds the record and its
// text form in "@config"; the input layer resolves names to codes and axes.
#pragma once

struct Binding {
    const char* caption;
    const char* control_name;  // interned, or null
    unsigned control_code;     // 0 when unresolved
    const char* axis_name;     // interned, or null
    int axis;                  // open axis handle, -1 when none
    float low, high;           // analogue range (may be reversed)
    float value;               // current value 0..1
};

// Parses a configuration value: "(low,high)axis" is analogue, "(k)name" or a
// bare name is digital. Resets the binding to range (0, 1) and no control first.
void binding_read_value(Binding* b, const char* text);
// Formats the value for "@config" into BUF: "(k)name" or "(%f,%f)axis";
// false when the binding has neither (it is then not written).
bool binding_format_value(const Binding* b, char* buf, int size);
// The single stored copy of equal text.
const char* intern_text(const char* text);
