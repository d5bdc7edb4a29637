/*
 * Renders the synthesizer's ring output in frame-sized batches and measures what came out. The
 * pitch estimate centres the signal, scores each lag in the search range by normalised
 * correlation, then takes the first local peak close to the best score. rms gives the loudness.
 */
#include "pitch.h"

#include <cmath>

std::vector<float> render_steady(EngineSound* e, const EngineSoundInput& in, int n) {
    std::vector<float> out;
    while ((int)out.size() < n) {
        int count = std::min(735, n - (int)out.size());  // one 60 Hz frame
        int start = e->write;
        engine_sound_render(e, in, count);
        // The ring is read from the write position taken before this batch was rendered. The &
        // mask wraps the index only if engine_ring_samples is a power of two.
        for (int k = 0; k < count; k++) out.push_back(e->ring[(start + k) & (engine_ring_samples - 1)]);
    }
    return out;
}

double autocorrelation_pitch(const std::vector<float>& x, double rate, double fmin, double fmax) {
    int n = (int)x.size();
    double mean = 0;
    for (float v : x) mean += v;
    mean /= n;
    std::vector<double> y(x.begin(), x.end());
    for (double& v : y) v -= mean;
    // Lags span one period at fmax to one at fmin. For example, rate 22080 with fmin 20 and fmax
    // 200 gives lo 110 and hi 1104. hi is capped below n/2, so every lag still correlates at least
    // half the signal.
    int lo = (int)(rate / fmax), hi = (int)(rate / fmin);
    if (hi >= n / 2) hi = n / 2 - 1;
    std::vector<double> r((size_t)hi + 2, 0);
    double best = 0;
    // The loop runs one lag past hi so the peak test at hi has a right neighbour. best only counts
    // lags up to hi.
    for (int lag = lo; lag <= hi + 1; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i + lag < n; i++) {
            xy += y[i] * y[i + lag];
            xx += y[i] * y[i];
            yy += y[i + lag] * y[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / sqrt(xx * yy) : 0;
        if (lag <= hi && r[lag] > best) best = r[lag];
    }
    for (int lag = lo + 1; lag <= hi; lag++) {
        // The first local maximum within 10% of the best wins, which favours the fundamental over
        // its multiples.
        if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        // Parabolic refinement around the peak.
        double a = r[lag - 1], b = r[lag], c = r[lag + 1];
        double d = a - 2 * b + c;
        // This is the vertex of the parabola through the three points. For a=0.8, b=1, c=0.9:
        // d=-0.3, so shift=0.167 toward the higher side.
        double shift = d != 0 ? 0.5 * (a - c) / d : 0;
        return rate / (lag + shift);
    }
    // 0 means no lag qualified as a peak.
    return 0;
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += (double)v * v;
    return x.empty() ? 0 : sqrt(sum / x.size());
}
