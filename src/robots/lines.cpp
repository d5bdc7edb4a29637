/*
 * Keeps the learned driving lines of robots. Each group of track segments has a fixed number of
 * slots, and each slot holds a list of points with its recorded, best and summed times and its
 * test and failure counts. lines_load rebuilds the set from a text file, and lines_analyse prunes
 * crowded start groups and, for each preferred mode, picks the cheapest chain of compatible lines
 * around a lap. lines_learn, lines_credit and lines_fail then change slots and set changed.
 * lines_save writes the file only when something changed and no line was lost while reading it.
 * Segments past the first groups wrap round the normal groups.
 */
#include "robots/lines.h"
#include "core/alloc.h"
#include "core/files.h"
#include "core/log.h"
#include "core/messages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A cost meaning unreachable. It is far below INT64_MAX, so adding step costs or line_chain_broken
// to it cannot overflow.
constexpr int64_t chain_none = INT64_MAX / 4;
const char* const skill_names[] = {"novice", "amateur", "expert"};

// A cursor over the text of a lines file.
struct Cursor {
    // Points into NUL-terminated text; every read stops at the terminator.
    const char* p;
    void space() {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    }
    // Parses a base-10 integer after whitespace. On failure the cursor does not move past the
    // number.
    bool integer(long long* out) {
        space();
        char* end = nullptr;
        long long v = strtoll(p, &end, 10);
        if (end == p) return false;
        p = end;
        *out = v;
        return true;
    }
    bool real(float* out) {
        space();
        // Only plain decimal numbers: no "nan", "inf" or hexadecimal.
        const char* q = p;
        if (*q == '+' || *q == '-') q++;
        // Requiring a digit or "." after the sign keeps out words such as "nan" and "inf". A
        // non-finite result is refused below.
        if (!((*q >= '0' && *q <= '9') || *q == '.')) return false;
        char* end = nullptr;
        float v = strtof(p, &end);
        if (end == p || !std::isfinite(v)) return false;
        p = end;
        *out = v;
        return true;
    }
    bool literal(char c) {
        space();
        if (*p != c) return false;
        p++;
        return true;
    }
};

// Parsed values are wider than int and may be negative, so they are clamped before being stored.
int clamp_int(long long v, int low, int high) { return (int)std::clamp<long long>(v, low, high); }

// A point: "[x y z] speed lean".
bool parse_point(Cursor* c, LinePoint* pt) {
    // Stops at the first part that does not parse, leaving the cursor inside the point.
    return c->literal('[') && c->real(&pt->x) && c->real(&pt->y) && c->real(&pt->z) && c->literal(']') &&
           c->real(&pt->speed) && c->real(&pt->lean);
}

// How reading one line went.
enum LineRead {
    line_read,     // the line is in the slot
    line_dropped,  // a point did not parse: the line is passed over, reading goes on after it
    line_lost,     // where the line ends is unknown: nothing after it can be read
};

// Moves C past the end of the text line it is on.
void skip_text_line(Cursor* c) {
    while (*c->p && *c->p != '\n') c->p++;
    // Also steps over the newline, so the next point starts on the next text line.
    if (*c->p) c->p++;
}

