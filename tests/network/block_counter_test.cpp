// How a body is counted: whole blocks, the one under way when the body ends (or the deadline
// ends it) as far as it came, a broken read losing its block, the cap.
#include "network/block_counter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ndf;

namespace {

// Short so that the sums in the table stay readable: B + 7 followed by B - 7 is exactly 2 * B.
constexpr std::size_t B = DOWNLOAD_BLOCK;

struct Case {
    const char* what;
    std::uint64_t before; // the worker's count from its earlier responses
    std::vector<std::size_t> pieces;
    bool ends; // the body ended or the deadline ended it; false: the read broke
    std::uint64_t counted;
    int stopped_at; // index of the piece that reached the cap, -1 when every piece was taken
};

TEST(BlockCounter, CountsBlocksTheEndedOneAsFarAsItCameAndTheCap) {
    const Case cases[] = {
        {"short body counted whole", 0, {1000, 2000}, true, 3000, -1},
        {"two blocks and a tail", 0, {B, B, 5}, true, 2 * B + 5, -1},
        {"block boundary inside a piece", 0, {B + 7, B - 7}, true, 2 * B, -1},
        {"ended inside a block: what came counts", 0, {B / 2, B / 4}, true, B / 2 + B / 4, -1},
        {"ended before any byte", 0, {}, true, 0, -1},
        {"read breaks inside a block: that block is lost", 0, {B + 300}, false, B, -1},
        {"cap reached by a block", DOWNLOAD_CAP - 10, {B, B}, true, DOWNLOAD_CAP - 10 + B, 0},
        {"past the cap: one block per response",
         DOWNLOAD_CAP + 5,
         {B + 100},
         true,
         DOWNLOAD_CAP + 5 + B,
         0},
        {"just below the cap after a block",
         DOWNLOAD_CAP - B - 1,
         {B, 3},
         true,
         DOWNLOAD_CAP - 1 + 3,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t total = c.before;
        BlockCounter counter(total);
        int stopped = -1;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (!counter.take(c.pieces[i])) {
                stopped = int(i);
                break;
            }
        }
        if (c.ends) counter.finish();
        EXPECT_EQ(total, c.counted);
        EXPECT_EQ(stopped, c.stopped_at);
    }
}

} // namespace
