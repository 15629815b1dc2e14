// A session that switches to drive B and lists its IDs at once: the motor bit of B goes off
// and on again 57 us apart, which must not make the spindle start from rest (each command's
// interrupt would then come after the program's wait gave up, and satisfy the next one's).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/app/run.h"

namespace {

TEST(DriveSwitchSession, ReadIdListOfABlankDriveBAnswersEveryCommand) {
    RunResult r = run_disklens({"--drive-b", "blank", "--country", "1", "--keys", "15"});
    ASSERT_EQ(r.screen.size(), 25u);
    // Rows 2-24: 23 commands, each ended with MA at the second index pulse, 400 ms apart
    // (two revolutions at 300 rpm), which is the spacing of their interrupts.
    double previous_total = 0;
    for (int row = 1; row <= 23; ++row) {
        const std::string& line = r.screen[static_cast<std::size_t>(row)];
        SCOPED_TRACE(line);
        double total = 0, interval = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), " [%lf] %lf", &total, &interval), 2);
        EXPECT_NEAR(interval, 400.0, 0.1);
        if (row > 1) {
            EXPECT_NEAR(total - previous_total, interval, 0.02);
        }
        previous_total = total;
        EXPECT_EQ(line.find("??"), std::string::npos);
        EXPECT_NE(line.find("0x41  0x01  0x00"), std::string::npos);
    }
}

}  // namespace
