// The start-up decisions taken on the machine's own answers: the language from the DOS
// country, the drives' first rates and the DMA threshold from the BIOS types, and the
// placement of the transfer buffer in the block DOS gives.
#include <gtest/gtest.h>

#include <optional>

#include "fdc/platform.h"
#include "fdc/transfer_buffer.h"
#include "lang/text.h"
#include "machine_helpers.h"
#include "shell/drive_types.h"
#include "shell/language.h"

namespace {

// Each case describes a PC through its options, builds it, makes it current with a MachineScope
// and calls one start-up function, which has only that machine to ask. The language and drive
// tests compare the returned values. The buffer tests also allocate afterwards, to learn from the
// next block what was kept and what was released. The machine is declared before its scope and so
// outlives it.
TEST(Language, SpanishForEachOfTheTwentyTwoCountries) {
    // The codes form no range: 54 and 56 are Spanish, but 55 in the next test is not, so each must
    // match exactly.
    const int codes[] = {54, 591, 57, 506, 56, 593, 503, 34, 63, 502, 504,
                         212, 52, 505, 507, 595, 51, 80, 508, 598, 58, 3};
    for (int code : codes) {
        pc::MachineOptions o = standard_options();
        o.country = code;
        auto m = make_machine(o);
        pc::MachineScope scope(*m);
        EXPECT_EQ(language_from_country(), 1) << "country " << code;
    }
}

TEST(Language, EnglishElsewhereAndOnAnOldDos) {
    struct Case {
        int country, dos_major;
    };
    // Country 34 is Spanish in the test above; here DOS 2 alone turns the result to English.
    for (Case c : {Case{1, 6}, Case{44, 6}, Case{55, 6}, Case{351, 6}, Case{33, 6}, Case{34, 2}}) {
        pc::MachineOptions o = standard_options();
        o.country = c.country;
        o.dos_major = c.dos_major;
        o.dos_minor = c.dos_major == 2 ? 11 : 22;
        auto m = make_machine(o);
        pc::MachineScope scope(*m);
        EXPECT_EQ(language_from_country(), 0) << "country " << c.country << " DOS " << c.dos_major;
    }
}

TEST(DriveStartup, RatesThresholdAndDriveCountFromTheBiosTypes) {
    struct Case {
        const char* name;
        int type_a, type_b;  // type_b 0: drive B: not fitted
        std::optional<int> answer_a, answer_b;  // INT 13h AH=08h instead of the type; -1 none
        std::optional<int> equipment_drives;
        // The threshold follows the more demanding drive: a 1.2M drive gives 11 alone but 13
        // beside a 1.44M one. A drive that is absent or whose type is unknown gets rate code 0.
        int rate_a, rate_b, kb, count;
    };
    // An answer of 0 for drive 1 is final, even when the equipment word counts two drives. Only
    // when the BIOS gives no answer does that word decide, and the drive then counts although its
    // type stays unknown.
    const Case cases[] = {
        {"360K + 720K", 1, 3, {}, {}, {}, 1, 2, 7, 2},
        {"1.44M + 1.2M", 4, 2, {}, {}, {}, 0, 0, 13, 2},
        {"1.2M alone", 2, 0, {}, {}, {}, 0, 0, 11, 1},
        {"2.88M type 5", 5, 0, {}, {}, {}, 0, 0, 26, 1},
        {"720K + type 6", 3, 6, {}, {}, {}, 2, 0, 26, 2},
        {"BIOS says 0 for drive 1, equipment counts two", 4, 3, {}, 0, 2, 0, 0, 13, 1},
        {"no answer for drive 1, equipment counts two", 4, 3, {}, -1, 2, 0, 0, 13, 2},
        {"no answer for drive 1, equipment counts one", 4, 3, {}, -1, 1, 0, 0, 13, 1},
        {"no answer for drive 0", 1, 0, -1, {}, {}, 0, 0, 7, 1},
    };
    for (const Case& c : cases) {
        pc::MachineOptions o = standard_options();
        o.drive[0].type = c.type_a;
        // No diskette is needed: the expected values depend on the drive types alone.
        o.drive[0].medium.kind = pc::MediumSpec::Kind::NONE;
        if (c.type_b) fit_drive(o, 1, c.type_b);
        o.drive[0].bios_answer = c.answer_a;
        o.drive[1].bios_answer = c.answer_b;
        o.equipment_drives = c.equipment_drives;
        auto m = make_machine(o);
        pc::MachineScope scope(*m);
        DriveStartup s = drive_startup();
        EXPECT_EQ(s.rate_code[0], c.rate_a) << c.name;
        EXPECT_EQ(s.rate_code[1], c.rate_b) << c.name;
        EXPECT_EQ(s.dma_warning_kb, c.kb) << c.name;
        EXPECT_EQ(s.drive_count, c.count) << c.name;
    }
}

TEST(TransferBuffer, PlacedSoThatItNeverCrossesA64KPage) {
    struct Case {
        std::uint32_t block, buffer;
    };
    // The buffer is 32 KB inside a 64 KB block, so a page boundary can cut only one half. From
    // 2A000h it would run to 32000h and cross 30000h, so it moves up 8000h; from 30010h it ends at
    // 38010h and stays.
    for (Case c : {Case{0x30010, 0x30010}, Case{0x2A000, 0x32000}, Case{0x1F000, 0x27000}}) {
        pc::MachineOptions o = standard_options();
        o.free_first_segment = static_cast<std::uint16_t>(c.block >> 4);
        // 3000h paragraphs are 192 KB, enough for the 64 KB block and the probe.
        o.free_paragraphs = 0x3000;
        auto m = make_machine(o);
        pc::MachineScope scope(*m);
        FarPtr buffer;
        FarPtr block = transfer_buffer_alloc(&buffer);
        EXPECT_EQ(physical_address(block), c.block);
        EXPECT_EQ(physical_address(buffer), c.buffer) << std::hex << c.block;
        // With so small an offset, the 32 KB can be addressed without the offset wrapping round in
        // its segment.
        EXPECT_LT(buffer.off, 16);
        // Equality is allowed: a buffer may end exactly at the page's end.
        EXPECT_LE((physical_address(buffer) & 0xFFFF) + 32768, 0x10000u);
        // The probe was given back: the next block comes straight after the 64 KB one.
        FarPtr next = far_alloc(16);
        EXPECT_GE(physical_address(next), c.block + 0x10000);
        EXPECT_LT(physical_address(next), c.block + 0x10000 + 0x100);
    }
}

TEST(TransferBuffer, TooLittleMemoryShowsTheMessageAndKeepsNothing) {
    struct Case {
        std::uint32_t paragraphs;  // 4096 paragraphs is the block alone, no room for the probe
    };
    // FFFh paragraphs are 16 bytes short of the block, so the first request fails; with 1000h the
    // block fits and the failure comes at the probe.
    for (Case c : {Case{0x0FFF}, Case{0x1000}}) {
        pc::MachineOptions o = standard_options();
        o.country = 34;
        o.free_first_segment = 0x2000;
        o.free_paragraphs = c.paragraphs;
        auto m = make_machine(o);
        pc::MachineScope scope(*m);
        // Set by hand, since language_from_country() is not called here and the country option
        // alone does not change it.
        spanish = 1;
        con_window(1, 1, 80, 25);
        FarPtr buffer{0x1234, 0x0005};
        pc::Nanos t0 = m->now();
        FarPtr block = transfer_buffer_alloc(&buffer);
        EXPECT_TRUE(far_is_null(block));
        // The message must stay up for at least two seconds of the machine's virtual time.
        EXPECT_GE(m->now() - t0, 2000 * pc::NS_PER_MS);
        // Whatever was obtained went back: the whole free memory is one block again.
        FarPtr all = far_alloc(c.paragraphs * 16 > 65536 ? 65536 : c.paragraphs * 16);
        // The request is for all the free memory, 65520 or 65536 bytes, so a single paragraph
        // still held would make it fail.
        EXPECT_FALSE(far_is_null(all)) << c.paragraphs;
        const char* text = "Memoria insuficiente para DISKLENS";
        std::uint16_t seg = con_screen_segment();
        for (int i = 0; text[i]; ++i) {
            // Row 12, column 24: the 34 characters are centred with 23 blank columns before them,
            // and the first cell is at offset (880 + 23) * 2 = 1806. The character is the word's
            // low byte, the attribute its high byte.
            std::uint16_t cell = far_peek_word(FarPtr{seg, static_cast<std::uint16_t>((11 * 80 + 23 + i) * 2)});
            EXPECT_EQ(cell & 0xFF, static_cast<unsigned char>(text[i]));
            EXPECT_EQ(cell >> 8, 0x0C) << "light red on black";
        }
    }
}

}  // namespace
