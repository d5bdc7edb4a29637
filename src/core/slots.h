// Rider slots: every rider of a race, wherever it comes from (this machine,
// a robot, the network, a demo), rides in one of 160 numbered slots.
#pragma once

constexpr int rider_slot_count = 160;
// Stored wherever a slot number is kept and none applies.
constexpr int no_slot = 160;
