// TD0 advanced compression decoding; see td0_lzhuf.h.
#include "platform/formats/td0_lzhuf.h"

#include <array>
#include <cstring>

namespace pc {

using namespace lzhuf;

namespace {

constexpr unsigned MAX_FREQ = 0x8000;  // the root's count at which every count is halved

// Codes of the distance's upper six bits: code lengths 3 to 8 for 1, 3, 8, 12, 24 and 16
// values, assigned in order; `upper[i]` and `bits[i]` for every 8-bit prefix i.
struct PositionTables {
    std::array<std::uint8_t, 256> upper{};
    std::array<std::uint8_t, 256> bits{};
    std::array<std::uint8_t, 64> length{};
    std::array<std::uint8_t, 64> first{};
};
// A code of length len owns every 8-bit prefix that begins with it, 1 << (8 - len) of them, so a
// single table lookup decodes it. Value 0 takes prefixes 0 to 31 (length 3), value 1 takes 32 to
// 47 (length 4). The spans add up to 32 + 48 + 64 + 48 + 48 + 16 = 256, which leaves no prefix
// without a value.
constexpr PositionTables make_position_tables() {
    PositionTables t{};
    const int counts[6] = {1, 3, 8, 12, 24, 16};
    int v = 0, prefix = 0;
    for (int len = 3; len <= 8; ++len)
        for (int k = 0; k < counts[len - 3]; ++k, ++v) {
            t.length[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(len);
            t.first[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(prefix);
            const int span = 1 << (8 - len);
            for (int j = 0; j < span; ++j) {
                t.upper[static_cast<std::size_t>(prefix + j)] = static_cast<std::uint8_t>(v);
                t.bits[static_cast<std::size_t>(prefix + j)] = static_cast<std::uint8_t>(len);
            }
            prefix += span;
        }
    return t;
}
constexpr PositionTables POSITION = make_position_tables();
static_assert(POSITION.upper[255] == 63);

// Bits of the input, most significant first; past the end it gives zeros and says so.
struct BitReader {
    const std::uint8_t* p;
    std::size_t n, at = 0;
    unsigned buffer = 0;
    int held = 0;
    bool past_end = false;
    int bit() {
        if (held == 0) {
            if (at < n) buffer = p[at++];
            else {
                buffer = 0;
                past_end = true;
            }
            held = 8;
        }
        --held;
        return (buffer >> held) & 1;
    }
    int byte() {
        int v = 0;
        for (int i = 0; i < 8; ++i) v = v << 1 | bit();
        return v;
    }
};

}  // namespace

// The leaves take nodes 0 to 313, one per symbol with count 1, and the inner nodes follow up to
// the root at 626. A `son` of NODES or more marks a leaf and holds its symbol plus NODES; a
// smaller one is the first of two adjacent children, so the second needs no field.
void LzhufTree::start() {
    for (int i = 0; i < SYMBOLS; ++i) {
        freq[i] = 1;
        son[i] = i + NODES;
        parent[i + NODES] = i;
    }
    for (int i = 0, j = SYMBOLS; j <= ROOT; i += 2, ++j) {
        freq[j] = freq[i] + freq[i + 1];
        son[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    // When update() raises the root it compares it with this entry, and the guard keeps it from
    // changing place. The root's parent of 0 is what ends the climb.
    freq[NODES] = 0xFFFF;  // a guard above every count
    parent[ROOT] = 0;
}

// Halves every leaf's count and builds the tree again from the leaves.
void LzhufTree::rebuild() {
    int j = 0;
    for (int i = 0; i < NODES; ++i)
        if (son[i] >= NODES) {
            // Rounding up keeps a count of 1 at 1, so no symbol drops to zero. Halving leaves the
            // leaves in order, and j never overtakes i, so packing them in place is sound.
            freq[j] = (freq[i] + 1) / 2;
            son[j] = son[i];
            ++j;
        }
    // Each pair of neighbours gets a parent, inserted behind the last node whose count is not
    // above the sum. The search stops at the pair itself at the latest, since the sum is at least
    // as large as either child.
    for (int i = 0, k = SYMBOLS; k < NODES; i += 2, ++k) {
        const unsigned f = freq[i] + freq[i + 1];
        int at = k - 1;
        while (f < freq[at]) --at;
        ++at;
        const std::size_t move = static_cast<std::size_t>(k - at);
        std::memmove(&freq[at + 1], &freq[at], move * sizeof freq[0]);
        freq[at] = f;
        std::memmove(&son[at + 1], &son[at], move * sizeof son[0]);
        son[at] = i;
    }
    // Parents are set only now because the insertions above moved nodes to other indexes.
    for (int i = 0; i < NODES; ++i) {
        const int k = son[i];
        if (k >= NODES) parent[k] = i;
        else parent[k] = parent[k + 1] = i;
    }
}

void LzhufTree::update(int symbol) {
    // The halving comes before the count, so the root never passes MAX_FREQ and stays below the
    // guard.
    if (freq[ROOT] == MAX_FREQ) rebuild();
    int c = parent[symbol + NODES];
    do {
        const unsigned k = ++freq[c];
        // Keep the counts in order: a node that passes the next one changes place with the
        // last node of smaller count.
        int l = c + 1;
        // With counts 1, 1, 1, 2, raising node 0 to 2 makes it change place with node 2, giving 1,
        // 1, 2, 2. Counts and sons move while each position keeps its own parent, so only the
        // children's parent links need mending, and the climb goes on from the new position.
        if (k > freq[l]) {
            while (k > freq[++l]) {
            }
            --l;
            freq[c] = freq[l];
            freq[l] = k;
            const int i = son[c];
            parent[i] = l;
            if (i < NODES) parent[i + 1] = l;
            const int j = son[l];
            son[l] = i;
            parent[j] = c;
            if (j < NODES) parent[j + 1] = c;
            son[c] = j;
            c = l;
        }
    } while ((c = parent[c]) != 0);
}

// Upper value 1, for example, gives length 4 and code 20h: the bits to write are the top four,
// 0010.
int lzhuf_position_code(int upper, unsigned* code) {
    const std::size_t v = static_cast<std::size_t>(upper & 63);
    *code = POSITION.first[v];
    return POSITION.length[v];
}

bool lzhuf_unpack(const std::string& in, std::size_t from, std::size_t cap, std::string* out) {
    out->clear();
    if (from >= in.size()) return true;
    BitReader bits{reinterpret_cast<const std::uint8_t*>(in.data()) + from, in.size() - from};
    LzhufTree tree;
    tree.start();
    std::uint8_t window[WINDOW];
    std::memset(window, WINDOW_FILL, sizeof window);
    int r = WINDOW - LOOKAHEAD;
    for (;;) {
        int c = tree.son[ROOT];
        while (c < NODES) c = tree.son[c + bits.bit()];
        c -= NODES;
        // A symbol that needed bits from beyond the input is dropped before it reaches the tree or
        // the output.
        if (bits.past_end) break;
        tree.update(c);
        if (c < 256) {
            if (out->size() >= cap) return false;
            out->push_back(static_cast<char>(c));
            window[r] = static_cast<std::uint8_t>(c);
            r = (r + 1) & (WINDOW - 1);
            continue;
        }
        int i = bits.byte();
        const int upper = POSITION.upper[static_cast<std::size_t>(i)];
        // The byte already holds 8 minus the code length of the six lower bits, so length minus 2
        // are still to come. Byte 26h has upper value 1 and length 4; two more bits 11 make the
        // lower six 011011 = 27, and the distance 64 + 27 = 91.
        for (int extra = POSITION.bits[static_cast<std::size_t>(i)] - 2; extra > 0; --extra) i = i << 1 | bits.bit();
        if (bits.past_end) break;
        const int distance = upper << 6 | (i & 63);
        // Distance 0 is the byte written last, hence the extra 1.
        const int start = (r - distance - 1) & (WINDOW - 1);
        const int length = c - 255 + THRESHOLD;
        if (out->size() + static_cast<std::size_t>(length) > cap) return false;
        // Each byte enters the window before the next is fetched, so a match may overlap its own
        // output: distance 0 with length 5 repeats the last byte five times.
        for (int k = 0; k < length; ++k) {
            const std::uint8_t b = window[(start + k) & (WINDOW - 1)];
            out->push_back(static_cast<char>(b));
            window[r] = b;
            r = (r + 1) & (WINDOW - 1);
        }
    }
    return true;
}

}  // namespace pc
