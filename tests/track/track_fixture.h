// A track directory in a temporary data dir, plus helpers that write the
// terrain files the loaders read and collect the messages they show.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct TrackFixture : ::testing::Test {
    TempDir root;
    std::string home = root / "home";
    std::string data = root / "data";
    std::string track = "t";
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& file) const { return data + "/" + track + "/" + file; }
    void put(const std::string& file, const std::string& bytes) const { write_file(path(file), bytes); }
};

// terrain.hf with binary samples after ':'.
std::string binary_hf(int b, float spacing, float low, float high, const std::vector<uint16_t>& samples);
// A minimal tileinfo with COUNT default tiles.
std::string default_tiles(int count);
// Messages shown since the last messages_clear(), oldest first.
std::vector<std::string> shown_messages();
bool was_shown(const std::string& text);