// One line into SLOT. Points are written one to a text line: a point that
// does not parse (a number that is not one, "nan" included) has the rest of
// its text line passed over, the line's other points are read past, and the
// line is dropped. A count or point count that does not parse, or text that
// ends inside the line, loses track of where the lines are.
LineRead parse_line(Cursor* c, LineSlot* slot) {
    // The nine header integers are: point count, time1, time2, tests, best1, best2, sum1, sum2 and
    // failures.
    long long v[9];
    for (long long& x : v)
        if (!c->integer(&x)) return line_lost;
    // A negative count gives no known number of points to skip, so the line is lost rather than
    // dropped.
    if (v[0] < 0) return line_lost;
    slot->time1 = clamp_int(v[1], 0, line_time_never);
    slot->time2 = clamp_int(v[2], 0, line_time_never);
    slot->tests = clamp_int(v[3], 0, INT_MAX);
    slot->best1 = clamp_int(v[4], 0, line_time_never);
    slot->best2 = clamp_int(v[5], 0, line_time_never);
    slot->sum1 = clamp_int(v[6], 0, INT_MAX);
    slot->sum2 = clamp_int(v[7], 0, INT_MAX);
    slot->failures = clamp_int(v[8], 0, INT_MAX);
    slot->points.clear();
    bool bad = false;
    // The count only says how many to read; the points come from the text.
    for (long long i = 0; i < v[0]; i++) {
        c->space();
        if (!*c->p) return line_lost;
        const char* start = c->p;
        LinePoint pt;
        if (parse_point(c, &pt)) {
            // Points beyond max_line_points are read so the cursor stays in step, but they are not
            // kept.
            if (!bad && (int)slot->points.size() < max_line_points) slot->points.push_back(pt);
            continue;
        }
        bad = true;
        // Rewinds to the point's start and skips its whole text line. That text line counts as the
        // one point, so the count keeps the following lines aligned.
        c->p = start;
        skip_text_line(c);
    }
    if (!bad) return line_read;
    // A dropped line keeps no points and so reads as vacant.
    slot->points.clear();
    return line_dropped;
}

// Distance in the x-z plane; y is ignored.
double horizontal_distance(double x, double z, const LinePoint& p) { return std::hypot(p.x - x, p.z - z); }

// Proper crossing of segments p-q and r-s in the horizontal plane.
bool steps_cross(const LinePoint& p, const LinePoint& q, const LinePoint& r, const LinePoint& s) {
    auto side = [](const LinePoint& a, const LinePoint& b, const LinePoint& c) {
        return ((double)b.x - a.x) * ((double)c.z - a.z) - ((double)b.z - a.z) * ((double)c.x - a.x);
    };
    // Each value is the sign of a 2D cross product, telling which side of the other segment an
    // endpoint lies on. Heights play no part.
    double d1 = side(r, s, p), d2 = side(r, s, q), d3 = side(p, q, r), d4 = side(p, q, s);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != d2 && d3 != d4;
}

bool lines_cross(const LineSlot& a, const LineSlot& b) {
    // Compares every step of A with every step of B. Lines with fewer than two points have no
    // steps and never cross.
    for (size_t i = 1; i < a.points.size(); i++)
        for (size_t j = 1; j < b.points.size(); j++)
            if (steps_cross(a.points[i - 1], a.points[i], b.points[j - 1], b.points[j])) return true;
    return false;
}

// The time a line is judged by when two cross equally often: its mean
// tested two-segment time, or its recorded one when untested.
int64_t judged_time(const LineSlot& s) { return s.tests > 0 ? (int64_t)s.sum2 / s.tests : s.time2; }

// Removes the line that crosses the most others (none when nothing crosses).
void remove_most_crossing(LineGroup* g) {
    // Only lines that cross at least one other are candidates.
    int best = -1, best_count = 0;
    for (int i = 0; i < lines_per_group; i++) {
        const LineSlot& a = g->slots[i];
        if (a.vacant()) continue;
        int count = 0;
        for (int j = 0; j < lines_per_group; j++)
            if (j != i && !g->slots[j].vacant() && lines_cross(a, g->slots[j])) count++;
        if (count == 0) continue;
        if (best < 0 || count > best_count) {
            best = i, best_count = count;
            continue;
        }
        if (count < best_count) continue;
        // On a tie in crossing count, the candidate moves to a line that is tested when the
        // current one is not, or to one with the same tested state and a lower judged_time.
        const LineSlot& c = g->slots[best];
        bool a_tested = a.tests > 0, c_tested = c.tests > 0;
        if ((a_tested && !c_tested) || (a_tested == c_tested && judged_time(a) < judged_time(c))) best = i;
    }
    if (best >= 0) g->slots[best] = LineSlot{};
}

int line_count(const LineGroup& g) {
    int n = 0;
    for (const LineSlot& s : g.slots) n += !s.vacant();
    return n;
}

