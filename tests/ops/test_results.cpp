// The results window over a scripted controller: field order, verdict, bit lines, the
// silent controller and the key that closes the window.
#include <gtest/gtest.h>

#include "fdc/platform.h"
#include "lang/text.h"
#include "ops/results.h"
#include "ops_machine.h"
#include "platform/machine/keyboard.h"

using namespace opstest;

namespace {
// Screen row of interior row r of the results window (rows 7-22, interior from row 8).
int window_row(int r) { return 7 + r; }
}  // namespace

TEST(Results, FieldsVerdictAndBitLines) {
    struct Case {
        std::vector<std::uint8_t> result;  // ST0 ST1 ST2 C H R N
        const char* verdict;
        std::vector<const char*> bit_lines;  // from interior row 6 on
    } cases[] = {
        {{0x00, 0x00, 0x00, 1, 0, 1, 2}, "READ RESULTS: OK", {}},
        {{0x40, 0x80, 0x00, 0, 0, 18, 2}, "READ RESULTS: ERROR!", {"ST1(7): EN (End of cylinder)"}},
        {{0x40, 0x25, 0x20, 0, 0, 1, 2},
         "READ RESULTS: ERROR!",
         {"ST1(0): MA (Missing Address Mark)", "ST1(2): ND (No data)", "ST1(5): DE (Data Error)",
          "ST2(5): DD (Data Error in Data Field)"}},
        {{0x40, 0x48, 0x8C, 0, 0, 1, 2}, "READ RESULTS: ERROR!", {}},  // unlisted bits only
        {{0x00, 0x04, 0x00, 0, 0, 1, 2}, "READ RESULTS: OK", {"ST1(2): ND (No data)"}},
    };
    for (const Case& c : cases) {
        OpsMachine pc;
        ScriptedFdc fdc;
        pc.plug(fdc);
        fdc.results.assign(c.result.begin(), c.result.end());
        pc.type("\x1b");
        show_results(RESULTS_READ, 0, 0);
        ASSERT_EQ(pc.fe.shots.size(), 1u);
        const Shot& s = pc.last_shot();
        SCOPED_TRACE(c.verdict);
        EXPECT_NE(s.row(window_row(1)).find(c.verdict), std::string::npos) << s.row(window_row(1));
        char st0[16], st1[16], st2[16];
        std::snprintf(st0, sizeof st0, "[ST0 0x%02X]", c.result[0]);
        std::snprintf(st1, sizeof st1, "[ST1 0x%02X]", c.result[1]);
        std::snprintf(st2, sizeof st2, "[ST2 0x%02X]", c.result[2]);
        EXPECT_NE(s.row(window_row(3)).find(st0), std::string::npos);
        EXPECT_NE(s.row(window_row(3)).find(st2), std::string::npos);
        EXPECT_NE(s.row(window_row(4)).find(st1), std::string::npos);
        EXPECT_NE(s.row(window_row(4)).find("[ST3 0x20]"), std::string::npos);
        char chrn[64];
        std::snprintf(chrn, sizeof chrn, "[Sector   %3d]", c.result[5]);
        EXPECT_NE(s.row(window_row(3)).find(chrn), std::string::npos);
        std::snprintf(chrn, sizeof chrn, "[Size     %3d]", c.result[6]);
        EXPECT_NE(s.row(window_row(4)).find(chrn), std::string::npos);
        std::snprintf(chrn, sizeof chrn, "[Cylinder %3d]", c.result[3]);
        EXPECT_NE(s.row(window_row(3)).find(chrn), std::string::npos);
        for (std::size_t i = 0; i < c.bit_lines.size(); ++i)
            EXPECT_NE(s.row(window_row(6 + static_cast<int>(i))).find(c.bit_lines[i]),
                      std::string::npos)
                << "bit line " << i;
        EXPECT_EQ(s.row(window_row(6 + static_cast<int>(c.bit_lines.size()))).find("ST"),
                  std::string::npos);
        EXPECT_FALSE(s.has("ST1(3)") || s.has("ST1(6)") || s.has("ST2(2)") || s.has("ST2(7)"));
    }
}

