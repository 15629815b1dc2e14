// The "advanced compression" of TD0 files: LZSS over a 4 KiB window (matches of 3 to 60
// bytes), its literals and match lengths coded by an adaptive Huffman tree that follows
// the symbols' counts, and the upper six bits of a match's distance by a fixed code (the
// lower six as they are), most significant bit first. The stream has no length of its
// own: it ends with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

namespace lzhuf {
constexpr int WINDOW = 4096;
constexpr int LOOKAHEAD = 60;
constexpr int THRESHOLD = 2;  // a match is longer than this
constexpr int SYMBOLS = 256 - THRESHOLD + LOOKAHEAD;  // 256 literals and the match lengths
constexpr int NODES = SYMBOLS * 2 - 1;
constexpr int ROOT = NODES - 1;
constexpr std::uint8_t WINDOW_FILL = 0x20;  // the window starts as spaces
}  // namespace lzhuf

// The adaptive tree, as coder and decoder both keep it: start() before the first symbol,
// update() after each.
struct LzhufTree {
    unsigned freq[lzhuf::NODES + 1] = {};
    int parent[lzhuf::NODES + lzhuf::SYMBOLS] = {};
    int son[lzhuf::NODES] = {};
    void start();
    void update(int symbol);

private:
    void rebuild();
};

// The fixed code of a distance's upper six bits: its length and its bits (left-aligned in
// 8 bits); what an encoder writes.
int lzhuf_position_code(int upper, unsigned* code);

// Decodes `in` from byte `from` to its end into `out`; false when the output would pass
// `cap` bytes.
bool lzhuf_unpack(const std::string& in, std::size_t from, std::size_t cap, std::string* out);

}  // namespace pc
