// The fallback glyph tables; the rules are in terminal_glyphs.h.
#include "platform/console/terminal_glyphs.h"

namespace pc {
namespace {

// ASCII stand-ins for codes 00h-1Fh, then 7Fh, then 80h-FFh, sixteen a line.
constexpr char LOW[33] =
    " oo*****#o#oodd*"   // 00h  ☺☻♥♦♣♠•◘○◙♂♀♪♫☼
    "><|!PS_|^v><L-^v";  // 10h ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
constexpr char HIGH[129] =
    "CueaaaaceeeiiiAA"   // 80h ÇüéâäàåçêëèïîìÄÅ
    "EaAooouuyOUcLYPf"   // 90h ÉæÆôöòûùÿÖÜ¢£¥₧ƒ
    "aiounNao?--24!<>"   // A0h áíóúñÑªº¿⌐¬½¼¡«»
    ".:#|++++++|+++++"   // B0h ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "++++-++++++++=++"   // C0h └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "+++++++++++#####"   // D0h ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
    "aBGpEsutFOOd8fen"   // E0h αßΓπΣσµτΦΘΩδ∞φε∩
    "=+><||/~o..vn2# ";  // F0h ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ and no-break space

// Line-drawing letters for B0h-DFh.
constexpr char LINES[49] =
    "haaxuuukkuxkjjjk"   // B0h ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "mvwtqnttmlvwtqnv"   // C0h └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "vwwmmllnnjl00000";  // D0h ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀

}  // namespace

char line_drawing_for_cp437(std::uint8_t code) {
    return code >= 0xB0 && code <= 0xDF ? LINES[code - 0xB0] : 0;
}

char ascii_for_cp437(std::uint8_t code) {
    if (code < 0x20) return LOW[code];
    if (code < 0x7F) return static_cast<char>(code);
    if (code == 0x7F) return '^';
    return HIGH[code - 0x80];
}

}  // namespace pc
