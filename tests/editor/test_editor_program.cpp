// The editor inside the whole program: what a sector read puts into the buffer is what key 8
// shows, and a byte changed in the editor goes to the diskette with key 7 and comes back with
// key 6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/buffer_editor.h"
#include "fdc/transfer_buffer.h"
#include "platform/util/cp437.h"
#include "tui/boxes.h"
#include "tui/screen_board.h"

namespace {

using namespace keys;

std::vector<std::uint16_t> read_first_sector() {
    // Key 6, the five fields at their defaults (sector 1, 512 bytes, one sector, cylinder 0,
    // side 0), then ESC on the results window.
    return {ch('6'), ENTER, ENTER, ENTER, ENTER, ENTER, ESC};
}

TEST(EditorProgram, ReadShowsTheBootSectorThenWriteAndReadAgreeWithTheEditor) {
    pc::MachineOptions o = one_floppy_pc();
    o.country = 1;
    o.shift = true;
    ScreenBoard b(o);
    buffer_editor_reset();
    cp437_forget();

    // Read, open the editor (its help window comes first: ESC closes it), look.
    b.front.script = read_first_sector();
    b.keys({ch('8'), ESC});
    ASSERT_EQ(b.run_program(), -1);
    ASSERT_EQ(buffer_size, 512);
    std::uint8_t first[16];
    far_read(first, TransferBuffer, 16);
    std::string hex;
    for (int i = 0; i < 8; ++i) {
        static const char D[] = "0123456789ABCDEF";
        hex += D[first[i] >> 4];
        hex += D[first[i] & 15];
        if (i < 7) hex += ' ';
    }
    EXPECT_EQ(b.text(1, 2, 9), "  0000:  ");
    EXPECT_EQ(b.text(10, 2, 23), hex);
    EXPECT_NE(first[0], 0x5A) << "the buffer holds the diskette's bytes, not the pre-fill";
    std::string glyphs;
    for (std::uint8_t c : first) glyphs += c == 0 ? std::string(" ") : pc::utf8_encode(pc::cp437_to_unicode(c));
    EXPECT_EQ(b.text(62, 2, 16), glyphs) << "the same bytes as code page 437 characters";
    EXPECT_EQ(b.text(58, 21, 18), "Section     1/2   ");
    EXPECT_EQ(b.text(58, 22, 18), "  512 bytes buffer");
    EXPECT_EQ(b.text(3, 17, 4), "00F0");
}

TEST(EditorProgram, ChangedBufferWrittenWithKey7ComesBackWithKey6) {
    pc::MachineOptions o = one_floppy_pc();
    o.country = 1;
    o.shift = true;
    ScreenBoard b(o);
    buffer_editor_reset();
    cp437_forget();

    std::vector<std::uint16_t> script = read_first_sector();
    // Editor: close the help, byte 0 := 41h, Tab, byte 1 := "Z", leave.
    script.insert(script.end(), {ch('8'), ESC, ch('4'), ch('1'), TAB, ch('Z'), ESC});
    // Key 7: sector, size, count, cylinder, side, normal write; ESC on the results.
    script.insert(script.end(), {ch('7'), ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ESC});
    auto again = read_first_sector();
    script.insert(script.end(), again.begin(), again.end());
    script.push_back(ch('8'));
    b.front.script = script;
    ASSERT_EQ(b.run_program(), -1);
    EXPECT_EQ(b.front.next, b.front.script.size());

    EXPECT_EQ(far_peek(TransferBuffer), 0x41);
    EXPECT_EQ(far_peek(far_advance(TransferBuffer, 1)), 'Z');
    EXPECT_EQ(b.text(10, 2, 2), "41");
    EXPECT_EQ(b.text(62, 2, 2), "AZ");
}

}  // namespace
