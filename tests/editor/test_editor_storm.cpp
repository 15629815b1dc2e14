// A storm of keys through the editor: whatever is pressed, the position stays on the screen
// and inside the buffer, and no byte outside the 32 KB transfer area changes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "editor/editor_board.h"

namespace {

using namespace keys;

// Plays random keys into buffer_editor for twelve starting sizes and checks the shared
// editor_state after each use. A patterned block allocated behind the buffer is compared at the
// end of each round, so a write running past the buffer shows up there.
TEST(EditorStorm, RandomKeysKeepStateInRangeAndWritesInTheBuffer) {
    const std::uint16_t pool[] = {UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, C_HOME, C_END,
                                  C_PGUP, C_PGDN, TAB, BKSP, ENTER, F1, F2, F3, F5, F6, F7, F8,
                                  ch('0'), ch('7'), ch('9'), ch('a'), ch('F'), ch('x'), SPACE, DEL, INS};
    // The fixed seed and the plain remainder below make the same key sequence on each run, so a
    // failing round can be repeated.
    std::mt19937 random(20261222);
    for (int round = 0; round < 12; ++round) {
        EditorBoard b(0);
        FarPtr after_guard = far_alloc(4096);  // the DOS block right after the buffer
        ASSERT_FALSE(far_is_null(after_guard));
        // The pattern varies from byte to byte, so a run of equal bytes written over it can't go
        // unnoticed.
        for (int i = 0; i < 4096; ++i) far_poke(far_advance(after_guard, i), static_cast<std::uint8_t>(i * 13));
        std::vector<std::uint8_t> guard(4096);
        far_read(guard.data(), after_guard, 4096);
        const std::uint16_t sizes[] = {0, 1, 15, 16, 17, 200, 255, 256, 300, 512, 4096, 32768};
        // One size per round: the round count must not exceed the length of this list.
        b.size = sizes[round];

        // Size and buffer carry over between the four uses, so later ones start from whatever the
        // earlier ones left.
        for (int use = 0; use < 4; ++use) {
            std::vector<std::uint16_t> script;
            for (int k = 0; k < 150; ++k) script.push_back(pool[random() % std::size(pool)]);
            script.push_back(ESC);
            b.front.script = script;
            // Rewinds the script; otherwise playback would go on from where the last use stopped.
            b.front.next = 0;
            try {
                buffer_editor(b.buffer, &b.size);
            } catch (const pc::RunEnded&) {
            }
            const EditorState& s = editor_state;
            // The editor gets a pointer to the size and may change it, so the limits below use the
            // value it left.
            EXPECT_LE(b.size, 32768);
            EXPECT_GE(s.top_line, 0);
            EXPECT_LT(s.top_line, std::max(1, editor_line_count(b.size)));
            EXPECT_GE(s.cursor_row, 0);
            EXPECT_LE(s.cursor_row, 15);
            EXPECT_GE(s.cursor_col, 0);
            EXPECT_LE(s.cursor_col, 15);
            EXPECT_TRUE(s.nibble == 0 || s.nibble == 1);
            // The limit is the last byte of the 32 KB area, not the current size: in an empty
            // buffer the cursor can still stand on column 15.
            EXPECT_LE(editor_cursor_offset(s), 32767);
        }
        std::vector<std::uint8_t> now(4096);
        far_read(now.data(), after_guard, 4096);
        EXPECT_EQ(now, guard) << "round " << round;
    }
}

}  // namespace