// The expected time, for choosing a victim: lowered by a quarter for a line
// that starts where no other line of its group starts (it is worth keeping).
int64_t victim_time(const LineGroup& g, int i) {
    int64_t e = lines_expected_time(g.slots[i]);
    const LinePoint& p = g.slots[i].points[0];
    for (int j = 0; j < lines_per_group; j++) {
        if (j == i || g.slots[j].vacant()) continue;
        const LinePoint& q = g.slots[j].points[0];
        double dx = (double)p.x - q.x, dy = (double)p.y - q.y, dz = (double)p.z - q.z;
        // Another line starting within distance 2 (squared distance 4) keeps the full expected
        // time.
        if (dx * dx + dy * dy + dz * dz <= 4.0) return e;
    }
    // For example, an expected time of 1000 becomes 750, making this line less likely to be chosen
    // as the victim.
    return e * 3 / 4;
}

bool same_points(const std::vector<LinePoint>& a, const std::vector<LinePoint>& b) {
    if (a.size() != b.size()) return false;
    // Position and speed must agree within 1/16 for the lines to count as the same; lean is
    // ignored.
    constexpr float close = 1.0f / 16;
    for (size_t i = 0; i < a.size(); i++) {
        if (std::fabs(a[i].speed - b[i].speed) > close) return false;
        if (std::fabs(a[i].x - b[i].x) > close || std::fabs(a[i].y - b[i].y) > close ||
            std::fabs(a[i].z - b[i].z) > close)
            return false;
    }
    return true;
}

// Sums in 64 bits and caps at INT_MAX, so counters and time sums stop growing instead of wrapping.
int add_saturated(int a, int b) { return (int)std::min<int64_t>((int64_t)a + b, INT_MAX); }
}  // namespace

void lines_init(LineSet* set, int first, int normal) {
    *set = LineSet{};
    // Invalid sizes leave an empty set with no groups, which every other function treats as
    // holding no lines.
    if (first < 0 || normal < 0 || first + normal <= 0 || first + normal > max_line_groups) return;
    set->first = first;
    set->normal = normal;
    set->groups.resize((size_t)(first + normal));
    // Each preferred mode gets one entry per group; 0 means no preferred line.
    for (auto& p : set->preferred) p.assign((size_t)(first + normal), 0);
}

int lines_group_count(const LineSet& set) { return (int)set.groups.size(); }

bool lines_any(const LineSet& set) {
    for (const LineGroup& g : set.groups)
        if (line_count(g) > 0) return true;
    return false;
}

int lines_group_of(const LineSet& set, long long segment) {
    if (set.groups.empty() || segment < 0) return -1;
    // The first groups map one-to-one; later segments wrap over the normal groups. For example,
    // with first 2 and normal 3, segment 7 maps to group 2 + (5 % 3) = 4.
    if (segment < set.first) return (int)segment;
    if (set.normal <= 0) return -1;
    return set.first + (int)((segment - set.first) % set.normal);
}

LineSlot* lines_find(LineSet* set, int group, int id) {
    // Ids start above 0, so id 0 never matches a slot.
    if (id <= 0 || group < 0 || group >= lines_group_count(*set)) return nullptr;
    for (LineSlot& s : set->groups[(size_t)group].slots)
        if (s.id == id && !s.vacant()) return &s;
    return nullptr;
}

