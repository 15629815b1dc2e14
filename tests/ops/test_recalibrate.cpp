// Recalibrate and seek on the virtual PC: the lines per pass, the pause and the key wait.
#include <gtest/gtest.h>

#include "ops/recalibrate.h"
#include "ops_machine.h"

using namespace opstest;

namespace {
// Screen rows of the pop-ups' interiors: recalibrate from row 11, seek from row 10.
int recal_row(int r) { return 10 + r; }
int seek_row(int r) { return 9 + r; }
}  // namespace

TEST(Recalibrate, HeadAtCylinder81NeedsTwoPassesAndNoKey) {
    OpsMachine pc;
    seek(0, 0, 81, 0);  // pauses 750 ms on success
    ASSERT_EQ(pc.fe.shots.size(), 1u);
    EXPECT_TRUE(pc.last_shot().has("ST0 = 0x20"));
    EXPECT_TRUE(pc.last_shot().has("Track = 81"));

    recalibrate(0, 0, 0, 1);
    ASSERT_EQ(pc.fe.shots.size(), 2u);
    const Shot& s = pc.last_shot();
    EXPECT_EQ(s.kind, 'w');  // the pause, no key wait
    // 79 steps leave the head at cylinder 2 with an equipment check (the chip clears its
    // cylinder count at the start); the second pass gets home.
    EXPECT_EQ(s.column(recal_row(1), "ST0 = 0x70"), 31 + 4);
    EXPECT_EQ(s.column(recal_row(2), "Track = 0"), 31 + 4) << s.row(recal_row(2));
    EXPECT_EQ(s.column(recal_row(3), "ST0 = 0x20"), 31 + 4);
    EXPECT_EQ(s.column(recal_row(4), "Track = 0"), 31 + 4);
    EXPECT_FALSE(s.has("Recalibrate A:"));  // the heading is cleared after the first pass
}

TEST(Recalibrate, FirstPassSuccessShowsOnePairAndPausesOnlyFromKey0) {
    OpsMachine pc;
    recalibrate(0, 0, 0, 0);
    EXPECT_TRUE(pc.fe.shots.empty());  // start-up: closes at once
    recalibrate(0, 0, 0, 1);
    ASSERT_EQ(pc.fe.shots.size(), 1u);
    const Shot& s = pc.last_shot();
    EXPECT_TRUE(s.has("ST0 = 0x20"));
    EXPECT_FALSE(s.row(recal_row(3)).find("ST0") != std::string::npos);
}

TEST(Recalibrate, SilentControllerShowsQuestionMarksAndWaitsForAKey) {
    OpsMachine pc;
    ScriptedFdc fdc;
    fdc.silent = true;
    pc.plug(fdc);
    pc.type("x");
    recalibrate(0, 0, 0, 0);
    ASSERT_EQ(pc.fe.shots.size(), 1u);
    const Shot& s = pc.last_shot();
    EXPECT_EQ(s.kind, 'k');
    EXPECT_EQ(s.column(recal_row(1), "ST0 = ??"), 35);
    EXPECT_EQ(s.column(recal_row(3), "ST0 = ??"), 35);
    EXPECT_EQ(s.column(recal_row(6), " Press any key "), 33);

    pc.type("x");
    seek(0, 0, 5, 0);
    const Shot& t = pc.last_shot();
    EXPECT_EQ(t.column(seek_row(1), "ST0 = ??"), 35);
    EXPECT_EQ(t.column(seek_row(4), " Press any key "), 33);
}

TEST(Recalibrate, UnitByteOfHead1OnDrive1) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    recalibrate(1, 1, 0, 0);
    EXPECT_TRUE(fdc.wrote({0x07, 0x05, 0x08}));
    fdc.sense_reply = {0x21, 0x05};
    seek(1, 1, 5, 0);
    EXPECT_TRUE(fdc.wrote({0x0F, 0x05, 0x05, 0x08}));
    EXPECT_TRUE(pc.last_shot().has("Track = 5"));
}

TEST(Recalibrate, SeekFailureWaitsForAKey) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    fdc.sense_reply = {0x60, 0x03};  // abnormal termination, seek end
    pc.type("x");
    seek(0, 0, 3, 0);
    const Shot& s = pc.last_shot();
    EXPECT_EQ(s.kind, 'k');
    EXPECT_TRUE(s.has("ST0 = 0x60"));
    EXPECT_TRUE(s.has("Track = 3"));
    EXPECT_TRUE(s.has(" Press any key "));
}
