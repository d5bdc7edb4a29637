// The program's version: the log's first line, "--version" of every program
// and what the race server reports.
#pragma once

inline constexpr const char* scrubwerk_version = "2021-12-02-1614 snapshot";