bool lines_parse(LineSet* set, const char* text) {
    int first = set->first, normal = set->normal;
    // Resets the set but keeps its sizes, so the file must match the group count the caller chose.
    lines_init(set, first, normal);
    if (!text) return false;
    Cursor c{text};
    long long groups = 0;
    c.space();
    // Text that is not a lines file's is damage (an empty file holds nothing
    // to lose); a file for other timing gates is only not this track's.
    bool magic = strncmp(c.p, "ct03", 4) == 0;
    if (magic) c.p += 4;
    if (!magic || !c.integer(&groups)) {
        // Missing magic or a missing count marks the set damaged only if any text remains. A file
        // of whitespace holds nothing to lose.
        set->damaged = *c.p != 0;
        return false;
    }
    // A group count other than this set's means the file belongs to different timing gates. It
    // returns false without marking damage.
    if (groups != lines_group_count(*set) || groups == 0) return false;
    for (int g = 0; g < groups; g++) {
        long long count = 0;
        if (!c.integer(&count) || count < 0) {
            log_printf("Lines file: the line count of group %d is damaged; the rest is ignored\n", g);
            set->damaged = true;
            break;
        }
        LineGroup& group = set->groups[(size_t)g];
        int kept = 0;
        bool lost = false;
        for (long long i = 0; i < count && !lost; i++) {
            LineSlot slot;
            switch (parse_line(&c, &slot)) {
            case line_read:
                // Lines past lines_per_group and lines with no points are read past but not
                // stored. Stored lines get fresh ids from next_id.
                if (kept < lines_per_group && !slot.vacant()) {
                    slot.id = set->next_id++;
                    group.slots[kept++] = std::move(slot);
                }
                break;
            case line_dropped:
                log_printf("Lines file: line %lld of group %d is damaged and left out\n", i, g);
                set->damaged = true;
                break;
            case line_lost:
                log_printf("Lines file: line %lld of group %d is damaged; the rest is ignored\n", i, g);
                set->damaged = true;
                lost = true;
                break;
            }
        }
        if (g_verbose) log_printf("%d: %d\n", g, kept);
        // A lost line also ends reading of the later groups, because the cursor's position is no
        // longer known.
        if (lost) break;
    }
    return true;
}

std::string lines_text(const LineSet& set) {
    std::string out;
    char buf[256];
    // Writes the same layout parse_line reads. Point values use "%f", which keeps six decimals.
    snprintf(buf, sizeof buf, "ct03 %d\n", lines_group_count(set));
    out += buf;
    for (const LineGroup& g : set.groups) {
        snprintf(buf, sizeof buf, "%d\n", line_count(g));
        out += buf;
        for (const LineSlot& s : g.slots) {
            if (s.vacant()) continue;
            // Only occupied slots are written, and the group's count matches them.
            snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d\n", (int)s.points.size(), s.time1, s.time2,
                     s.tests, s.best1, s.best2, s.sum1, s.sum2, s.failures);
            out += buf;
            for (const LinePoint& p : s.points) {
                snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
                out += buf;
            }
        }
    }
    return out;
}

std::string lines_file_name(const char* track_dir, int skill) {
    // Skills outside 0..2 are clamped to the nearest name.
    return std::string("@") + track_dir + "/lines_" + skill_names[std::clamp(skill, 0, 2)];
}

void lines_load(LineSet* set, const char* track_dir, int skill, int first, int normal) {
    lines_init(set, first, normal);
    std::string name = lines_file_name(track_dir, skill);
    char* text = file_to_string(name.c_str());
    bool damaged = false;
    if (text) {
        bool fits = lines_parse(set, text);
        damaged = set->damaged;
        // A file that does not fit is dropped completely, so no partly read groups remain.
        if (!fits) {
            if (damaged)
                log_printf("'%s' is not a lines file: no robot lines\n", name.c_str());
            else
                log_printf("'%s' does not fit this track's timing gates: no robot lines\n", name.c_str());
            lines_init(set, first, normal);
        }
        zr_free(text);
    } else if (ZFile* f = file_open(name.c_str(), "rb")) {
        // There, but not readable as text (too long): what it holds is not
        // known, so nothing learned may take its place.
        file_close(f);
        log_printf("Can't read robot lines '%s'\n", name.c_str());
        damaged = true;
    } else if (g_verbose) {
        log_printf("No robot lines '%s'\n", name.c_str());
    }
    // Runs even with no file, so preferred lines are reset for the empty set.
    lines_analyse(set);
    set->changed = false;
    // damaged is set after the re-initialisation that cleared it, and changed is cleared so that
    // loading alone never causes a write.
    set->damaged = damaged;
}

