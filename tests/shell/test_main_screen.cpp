// The main screen and its status line, drawn on the virtual PC and read back from screen
// memory, in both languages.
#include <gtest/gtest.h>

#include <string>

#include "lang/text.h"
#include "shell/main_screen.h"
#include "tui/boxes.h"
#include "tui/screen_board.h"

namespace {

// Checks the main screen cell by cell. Two tests set the global `spanish` and call the drawing
// functions themselves, on a ScreenBoard that must exist first because it makes its virtual PC the
// current machine. Another runs the whole program from scripted keys and lets the machine's DOS
// country choose the language. The last passes arguments to run_disklens and examines the text
// lines it returns, so there columns are counted in UTF-8 glyphs.
struct LanguageScope {
    // Initialised before the constructor body runs, so it holds the caller's language and not the
    // new one.
    int saved = spanish;
    explicit LanguageScope(int s) { spanish = s; }
    ~LanguageScope() { spanish = saved; }
};

// One menu entry, drawn from a 1-based cell: a key five cells wide, made of two half blocks around
// the three-character caption, then the label from column + 5.
struct MenuLine {
    int column, row;
    const char* caption;
    const char* es;
    const char* en;
    // Both colours belong to the key: label_colour is the foreground of the caption inside it,
    // while the text to its right is white on cyan for every entry.
    int key_colour, label_colour;
};

// The two colour pairs alternate down each column and are opposed across the screen: row 21 has
// 5/15 on the left and 7/0 on the right.
const MenuLine MENU[] = {
    {3, 15, " 0 ", " Recalibrar unidades + reset.", " Recalibrate drives & reset.", 5, 15},
    {3, 16, " 1 ", " Seleccionar unidad.", " Select drive.", 7, 0},
    {3, 17, " 2 ", " Seleccionar densidad + enviar specify.", " Select density & send specify.", 5, 15},
    {3, 18, " 3 ", " Posicionar cabezal.", " Seek to new track.", 7, 0},
    {3, 19, " 4 ", " Cambiar de cabezal.", " Select other head.", 5, 15},
    {3, 20, " 5 ", " Leer ID's.", " Read ID's.", 7, 0},
    {3, 21, " 6 ", " Leer sector al buffer interno.", " Read sector into internal buffer.", 5, 15},
    {3, 22, " 7 ", " Escribir sector del buffer interno.", " Write internal buffer's sector.", 7, 0},
    {3, 23, " 8 ", " Ver o editar sector del buffer interno.", " View or edit internal buffer's sector.", 5, 15},
    {3, 24, " 9 ", " Formatear pista.", " Format track.", 7, 0},
    {51, 21, "F10", " Leer pista cruda.", " Read a raw track.", 7, 0},
    {51, 22, " A ", " Conmutar MF/MFM.", " Change MF/MFM.", 5, 15},
    {51, 23, " I ", " Información disco K4.", " K4 disk information.", 7, 0},
    {51, 24, "ESC", " Salir (ALT-X rápido).", " Exit (ALT-X quit!).", 5, 15},
};

// Counts screen cells by leaving out UTF-8 continuation bytes (10xxxxxx). " Salir (ALT-X rápido)."
// is 23 bytes but 22 cells, and ScreenBoard::text() takes cells.
std::size_t glyphs(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(MainScreen, TitleMenuAndFramesInBothLanguages) {
    for (int lang : {1, 0}) {
        // A new board for each language, so text left by the Spanish pass cannot satisfy the
        // English one.
        ScreenBoard b;
        LanguageScope language(lang);
        cp437_forget();
        show_main_screen();

        std::string title = lang ? "ANALISIS AVANZADO A BAJO NIVEL DE DISQUETES"
                                 : " ADVANCED LOW LEVEL DISK ANALYSIS UTILITY";
        EXPECT_EQ(b.text(9, 10, static_cast<int>(title.size())), title);
        // Bit 7 is masked off, so blinking or a bright background makes no difference here. The
        // cell is one to the right because the English title starts with a blank.
        EXPECT_EQ(b.attr(9 + 1, 10) & 0x7F, 0x3E) << "yellow on cyan";
        // The fragment shares row 10 with the title, whose longer, 43-cell Spanish form ends at
        // column 51.
        EXPECT_EQ(b.text(53, 10, 3), "▀▀▀") << "the sixth banner row's fragment";

        for (const MenuLine& m : MENU) {
            std::string label = lang ? m.es : m.en;
            EXPECT_EQ(b.text(m.column, m.row, 5), std::string("▌") + m.caption + "▐") << m.caption;
            EXPECT_EQ(b.text(m.column + 5, m.row, static_cast<int>(glyphs(label))), label);
            int dark = m.key_colour > 7 ? m.key_colour - 8 : m.key_colour;
            // Key colour 5 gives 5Dh for the lit left edge, 5Fh for the caption and 58h for the
            // shaded right edge; key colour 7 gives 7Fh, 70h and 78h.
            EXPECT_EQ(b.attr(m.column, m.row), dark << 4 | (m.key_colour + 8)) << m.caption;
            EXPECT_EQ(b.attr(m.column + 2, m.row), dark << 4 | m.label_colour) << m.caption;
            EXPECT_EQ(b.attr(m.column + 4, m.row), dark << 4 | 8) << m.caption;
            // Column + 5 is the label's leading blank, so this is its first letter.
            EXPECT_EQ(b.attr(m.column + 6, m.row), 0x3F) << "label white on cyan";
        }

        // Status frame: outer raised light cyan / dark grey, inner sunken.
        EXPECT_EQ(b.text(51, 14, 3), "┌──");
        // D9h is the bottom right corner in CP437; with the top left one it fixes the frame at
        // columns 51 to 77, rows 14 to 20.
        EXPECT_EQ(b.ch(77, 20), 0xD9);
        EXPECT_EQ(b.attr(51, 14), 0x3B);
        EXPECT_EQ(b.attr(77, 20), 0x38);
        EXPECT_EQ(b.text(53, 15, 2), "┌─");
        // The outer frame's two attributes exchanged: dark at the top left, light at the bottom
        // right.
        EXPECT_EQ(b.attr(53, 15), 0x38);
        EXPECT_EQ(b.ch(75, 19), 0xD9);
        EXPECT_EQ(b.attr(75, 19), 0x3B);

        // Title frame: raised outer box, green band, sunken inner box, cyan inside.
        EXPECT_EQ(b.ch(3, 2), 0xDE);
        // A half block shows two colours in one cell: the edge in the foreground, the surface
        // beside it in the background. Hence 3 (cyan) here outside the band, and 2 (green) for the
        // inner box.
        EXPECT_EQ(b.attr(3, 2), 0x3A);
        EXPECT_EQ(b.attr(4, 3) >> 4, 2) << "band";
        EXPECT_EQ(b.attr(76, 12) >> 4, 2) << "band";
        EXPECT_EQ(b.ch(7, 4), 0xDE);
        EXPECT_EQ(b.attr(7, 4), 0x28) << "inner box's shaded left side on the band";
        EXPECT_EQ(b.ch(74, 11), 0xDD);
        EXPECT_EQ(b.attr(74, 11), 0x2A) << "inner box's lit right side";
        EXPECT_EQ(b.attr(78, 13), 0x38);
        EXPECT_EQ(b.attr(1, 1), 0x3F) << "background white on cyan";
        // Banner: the name blue from column 9, the version red after its 50 columns.
        EXPECT_EQ(b.ch(9, 5), 0xDB);
        EXPECT_EQ(b.attr(9, 5), 0x31);
        EXPECT_EQ(b.ch(59, 5), 0xDB);
        EXPECT_EQ(b.attr(59, 5), 0x34);
        // Column 73 is the last one before the inner box's right side at 74.
        EXPECT_EQ(b.ch(73, 9), ' ') << "the banner stays inside the inner box";
    }
}

// The arguments are drive, rate code, MFM flag, cylinder and head. The calls share one board that
// is not cleared between them, so each must overwrite whatever a longer earlier text left behind.
TEST(MainScreen, StatusFields) {
    ScreenBoard b;
    {
        LanguageScope language(0);
        show_status_line(0, 1, 1, 0, 0);
        EXPECT_EQ(b.text(55, 17, 19), "300 Kbps ..... 360K");
        EXPECT_EQ(b.attr(55, 17), 0x31);
        EXPECT_EQ(b.text(57, 16, 15), "Drive A:   MFM ");
        show_status_line(1, 0, 0, 12, 1);
        // MF is aligned to the right: it ends in column 70, just as MFM does.
        EXPECT_EQ(b.text(57, 16, 14), "Drive B:    MF");
        EXPECT_EQ(b.text(55, 17, 19), "500 Kbps  1.2/1.44M");
        EXPECT_EQ(b.text(55, 18, 11), "Cylinder 12");
        EXPECT_EQ(b.text(68, 18, 6), "Side 1");
        show_status_line(1, 0, 0, 5, 0);
        EXPECT_EQ(b.text(55, 18, 13), "Cylinder 5   ") << "no stale digit of 12";
        show_status_line(0, 2, 1, 0, 0);
        EXPECT_EQ(b.text(55, 17, 19), "250 Kbps ..... 720K");
        show_status_line(0, 3, 1, 0, 0);
        EXPECT_EQ(b.text(55, 17, 19), "  1 Mbps .... 2.88M");
        show_status_line(0, 7, 1, 0, 0);
        EXPECT_EQ(b.text(55, 17, 19), "  1 Mbps .... 2.88M") << "any other code";
    }
    {
        LanguageScope language(1);
        show_status_line(0, 2, 1, 79, 1);
        EXPECT_EQ(b.text(57, 16, 15), "Unidad A:   MFM");
        // "Cilindro" and "Cylinder" are equally long, so the side field starts at column 68 in
        // both languages.
        EXPECT_EQ(b.text(55, 18, 11), "Cilindro 79");
        EXPECT_EQ(b.text(68, 18, 6), "Cara 1");
    }
}

}  // namespace

namespace {

// The whole program on the standard PC: after start-up the main screen and status line are
// up in the language of the DOS country, and at exit the user's DOS screen comes back.
TEST(MainScreenProgram, DrawnAtStartUpAndUserScreenBackAtExit) {
    struct {
        int country;
        const char* title;
        const char* drive;
    } const cases[] = {
        {34, "ANALISIS AVANZADO A BAJO NIVEL DE DISQUETES", "Unidad A:   MFM"},
        {1, " ADVANCED LOW LEVEL DISK ANALYSIS UTILITY", "Drive A:   MFM"},
    };
    for (const auto& c : cases) {
        pc::MachineOptions o = one_floppy_pc();
        o.country = c.country;
        o.shift = true;  // no warnings over the screen
        ScreenBoard b(o);
        cp437_forget();
        // Taken before the program draws. It also serves as the reference for the second board,
        // which is built from the same options.
        auto dos_screen = b.cells();
        int dos_cursor = b.m->bda_word(0x50);

        b.keys({keys::ch('4'), keys::ALT_X});
        // Drops the ALT-X again. The program handles "4", finds the script empty at its next key
        // wait and is stopped there by RunEnded, with its screen still up; run_program() reports
        // that as -1.
        b.front.script.resize(1);  // stop at the key wait after "4"
        EXPECT_EQ(b.run_program(), -1);
        EXPECT_EQ(b.text(9, 10, 43).substr(0, std::string(c.title).size()), c.title);
        EXPECT_EQ(b.text(57, 16, static_cast<int>(glyphs(c.drive))), c.drive);
        EXPECT_EQ(b.text(55, 17, 19), "500 Kbps  1.2/1.44M");
        // Side 1 and not 0, because the "4" has switched heads.
        EXPECT_EQ(b.text(68, 18, 6), std::string(c.country == 34 ? "Cara 1" : "Side 1"));

        ScreenBoard again(o);
        cp437_forget();
        again.keys({keys::ALT_X});
        EXPECT_EQ(again.run_program(), 0);
        EXPECT_EQ(again.cells(), dos_screen) << "the DOS prompt screen is back";
        // The word at 50h holds page 0's cursor column and row, so one comparison covers both.
        EXPECT_EQ(again.m->bda_word(0x50), dos_cursor);
        EXPECT_GE(again.m->bda(0x84), 24);
    }
}

}  // namespace

#include "platform/app/run.h"

namespace {

// The headless dump of the main screen (the --screen-out lines), for the status cases.
TEST(MainScreenHeadless, StatusCasesInTheScreenDump) {
    // Keys are typed through the command line. "312<Enter>35<Enter>" seeks to 12 and then to 5, so
    // the expected blanks after "Cylinder 5" also prove that the old second digit is gone.
    struct {
        std::vector<std::string> args;
        int row;  // 1-based
        int column;
        std::string expected;
    } const cases[] = {
        {{"--shift", "--type-a", "1", "--drive-a", "builtin:360", "--country", "1", "--keys", ""},
         17, 55, "300 Kbps ..... 360K"},
        {{"--shift", "--country", "1", "--keys", "1A"}, 16, 57, "Drive B:    MF"},
        {{"--shift", "--country", "34", "--keys", "1A"}, 16, 57, "Unidad B:    MF"},
        {{"--shift", "--country", "1", "--keys", "312<Enter>35<Enter>"}, 18, 55, "Cylinder 5   Side 0"},
        {{"--shift", "--country", "34", "--keys", "4"}, 18, 55, "Cilindro 0   Cara 1"},
        {{"--shift", "--country", "34", "--keys", ""}, 10, 9, "ANALISIS AVANZADO A BAJO NIVEL DE DISQUETES"},
        {{"--shift", "--country", "1", "--keys", ""}, 23, 3, "▌ 8 ▐ View or edit internal buffer's sector."},
        {{"--shift", "--country", "34", "--keys", ""}, 24, 51, "▌ESC▐ Salir (ALT-X rápido)."},
    };
    for (const auto& c : cases) {
        cp437_forget();
        RunResult r = run_disklens(c.args);
        // Fatal, because the next line indexes the rows without a check.
        ASSERT_EQ(r.screen.size(), 25u);
        const std::string& line = r.screen[static_cast<std::size_t>(c.row - 1)];
        // Skip c.column - 1 glyphs of the UTF-8 line.
        std::size_t at = 0;
        // Moves a byte at a time and counts a column when the next byte starts a glyph: the three
        // bytes of "▌" count once. The loop ends on the wanted glyph's first byte. At the last
        // byte, line[at + 1] is the string's terminating zero, which may be read.
        for (int skipped = 0; skipped < c.column - 1 && at < line.size(); ++at)
            if ((static_cast<unsigned char>(line[at + 1]) & 0xC0) != 0x80) ++skipped;
        // Both sides are UTF-8, so a length in bytes is right here. A failure prints the case's
        // key string.
        EXPECT_EQ(line.substr(at, c.expected.size()), c.expected) << c.args.back();
    }
}

}  // namespace
