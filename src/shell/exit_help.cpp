// The exit question of ESC and the help screen of F1, both pop-ups over the main screen.
#include "shell/exit_help.h"

#include <cstdint>

#include "fdc/pc_services.h"
#include "fdc/platform.h"
#include "lang/text.h"
#include "tui/popup.h"

namespace {

constexpr int KEY_ENTER = 13;
// An extended key carries its scan code in the high byte and zero in the low one, so it cannot be
// mistaken for a character such as Enter.
constexpr int KEY_ALT_X = 0x2D00;
constexpr int MODE_MONOCHROME = 7;

constexpr int BLACK = 0, BROWN = 6, LIGHT_GREY = 7, WHITE = 15;
constexpr int ATTRIBUTE_BIT7 = 128;

constexpr Text SURE = {"¿Seguro que desea salir?", "Are you sure you want to exit?"};
constexpr Text PRESS = {"Pulse ", "Press "};
constexpr Text KEY_NAME = {"INTRO", "ENTER"};
constexpr Text TO_CONFIRM = {" para confirmar", " key to confirm"};

// One line of help in both languages, with its row inside the pop-up.
struct HelpLine {
    int row;
    Text text;
};

// Rows 5 and 10 are skipped to leave blank lines between the paragraphs. The line breaks are fixed
// by hand in each language, so a changed text must be fitted to the width again.
constexpr HelpLine HELP_LINES[] = {
    {1, {"  El acceso directo  a la controladora puede dejar ésta en situación no",
         "  The  direct  access  to  diskette drive controller can leave it in an"}},
    {2, {"estable en caso de error  (por  ejemplo,  abortando una lectura de ID's",
         "undefined state if an error occurs (for example after aborting a failed"}},
    {3, {"que falla).  En ese caso las demás órdenes podrían fallar inicialmente.",
         "Read IDs command). In such cases the subsequent functions may initially"}},
    {4, {"Si es preciso, ejecute un reset y recalibre las unidades (opción 0).",
         "fail. If needed, you can reset and recalibrate the drives (option 0)."}},
    {6, {"  No  se  limitan,  intencionadamente,  algunas  acciones aparentemente",
         "  Some   apparently   incorrect  actions  performed  by  the  user  are"}},
    {7, {"ilógicas por parte del usuario, con objeto de lograr una herramienta de",
         "intentionally  not  skipped,  in  order  to  increase the power of this"}},
    {8, {"mayor potencia. En general, pulsando INTRO cuando no se sabe qué hacer,",
         "program. Generally, press the ENTER key when you don't know what to do;"}},
    {9, {"en la mayoría de las ocasiones las decisiones se toman automáticamente.",
         "in most cases, your decisions are automatically adopted by the program."}},
    {11, {"  Si durante las operaciones con un disco de prueba se baja la línea de",
          "  If during some disk operations the disk change line is reset,  system"}},
    {12, {"cambio, la BIOS podría no detectar luego el soporte. Si tiene problemas",
          "BIOS may not always be able to detect the disk media in further access."}},
    {13, {"con dicho disquete al salir al DOS, sáquelo y vuelva a introducirlo.",
          "If you have problems after exiting to DOS, remove & insert the disk."}},
};

}  // namespace

// Runs from the main loop's ESC command, which ends the program only on a result of 1. That
// command asks for no redraw, so the screen under the question depends on popup_close.
int confirm_exit() {
    // Bit 7 of the BIOS video mode byte is masked off, so that 87h also compares equal to mode 7.
    const int mode = bios_byte(0x49) & 0x7F;
    popup_open(27, 9, 60, 15, WHITE, BROWN);
    con_textcolor(WHITE);
    // The start columns centre both texts alike: 24 Spanish characters fill columns 5 to 28, 30
    // English ones columns 2 to 31.
    con_gotoxy(spanish ? 5 : 2, 2);
    con_puts(tr(SURE));
    con_gotoxy(4, 4);
    con_puts(tr(PRESS));
    // The key name stands out: black on grey on a monochrome screen; brown with bit 7 on
    // grey in colour, which is bright white behind it once bright backgrounds are on.
    if (mode == MODE_MONOCHROME) con_textcolor(BLACK);
    else con_textcolor(BROWN | ATTRIBUTE_BIT7);
    con_textbackground(LIGHT_GREY);
    con_puts(tr(KEY_NAME));
    // The pop-up's own colours come back before the rest of the sentence, which would otherwise
    // continue in the key name's highlight.
    con_textcolor(WHITE);
    con_textbackground(BROWN);
    con_puts(tr(TO_CONFIRM));
    cursor_off();
    const std::uint16_t key = read_key();
    // The corners repeat those given to popup_open; change both calls together.
    popup_close(27, 9, 60, 15);
    // Any other key, a second ESC included, means no and returns to the main loop.
    return key == KEY_ENTER || key == KEY_ALT_X ? 1 : 0;
}

void show_help() {
    popup_open(3, 3, 77, 22, WHITE, 5);
    con_textcolor(WHITE);
    // Each line is placed by its own row number, so the order of the table does not matter.
    for (const HelpLine& line : HELP_LINES) {
        con_gotoxy(2, line.row);
        con_puts(tr(line.text));
    }
    cursor_off();
    // The key only ends the wait and its value is dropped: Alt-X here closes the help without
    // leaving the program.
    read_key();
    popup_close(3, 3, 77, 22);
}
