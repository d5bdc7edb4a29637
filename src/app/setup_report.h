// The setup-change notice: every few seconds the local rider's changed bike
// setup values are announced as one letter each ("[SPAM] Setup change ...").
#pragma once

struct Setup;

constexpr int tracked_setup_values = 40;

// Remembers the tracked values as they are now.
void setup_report_snapshot(const Setup* s);
// Builds "[SPAM] Setup change " plus one character per tracked value (its
// letter when it changed since the snapshot, else "-"). False when nothing
// changed.
bool setup_report_text(const Setup* s, char* out, int size);
