// Read IDs on the virtual PC: rotation order and intervals against the track's physics, a
// drive without a medium, ESC during a pass, and another pass in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ops/read_ids.h"
#include "ops/recalibrate.h"
#include "ops_machine.h"
#include "platform/media/standard_layouts.h"

using namespace opstest;

namespace {

struct Row {
    bool timed = false;
    double total_ms = 0, interval_ms = 0;
    int sector = -1;  // -1: the "??" line
};

// Rows 2-24 of the list: the timing column from column 4, then the sector number.
Row parse_row(const std::string& line) {
    Row r;
    std::string timing = line.substr(3, 18);
    r.timed = timing.find("N.D.") == std::string::npos;
    if (r.timed) std::sscanf(timing.c_str(), "[%lf]%lf", &r.total_ms, &r.interval_ms);
    std::string rest = line.substr(21);
    if (rest.find("??") == std::string::npos || rest.find("0x") != std::string::npos)
        r.sector = std::stoi(rest.substr(0, 6));
    return r;
}

}  // namespace

TEST(ReadIds, StandardTracksInRotationOrderWithPhysicalIntervals) {
    struct Case {
        const char* builtin;
        const char* geometry;
        int drive_type, rate_code;
        double byte_ms;  // one MFM byte at the data rate
    } cases[] = {
        {"1440", "1.44M", 4, 0, 0.016},
        {"1200", "1.2M", 2, 0, 0.016},
        {"720", "720K", 3, 2, 0.032},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        pc::MachineOptions o = OpsMachine::default_options();
        o.drive[0].type = c.drive_type;
        o.drive[0].medium.builtin = c.builtin;
        OpsMachine pc(o);
        recalibrate(0, 0, c.rate_code, 0);
        pc.type("x");
        read_ids(0, 1, 0, c.rate_code);
        const Shot& s = pc.last_shot();
        ASSERT_TRUE(s.has("Press SPACE BAR to read more ID's"));
        EXPECT_TRUE(s.has("  Milliseconds   "));

        const pc::StandardGeometry* g = pc::geometry_by_name(c.geometry);
        // ID to ID: sync, mark, ID, CRC, gap 2, sync, mark, data, CRC, gap 3.
        const double slot_ms = (62 + 512 + g->gap3_format) * c.byte_ms;
        int steps = 0;
        Row previous;
        for (int r = 2; r <= 24; ++r) {
            Row row = parse_row(s.row(r));
            SCOPED_TRACE(s.row(r));
            ASSERT_GE(row.sector, 1);
            ASSERT_TRUE(row.timed);
            if (r > 2) {
                EXPECT_EQ(row.sector, previous.sector % g->sectors + 1);  // rotation order
                EXPECT_NEAR(row.total_ms - previous.total_ms, row.interval_ms, 0.0101);
            } else {
                EXPECT_NEAR(row.total_ms, row.interval_ms, 0.0001);
            }
            if (row.sector != g->sectors) {  // the step past the index holds gap 4b and more
                EXPECT_NEAR(row.interval_ms, slot_ms, 0.01);
                ++steps;
            }
            previous = row;
        }
        EXPECT_GE(steps, 20);
    }
}

TEST(ReadIds, NoMediumGivesQuestionMarksWithoutHanging) {
    pc::MachineOptions o = OpsMachine::default_options();
    o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
    OpsMachine pc(o);
    pc.type("x");
    read_ids(0, 1, 0, 0);
    const Shot& s = pc.last_shot();
    ASSERT_TRUE(s.has("Press SPACE BAR to read more ID's"));
    for (int r = 2; r <= 24; ++r) {
        EXPECT_EQ(s.row(r).substr(3, 18), "       N.D.       ");
        EXPECT_EQ(s.row(r).substr(21, 56), "    ??       ??          ??       ??     ??    ??    ?? ");
    }
}

TEST(ReadIds, EscDuringAPassLeavesAtOnce) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    const pc::Nanos start = pc.m->now();
    pc.fe.timed_at = start + 30 * pc::NS_PER_MS;
    pc.fe.timed_key = KEY_ESC;
    read_ids(0, 1, 0, 0);
    EXPECT_TRUE(pc.fe.shots.empty());  // neither the list nor the prompt
    EXPECT_LT(pc.m->now() - start, 100 * pc::NS_PER_MS);
}

TEST(ReadIds, OtherKeysDuringAPassAreSwallowedAndSpaceReadsAgainInPlace) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    pc.fe.timed_at = pc.m->now() + 30 * pc::NS_PER_MS;
    pc.fe.timed_key = 'q';
    pc.type(" x");
    read_ids(0, 1, 0, 0);
    ASSERT_EQ(pc.fe.shots.size(), 2u);
    for (const Shot& s : pc.fe.shots) {
        EXPECT_TRUE(s.has("Press SPACE BAR to read more ID's"));
        EXPECT_GE(parse_row(s.row(2)).sector, 1);
    }
}