bool lines_write(const LineSet& set, const char* name) {
    ZFile* f = file_create_safe(name);
    if (!f) {
        log_printf("Can't write '%s'\n", name);
        return false;
    }
    std::string text = lines_text(set);
    // Both the write and the commit must succeed for the save to count.
    bool ok = file_write(f, text.data(), (int)text.size()) == (int)text.size();
    if (!file_commit(f) || !ok) {
        log_printf("Can't write '%s'\n", name);
        return false;
    }
    return true;
}

bool lines_save(LineSet* set, const char* track_dir, int skill) {
    // An unchanged set or one with no lines is not written, so an existing file is never replaced
    // by an empty one.
    if (!set->changed || !lines_any(*set)) return false;
    if (set->damaged) {
        // The file holds lines this set lost in reading it: it stays.
        log_printf("Not writing '%s': lines were left out reading it\n", lines_file_name(track_dir, skill).c_str());
        return false;
    }
    if (!lines_write(*set, lines_file_name(track_dir, skill).c_str())) return false;
    // Cleared only after a successful write, so a failed save is tried again next time.
    set->changed = false;
    return true;
}

int lines_expected_time(const LineSlot& s) {
    int64_t e;
    // For a tested line this is the failure share times line_failure_penalty plus the mean
    // two-segment time. For example, 3 tests, 1 failure and sum2 3000 give penalty/4 + 1000.
    if (s.tests > 0)
        e = (int64_t)line_failure_penalty * s.failures / ((int64_t)s.tests + s.failures) + (int64_t)s.sum2 / s.tests;
    else
        e = (int64_t)s.time2 * 5 / 4 + (s.failures > 0 ? line_failure_penalty : 0);
    return (int)std::min<int64_t>(e, INT_MAX);
}

int lines_cost(const LineSlot& s, int mode) {
    int64_t n = s.tests, f = s.failures;
    if (mode == 3) {
        // Mode 3 rates how worth trying a line is. More than 5 runs with failures above four times
        // the tests give 100000, and a line never run costs 0.
        if (n + f > 5 && f > 4 * n) return 100000;
        if (n == 0 && f == 0) return 0;
        int64_t v = n + 4 * f;
        int bits = 0;
        while (v > 0) bits++, v >>= 1;
        // Otherwise the cost grows with the bit length of tests + 4 x failures. For example, 1
        // test and 1 failure give 5, which is 3 bits, so 7000.
        return 1000 * (4 + bits);
    }
    // The other modes need line_tests_trusted tests, or just 1 in mode 2, before a line can be
    // used.
    if (n < (mode == 2 ? 1 : line_tests_trusted)) return line_cost_unusable;
    double scale = mode == 0 ? 1.0 : mode == 1 ? 8.0 / 7.0 : 4.0;
    double share = std::clamp(scale * (double)f / (double)(n + f), 0.0, 1.0);
    // The failure share is scaled by mode and capped at 1, then multiplied by the penalty and
    // added to the mean first-segment time. For example, in mode 2 with 3 tests and 1 failure the
    // share is 4 x 1/4 = 1, the full penalty.
    return (int)std::min<double>(share * line_failure_penalty + (double)((int64_t)s.sum1 / n), line_cost_unusable);
}

void lines_circle_centre(const LinePoint& p0, const LinePoint& p1, const LinePoint& p2, double* cx, double* cz) {
    double ax = p0.x, az = p0.z, bx = p1.x, bz = p1.z, qx = p2.x, qz = p2.z;
    // Twice the signed area of the triangle in the x-z plane. Near zero means the three points lie
    // on one line.
    double d = 2 * (ax * (bz - qz) + bx * (qz - az) + qx * (az - bz));
    if (std::fabs(d) < 1e-9) {
        // Straight: a centre so far out that the circle is the line.
        double mx = (ax + bx) / 2, mz = (az + bz) / 2;
        *cx = mx - (bz - az) * 1000000.0;
        *cz = mz + (bx - ax) * 1000000.0;
        return;
    }
    double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, q2 = qx * qx + qz * qz;
    *cx = (a2 * (bz - qz) + b2 * (qz - az) + q2 * (az - bz)) / d;
    *cz = (a2 * (qx - bx) + b2 * (ax - qx) + q2 * (bx - ax)) / d;
}