TEST(Results, SilentControllerIsShownAndNotAskedForDriveStatus) {
    OpsMachine pc;
    ScriptedFdc fdc;
    fdc.silent = true;
    pc.plug(fdc);
    pc.type("\x1b");
    show_results(RESULTS_WRITE, 0, 0);
    const Shot& s = pc.last_shot();
    EXPECT_TRUE(s.has("WRITE RESULTS: ERROR!"));
    EXPECT_TRUE(s.has("[ST0 0x??]  FDC does not respond!"));
    EXPECT_FALSE(s.has("[ST1"));
    EXPECT_FALSE(s.has("[ST3"));
}

TEST(Results, MissingLaterBytesShowAsQuestionMarks) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    fdc.results = {0x00, 0x00};  // ST0 and ST1, then nothing
    fdc.silent_when_empty = true;
    pc.type("\x1b");
    show_results(RESULTS_FORMAT, 0, 0);
    const Shot& s = pc.last_shot();
    EXPECT_TRUE(s.has("FORMAT RESULTS: OK"));
    EXPECT_TRUE(s.has("[ST2 0x??]"));
    EXPECT_TRUE(s.has("[Cylinder ??]"));
    EXPECT_TRUE(s.has("[Size     ??]"));
    EXPECT_TRUE(s.has("[ST3 0x??]"));
}

TEST(Results, DriveStatusUsesTheHeadAsGivenAndOtherKindsHaveNoTitle) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    fdc.results = {0x00, 0x00, 0x00, 0, 2, 1, 2};
    pc.type("\x1b");
    show_results(7, 1, 2);
    EXPECT_TRUE(fdc.wrote({0x04, 0x09}));
    // The verdict stands where a title would begin.
    EXPECT_EQ(pc.last_shot().column(window_row(1), ": OK"), 12 + 2);
}

TEST(Results, EscIsTakenAnyOtherKeyStaysForTheMainLoop) {
    for (char key : {'\x1b', '6'}) {
        OpsMachine pc;
        ScriptedFdc fdc;
        pc.plug(fdc);
        fdc.results = {0x00, 0x00, 0x00, 1, 0, 1, 2};
        pc.type(std::string(1, key));
        show_results(RESULTS_READ, 0, 0);
        EXPECT_EQ(pc.m->keyboard->count(), key == '6' ? 1 : 0) << int(key);
    }
}

TEST(Results, MoreBitLinesThanRowsEndInOneRowOfTags) {
    OpsMachine pc;
    ScriptedFdc fdc;
    pc.plug(fdc);
    fdc.results = {0x40, 0xFF, 0xFF, 0, 0, 1, 2};  // eleven listed bits
    pc.type("\x1b");
    show_results(RESULTS_READ, 0, 0);
    const Shot& s = pc.last_shot();
    EXPECT_NE(s.row(window_row(13)).find("ST2(1): BC (Bad Cylinder)"), std::string::npos);
    EXPECT_NE(s.row(window_row(14)).find("ST2(4) ST2(5) ST2(6)"), std::string::npos);
    EXPECT_TRUE(s.has("└"));  // the frame's bottom row is intact
}

TEST(Results, SpanishTexts) {
    OpsMachine pc;
    spanish = 1;
    ScriptedFdc fdc;
    pc.plug(fdc);
    fdc.results = {0x00, 0x00, 0x00, 1, 0, 1, 2};
    pc.type("\x1b");
    show_results(RESULTS_READ, 0, 0);
    EXPECT_TRUE(pc.last_shot().has("RESULTADO LECTURA: CORRECTO"));
    EXPECT_TRUE(pc.last_shot().has("[Cilindro   1]"));
    EXPECT_TRUE(pc.last_shot().has("[Tamaño     2]"));

    fdc.silent = true;
    pc.type("\x1b");
    show_results(RESULTS_FORMAT, 0, 0);
    EXPECT_TRUE(pc.last_shot().has("RESULTADO FORMATEO: ¡ERROR!"));
    EXPECT_TRUE(pc.last_shot().has("[ST0 0x??]   ¡El FDC no responde!"));
    spanish = 0;
}
