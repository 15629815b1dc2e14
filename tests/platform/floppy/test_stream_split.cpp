// A write reaches the track as its cells pass under the head, whenever the host happens to
// look: the track a FORMAT or a WRITE DATA leaves, its CRCs and marks, and the result bytes
// are the same whether nothing touches the controller until the interrupt, the host polls
// it every few microseconds, or at random moments (each look brings the write up to that
// instant, cutting it at a different byte).
#include "platform/floppy/fdc_bench.h"

#include <random>

#include "platform/media/track_codec.h"

namespace fdctest {
namespace {

enum class Looks { NONE, OFTEN, RANDOM };

struct Outcome {
    std::vector<int> result;
    pc::Track track;
};

struct Write {
    const char* name;
    int rate_code;
    std::vector<int> command;          // the command bytes
    std::vector<std::uint8_t> buffer;  // what DMA hands over
    int cylinder, head;
};

Outcome run(const Write& w, Looks looks) {
    Rig rig;
    rig.select(w.rate_code);
    rig.seek(w.cylinder, w.head);
    rig.fill_memory(BUFFER, w.buffer);
    rig.dma(0x4A, static_cast<int>(w.buffer.size()));
    for (int b : w.command) rig.send({b});
    std::mt19937 rng(7);
    const std::size_t before = rig.irqs.size();
    for (int i = 0; i < 200000 && rig.irqs.size() == before; ++i) {
        switch (looks) {
        case Looks::NONE: rig.spend(600 * NS_PER_MS); break;
        case Looks::OFTEN:
            rig.spend(3 * NS_PER_US);
            rig.dma_count();
            break;
        case Looks::RANDOM:
            rig.spend(static_cast<Nanos>(rng() % 400 + 1) * NS_PER_US);
            if (rng() % 2) rig.msr(); else rig.dma_count();
            break;
        }
    }
    Outcome o;
    o.result = rig.results();
    o.track = rig.disk().track(w.cylinder, w.head);
    return o;
}

std::vector<std::uint8_t> id_table(int sectors, int c, int h, int n) {
    std::vector<std::uint8_t> t;
    for (int r = 1; r <= sectors; ++r)
        t.insert(t.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(n)});
    return t;
}

TEST(WriteStream, TheTrackDoesNotDependOnWhenTheHostLooks) {
    const std::vector<Write> writes = {
        {"FORMAT 18 x 512 MFM", 0, {0x4D, 0x04, 2, 18, 0x54, 0xE6}, id_table(18, 3, 1, 2), 3, 1},
        // More sectors than the track holds: the index cuts the last one.
        {"FORMAT 24 x 512 MFM, cut at the index", 0, {0x4D, 0x00, 2, 24, 0x54, 0x4E},
         id_table(24, 5, 0, 2), 5, 0},
        {"FORMAT 9 x 512 FM at 250 kbit/s", 2, {0x0D, 0x00, 2, 9, 0x2A, 0xF6}, id_table(9, 2, 0, 2), 2, 0},
        {"WRITE DATA 2 x 512", 0, {0x45, 0x00, 7, 0, 3, 2, 4, 0x1B, 0xFF}, pattern(1024, 3), 7, 0},
        // N = 0: DTL bytes from DMA, the rest of the 128-byte field zeros.
        {"WRITE DATA N=0 DTL=40h", 0, {0x45, 0x00, 9, 0, 5, 0, 5, 0x1B, 0x40}, pattern(64, 5), 9, 0},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        const Outcome once = run(w, Looks::NONE);
        ASSERT_EQ(once.result.size(), 7u);
        for (Looks looks : {Looks::OFTEN, Looks::RANDOM}) {
            const Outcome o = run(w, looks);
            EXPECT_EQ(o.result, once.result);
            EXPECT_TRUE(o.track.bytes == once.track.bytes);
            EXPECT_TRUE(o.track.marks == once.track.marks);
        }
    }
}

// The fields a FORMAT writes carry the CRCs the codec computes over them, and a WRITE DATA's
// field reads back with a good CRC.
TEST(WriteStream, FieldsCarryTheirCrcs) {
    const Write format{"", 0, {0x4D, 0x00, 2, 18, 0x54, 0xE6}, id_table(18, 4, 0, 2), 4, 0};
    const Outcome f = run(format, Looks::OFTEN);
    std::vector<pc::TrackRecord> recs = pc::scan_track(f.track);
    ASSERT_EQ(recs.size(), 18u);
    for (const auto& r : recs) {
        EXPECT_TRUE(r.id_crc_ok);
        EXPECT_TRUE(r.data_crc_ok);
        EXPECT_EQ(r.c, 4);
        EXPECT_EQ(r.data, std::vector<std::uint8_t>(512, 0xE6));
    }
    const Write write{"", 0, {0x45, 0x04, 6, 1, 17, 2, 18, 0x1B, 0xFF}, pattern(1024, 9), 6, 1};
    const Outcome o = run(write, Looks::RANDOM);
    EXPECT_EQ(o.result, (std::vector<int>{0x04, 0, 0, 7, 1, 1, 2}));
    recs = pc::scan_track(o.track);
    ASSERT_EQ(recs.size(), 18u);
    const std::vector<std::uint8_t> data = pattern(1024, 9);
    for (int r : {17, 18}) {
        const pc::TrackRecord& rec = recs[static_cast<std::size_t>(r - 1)];
        EXPECT_TRUE(rec.data_crc_ok);
        EXPECT_TRUE(std::equal(rec.data.begin(), rec.data.end(), data.begin() + (r - 17) * 512));
    }
}

}  // namespace
}  // namespace fdctest