bool lines_compatible(const LineSlot& a, const LineSlot& b) {
    size_t n = a.points.size();
    if (n < 3 || b.points.size() < 2) return false;
    const LinePoint& last = a.points[n - 1];
    // The speed at A's end may exceed B's starting speed by at most 15 in magnitude.
    if (std::fabs(last.speed) > std::fabs(b.points[0].speed) + 15) return false;
    double cx, cz;
    lines_circle_centre(a.points[n - 3], a.points[n - 2], last, &cx, &cz);
    double r = horizontal_distance(cx, cz, last);
    double d0 = horizontal_distance(cx, cz, b.points[0]), d1 = horizontal_distance(cx, cz, b.points[1]);
    // B's first point must lie within 2.5 of the circle through A's last three points. Its second
    // point's distance from the centre may differ by at most 2, so B goes on along that curve.
    return d0 >= std::max(r - 2.5, 0.0) && d0 <= r + 2.5 && std::fabs(d1 - d0) <= 2;
}

void lines_chain_search(const LineSet& set, int group, int steps, int mode, std::vector<int64_t>* cost,
                        std::vector<signed char>* back) {
    constexpr int L = lines_per_group;
    // cost[a*L+b] ends as the cheapest chain from line a of GROUP's group to line b of the group
    // STEPS later, or -1 when there is none.
    cost->assign(L * L, -1);
    // back[(i-1)*L*L + a*L + b] is the line before b in step i of the best chain from a, or -1.
    if (back) back->assign((size_t)std::max(steps, 0) * L * L, -1);
    int g0 = lines_group_of(set, group);
    if (g0 < 0 || steps <= 0) return;
    // best[a][p]: the cheapest chain from a (group g0) to p of the group reached.
    std::vector<int64_t> best(L * L, chain_none), next(L * L);
    const LineGroup& start = set.groups[(size_t)g0];
    for (int a = 0; a < L; a++)
        if (!start.slots[a].vacant()) best[a * L + a] = 0;
    int from = g0;
    for (int i = 1; i <= steps; i++) {
        int to = lines_group_of(set, (long long)group + i);
        // A segment with no group ends the search, and cost stays all -1.
        if (to < 0) return;
        const LineGroup &gf = set.groups[(size_t)from], &gt = set.groups[(size_t)to];
        int64_t step_cost[L];
        bool compatible[L][L];
        for (int p = 0; p < L; p++) {
            // A step is charged the cost of the line being left, in the group stepped from.
            step_cost[p] = gf.slots[p].vacant() ? 0 : lines_cost(gf.slots[p], mode);
            for (int b = 0; b < L; b++) compatible[p][b] = lines_compatible(gf.slots[p], gt.slots[b]);
        }
        std::fill(next.begin(), next.end(), chain_none);
        for (int a = 0; a < L; a++) {
            if (start.slots[a].vacant()) continue;
            const int64_t* row = &best[a * L];
            for (int b = 0; b < L; b++) {
                if (gt.slots[b].vacant()) continue;
                int64_t found = chain_none, broken = chain_none;
                int found_p = -1, broken_p = -1;
                for (int p = 0; p < L; p++) {
                    if (row[p] >= chain_none) continue;
                    if (compatible[p][b]) {
                        int64_t c = row[p] + step_cost[p];
                        if (c < found) found = c, found_p = p;
                    } else if (row[p] + line_chain_broken < broken) {
                        broken = row[p] + line_chain_broken, broken_p = p;
                    }
                }
                int p = found_p >= 0 ? found_p : broken_p;
                next[a * L + b] = found_p >= 0 ? found : broken;
                if (back && p >= 0) (*back)[((size_t)(i - 1) * L + a) * L + b] = (signed char)p;
            }
        }
        best.swap(next);
        from = to;
    }
    for (int k = 0; k < L * L; k++)
        if (best[k] < chain_none) (*cost)[k] = best[k];
}

