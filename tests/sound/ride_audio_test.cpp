// A scripted headless ride recorded as --record-audio does: one 1380-byte
// fragment per tick, audible, and its pitch follows the logged engine speed.
#include "pitch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {
constexpr int record_rate = 88320;
constexpr int tick_bytes = 1380;
constexpr int decimation = 4;  // pitch is measured at 22080 Hz
// The writer runs 0.1 s ahead of the channel: what is heard at t was made
// from the engine speed at t - 0.1 s.
constexpr double audio_delay = 0.1;

std::vector<double> logged_rpm(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    int column = -1, index = 0;
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ','); index++)
        if (name == "rpm") column = index;
    std::vector<double> rpm;
    while (column >= 0 && std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        for (int i = 0; i <= column && std::getline(row, cell, ','); i++) {
        }
        rpm.push_back(atof(cell.c_str()));
    }
    return rpm;
}

// Left channel, centred and averaged down.
std::vector<float> left_channel(const std::string& raw) {
    std::vector<float> out;
    for (size_t i = 0; i + 2 * decimation <= raw.size(); i += 2 * decimation) {
        float sum = 0;
        for (int k = 0; k < decimation; k++) sum += (float)(uint8_t)raw[i + 2 * k] - 128;
        out.push_back(sum / decimation);
    }
    return out;
}
}  // namespace

TEST(RideAudio, RecordingFollowsTheEngine) {
    TempDir dir;
    // Clutch in, so the engine speed comes from the throttle alone: a slow
    // climb, the top of the rev range, then the throttle shut.
    write_file(dir / "ride.txt",
               "0 1000 clutch=0\n128 400 throttle=0.15\n400 700 throttle=0.3\n700 900 throttle=0.6\n"
               "900 1000 throttle=0\n");
    RunResult r = run_program(test_build_dir() + "/zr_ride",
                              {"--data", test_data_dir(), "--track", "rabbithill", "--seconds", "7.8125", "--script",
                               dir / "ride.txt", "--out", dir / "ride.csv", "--record-audio", dir / "ride.raw"},
                              {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<double> rpm = logged_rpm(read_file(dir / "ride.csv"));
    std::string raw = read_file(dir / "ride.raw");
    ASSERT_EQ(rpm.size(), 1000u);
    ASSERT_EQ(raw.size(), 1000u * tick_bytes);
    // Not silent: most ticks carry sound, and it swings well away from 128.
    int sounding_ticks = 0, peak = 0;
    for (size_t t = 0; t < rpm.size(); t++) {
        int ticks_peak = 0;
        for (int i = 0; i < tick_bytes; i++) ticks_peak = std::max(ticks_peak, abs((uint8_t)raw[t * tick_bytes + i] - 128));
        sounding_ticks += ticks_peak > 0;
        peak = std::max(peak, ticks_peak);
    }
    EXPECT_GT(sounding_ticks, 950);
    EXPECT_GT(peak, 30);

    // Every 0.1 s window with at least three firings and an engine speed
    // within 15% from end to end must sound at the firing rate of a
    // four-stroke (the default bike is a 250f, half the rpm over 60) at some
    // engine speed the window passed through.
    std::vector<float> left = left_channel(raw);
    const double rate = (double)record_rate / decimation;
    const int window = (int)(0.1 * rate);
    double lowest = 1e9, highest = 0;
    int measured = 0;
    for (int start = (int)(audio_delay * rate); start + window <= (int)left.size(); start += window / 2) {
        int t0 = (int)((start / rate - audio_delay) * 128), t1 = (int)(((start + window) / rate - audio_delay) * 128);
        auto [lo, hi] = std::minmax_element(rpm.begin() + t0, rpm.begin() + std::min(t1, (int)rpm.size()));
        double f_lo = 0.5 * *lo / 60, f_hi = 0.5 * *hi / 60;
        if (f_lo < 28 || f_hi > 1.15 * f_lo) continue;
        std::vector<float> x(left.begin() + start, left.begin() + start + window);
        double pitch = autocorrelation_pitch(x, rate, f_lo / 2.2, f_hi * 2.2);
        EXPECT_GE(pitch, 0.96 * f_lo) << "at " << start / rate << " s, " << *lo << " to " << *hi << " rpm";
        EXPECT_LE(pitch, 1.04 * f_hi) << "at " << start / rate << " s, " << *lo << " to " << *hi << " rpm";
        lowest = std::min(lowest, pitch);
        highest = std::max(highest, pitch);
        measured++;
    }
    EXPECT_GE(measured, 10);
    EXPECT_GT(highest, 1.5 * lowest);
}
