/*
 * Checks the bike catalogue through its lookup functions: the table's order, size and unique
 * names; that each row's torque curve, masses, gearing and suspension fall in a band for its
 * engine; how unknown names fall back with a logged message; and how menu positions, paint
 * prefixes and aliases map to rows. The tests share only the catalogue and the message log, which
 * the fallback test clears before reading it.
 */
#include "core/messages.h"
#include "sim/catalogue.h"
#include "sim/drivetrain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {
// Fails the test when the name is missing, but still returns row 0 so the caller reads a real
// record instead of indexing at -1.
const BikeRecord& row(const char* name) {
    int i = bike_find(name);
    EXPECT_GE(i, 0) << name;
    return bike_catalogue()[i < 0 ? 0 : i];
}
}  // namespace

TEST(Catalogue, HasEightyRowsInOrderWithTheirEngineClasses) {
    const BikeRecord* c = bike_catalogue();
    EXPECT_STREQ(c[0].model, "cr125");
    EXPECT_STREQ(c[9].model, "crf450(2011)");
    EXPECT_STREQ(c[44].model, "yz250f_se(2006)");
    EXPECT_STREQ(c[49].model, "yz250f(2017)");
    EXPECT_STREQ(c[79].model, "rs50yz");
    EXPECT_STREQ(row("350sxf(2011)").engine_class, "450f");
    EXPECT_STREQ(row("350sxf(2013)").engine_class, "250f");
    EXPECT_STREQ(row("kx250(2006)").engine_class, "250");
    EXPECT_STREQ(row("rs50kx").engine_class, "50");
    // Putting every model name into a set and comparing its size with bike_count shows that no
    // name repeats.
    std::set<std::string> names;
    for (int i = 0; i < bike_count; i++) names.insert(c[i].model);
    EXPECT_EQ(names.size(), (size_t)bike_count);
}

TEST(Catalogue, EveryRowIsAPlausibleBikeOfItsClass) {
    struct ClassBand {
        const char* engine_class;
        float peak_low, peak_high, mass_low, mass_high;
    };
    const ClassBand bands[] = {{"125", 14, 18, 3.3f, 4.1f},
                               {"250", 24, 32, 3.6f, 4.4f},
                               {"250f", 17, 24, 3.9f, 4.7f},
                               {"350", 24, 30, 4.2f, 4.9f},
                               {"450f", 26, 38, 4.2f, 5.1f},
                               {"50", 2, 3.2f, 1.3f, 1.8f}};
    const BikeRecord* c = bike_catalogue();
    for (int i = 0; i < bike_count; i++) {
        const BikeRecord& b = c[i];
        SCOPED_TRACE(b.model);
        const ClassBand* band = nullptr;
        // The 350s have their own engine, whichever class lists them.
        const char* engine = strncmp(b.model, "350", 3) ? b.engine_class : "350";
        for (const ClassBand& x : bands)
            if (!strcmp(x.engine_class, engine)) band = &x;
        ASSERT_NE(band, nullptr);
        float peak = 0, peak_rpm = 0;
        // Table entries are 500 rpm apart, and only a strictly greater value replaces the peak, so
        // ties keep the lower rpm; a peak at k = 20 means 10000 rpm.
        for (int k = 0; k < torque_table_size; k++)
            if (b.open_torque[k] > peak) peak = b.open_torque[k], peak_rpm = k * 500.0f;
        EXPECT_GE(peak, band->peak_low);
        EXPECT_LE(peak, band->peak_high);
        EXPECT_GE(b.frame_mass, band->mass_low);
        EXPECT_LE(b.frame_mass, band->mass_high);
        // Shifting up happens past the peak but before the limiter cuts.
        EXPECT_GT(b.shift_up_rpm, peak_rpm - 1500);
        EXPECT_GT(engine_table_torque(b, b.shift_up_rpm, 1), 0.5f * peak);
        EXPECT_LT(b.shift_down_rpm, b.shift_up_rpm);
        // Engine braking above idle, the gears falling, five of them.
        EXPECT_LT(engine_table_torque(b, 6000, 0), 0);
        // gears[0..4] must strictly fall, and the entry after them must not be positive.
        for (int g = 1; g < 5; g++) EXPECT_LT(b.gears[g], b.gears[g - 1]);
        EXPECT_LE(b.gears[5], 0);
        EXPECT_GT(b.fork_rate[1], b.fork_rate[0]);
        EXPECT_GT(b.shock_rate[0], 1000);
        EXPECT_GT(b.rider_mass, 2.5f);
    }
    // Makers and years differ a little, not a lot.
    const BikeRecord& a = row("kx450f(2018)");
    const BikeRecord& b = row("yz450f(2011)");
    EXPECT_NE(a.frame_mass, b.frame_mass);
    EXPECT_NEAR(a.frame_mass / b.frame_mass, 1, 0.06);
}

TEST(Catalogue, UnknownNamesFallBackWithAMessage) {
    messages_clear();
    EXPECT_EQ(bike_find_or_fallback("yz250f(2017)"), bike_find("yz250f(2017)"));
    // No recent message after an exact match shows that a found name logs nothing.
    EXPECT_EQ(message_recent(0), nullptr);
    EXPECT_STREQ(bike_catalogue()[bike_find_or_fallback("sr125")].model, "cr125");
    EXPECT_STREQ(message_recent(0), "bike info for 'sr125' not found using 'cr125' instead");
    // The first name holding "250f" (crf250 rows do not).
    EXPECT_STREQ(bike_catalogue()[bike_find_or_fallback("nothing at all, not a bike")].model, "kx250f(2007)");
    // The logged name is cut to its first 20 characters.
    EXPECT_STREQ(message_recent(0), "bike info for 'nothing at all, not ' not found using 'kx250f(2007)' instead");
}

TEST(Catalogue, MenuListsEveryBikeOnceWithItsPaintPrefix) {
    std::set<int> seen;
    for (int i = 0; i < bike_menu_count(); i++) seen.insert(bike_menu_entry(i));
    EXPECT_EQ(seen.size(), (size_t)bike_count);
    EXPECT_EQ(seen.count(-1), 0u);
    // Menu position 0 holds "450sxf(2018)" while catalogue row 0 is "cr125", so menu order is not
    // catalogue order.
    EXPECT_EQ(bike_menu_find("450sxf(2018)"), 0);
    EXPECT_EQ(bike_menu_find("rs50yz"), bike_count - 1);
    EXPECT_STREQ(bike_paint_prefix(bike_find("450sxf(2018)")), "450sxfv2016-");
    EXPECT_STREQ(bike_paint_prefix(bike_find("crf450(2013)")), "crf450v2013-");
    EXPECT_STREQ(bike_paint_prefix(bike_find("cr125")), "cr125-");
    // A rs50 row can share another model's paint prefix.
    EXPECT_STREQ(bike_paint_prefix(bike_find("rs50cr")), "cr125-");
    EXPECT_STREQ(bike_paint_prefix(bike_find("yz250f_se(2006)")), "yz250f_se-");
    EXPECT_STREQ(bike_alias("yz250f"), "yz250f(2008)");
    EXPECT_STREQ(bike_alias("kx250f"), "kx250f(2008)");
    EXPECT_STREQ(bike_alias("cr125"), "cr125");
}