int lines_victim(const LineGroup& g) {
    int reliable = 0;
    // A line is reliable when its failures are fewer than its tests.
    for (const LineSlot& s : g.slots) reliable += !s.vacant() && s.failures < s.tests;
    int victim = -1;
    int64_t worst = -1;
    for (int i = 0; i < lines_per_group; i++) {
        const LineSlot& s = g.slots[i];
        if (s.vacant()) continue;
        // While at most 22 lines are reliable, those lines are protected and only unreliable ones
        // can be evicted.
        if (reliable <= 22 && s.failures < s.tests) continue;
        int64_t e = victim_time(g, i);
        // The largest victim_time wins, and -1 means no line could be chosen.
        if (e > worst) worst = e, victim = i;
    }
    return victim;
}

void lines_analyse(LineSet* set) {
    constexpr int L = lines_per_group;
    for (int g = 0; g < set->first && g < lines_group_count(*set); g++) {
        LineGroup& group = set->groups[(size_t)g];
        // Only start groups that are full or one short of full are pruned. Each can lose its
        // most-crossing line and then a victim.
        if (line_count(group) < L - 1) continue;
        remove_most_crossing(&group);
        int v = lines_victim(group);
        if (v >= 0) group.slots[v] = LineSlot{};
    }
    for (auto& p : set->preferred) std::fill(p.begin(), p.end(), 0);
    if (set->normal <= 0 || set->groups.empty()) return;
    std::vector<int64_t> cost;
    std::vector<signed char> back;
    auto store = [&](int mode, int group, int slot) {
        const LineSlot& s = set->groups[(size_t)group].slots[slot];
        // A line becomes preferred only once it has line_tests_trusted tests; otherwise the group
        // gets 0.
        set->preferred[mode][(size_t)group] = s.tests >= line_tests_trusted ? s.id : 0;
    };
    for (int mode = 0; mode < preferred_mode_count; mode++) {
        int F = set->first, N = set->normal;
        // A normal lap runs N steps from group F and wraps back to group F, so cost[a][a] is the
        // cost of a closed lap that starts and ends on line a.
        lines_chain_search(*set, F, N, mode, &cost, &back);
        int d = -1;
        for (int a = 0; a < L; a++)
            if (cost[a * L + a] >= 0 && (d < 0 || cost[a * L + a] < cost[d * L + d])) d = a;
        if (d < 0) continue;
        if (g_verbose) log_printf("Normal lap: %f\n", cost[d * L + d] / 128.0);
        // Walk the chain back from its end (d again) to its start.
        int at = d;
        for (int i = N; i >= 1; i--) {
            // Walking back, each step gives the line in the group before AT on the cheapest chain
            // from d, and that line is stored as preferred.
            int p = back[((size_t)(i - 1) * L + d) * L + at];
            if (p < 0) break;
            store(mode, lines_group_of(*set, F + i - 1), p);
            at = p;
        }
        if (F <= 0) continue;
        // The first lap must end on the normal lap's line d in group F. The cheapest start a0 in
        // group 0 is then chosen.
        lines_chain_search(*set, 0, F, mode, &cost, &back);
        int a0 = -1;
        for (int a = 0; a < L; a++)
            if (cost[a * L + d] >= 0 && (a0 < 0 || cost[a * L + d] < cost[a0 * L + d])) a0 = a;
        if (a0 < 0) continue;
        if (g_verbose) log_printf("First lap: %f\n", cost[a0 * L + d] / 128.0);
        at = d;
        for (int i = F; i >= 1; i--) {
            int p = back[((size_t)(i - 1) * L + a0) * L + at];
            if (p < 0) break;
            store(mode, i - 1, p);
            at = p;
        }
    }
}

LearnOutcome lines_learn(LineSet* set, int group, const std::vector<LinePoint>& points, bool disturbed, int t1,
                         int t2) {
    // A group out of range is treated like a cancelled run.
    if (group < 0 || group >= lines_group_count(*set)) return learn_cancelled;
    if (points.empty() || disturbed) {
        if (g_verbose) log_printf("auto pilot: %d canceled\n", group);
        return learn_cancelled;
    }
    LineGroup& g = set->groups[(size_t)group];
    for (const LineSlot& s : g.slots)
        if (!s.vacant() && same_points(s.points, points)) {
            if (g_verbose) log_printf("auto pilot: %d rejected (duplicate)\n", group);
            return learn_duplicate;
        }
    int target = -1;
    for (int i = 0; i < lines_per_group && target < 0; i++)
        if (g.slots[i].vacant()) target = i;
    // A vacant slot is used first; only a full group evicts lines_victim's choice.
    if (target < 0) target = lines_victim(g);
    if (target < 0) return learn_too_slow;
    LineSlot& s = g.slots[target];
    int64_t e = lines_expected_time(s);
    // The new line must beat the evicted slot's expected time by a quarter. For example, expected
    // time 1000 and t2 900 give 4000 < 4500, so the line is rejected; t2 700 would be stored.
    if (e * 4 < (int64_t)t2 * 5) {
        if (g_verbose) log_printf("auto pilot: %d rejected (too slow)\n", group);
        return learn_too_slow;
    }
    if (g_verbose)
        log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", group,
                   s.time1 / 128.0, s.time2 / 128.0, s.tests, s.failures,
                   s.tests ? (double)s.sum1 / s.tests / 128.0 : 0.0, s.tests ? (double)s.sum2 / s.tests / 128.0 : 0.0,
                   t1 / 128.0, t2 / 128.0);
    int last_picked = s.last_picked;
    // The slot starts over with no tests or failures and a fresh id, keeping only last_picked.
    s = LineSlot{};
    // Points beyond max_line_points are cut off.
    s.points.assign(points.begin(), points.begin() + std::min<size_t>(points.size(), max_line_points));
    s.time1 = std::clamp(t1, 0, line_time_never);
    s.time2 = std::clamp(t2, 0, line_time_never);
    s.last_picked = last_picked;
    s.id = set->next_id++;
    set->changed = true;
    return learn_stored;
}

int lines_fill_empty_from(LineSet* set, const LineSet& other) {
    // Sets with different group counts are left alone.
    if (lines_group_count(*set) != lines_group_count(other)) return 0;
    int filled = 0;
    for (int g = 0; g < lines_group_count(*set); g++) {
        bool empty = true;
        for (const LineSlot& s : set->groups[(size_t)g].slots) empty &= s.vacant();
        if (!empty) continue;
        const LineSlot* fastest = nullptr;
        for (const LineSlot& s : other.groups[(size_t)g].slots)
            if (!s.vacant() && (!fastest || s.time2 < fastest->time2)) fastest = &s;
        // The line goes through lines_learn, so it is checked like any new line, and only stored
        // lines are counted.
        if (fastest) filled += lines_learn(set, g, fastest->points, false, fastest->time1, fastest->time2) == learn_stored;
    }
    return filled;
}

void lines_credit(LineSet* set, int group, int id, int t1, int t2) {
    LineSlot* s = lines_find(set, group, id);
    // Unknown lines and negative times are ignored, so nothing is counted.
    if (!s || t1 < 0 || t2 < 0) return;
    s->tests = add_saturated(s->tests, 1);
    // best1 and best2 keep the fastest times seen, while the sums feed the means in
    // lines_expected_time and lines_cost.
    s->best1 = std::min(s->best1, t1);
    s->best2 = std::min(s->best2, t2);
    s->sum1 = add_saturated(s->sum1, t1);
    s->sum2 = add_saturated(s->sum2, t2);
    set->changed = true;
}

void lines_fail(LineSet* set, int group, int id) {
    LineSlot* s = lines_find(set, group, id);
    if (!s) return;
    // The saturating add keeps the count at INT_MAX instead of wrapping.
    s->failures = add_saturated(s->failures, 1);
    set->changed = true;
}
