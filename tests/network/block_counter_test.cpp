// How a body is counted: whole blocks, the deadline tested only between blocks, the cap.
#include "network/block_counter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ndf;

namespace {

// Short so that the sums in the table stay readable: B + 7 followed by B - 7 is exactly 2 * B.
constexpr std::size_t B = DOWNLOAD_BLOCK;

struct Piece {
    std::size_t bytes;
    bool deadline_passed; // as seen from this piece on
};

struct Case {
    const char* what;
    std::uint64_t before; // the worker's count from its earlier responses
    std::vector<Piece> pieces;
    // When false, finish() is not called and the bytes of the unfinished block are dropped: B +
    // 300 counts as B.
    bool body_ends; // false: the read broke after the last piece
    std::uint64_t counted;
    int stopped_at; // index of the piece refused, -1 when every piece was taken
};

// Example: B / 2 in time opens a block, B / 2 after the deadline completes it. The total is then B
// and take() returns false, so the piece at index 1 is the one refused and the last 10 bytes are
// not offered.
TEST(BlockCounter, CountsWholeBlocksAndTestsTheDeadlineBetweenThem) {
    const Case cases[] = {
        {"short body counted whole", 0, {{1000, false}, {2000, false}}, true, 3000, -1},
        {"two blocks and a tail", 0, {{B, false}, {B, false}, {5, false}}, true, 2 * B + 5, -1},
        {"block boundary inside a piece", 0, {{B + 7, false}, {B - 7, false}}, true, 2 * B, -1},
        {"deadline before the first block", 0, {{100, true}}, true, 0, 0},
        {"deadline inside a block: read to its end",
         0,
         {{B / 2, false}, {B / 2, true}, {10, true}},
         true,
         B,
         1},
        {"piece astride the boundary after the deadline",
         0,
         {{B / 2, false}, {B, true}},
         true,
         B,
         1},
        {"body ends inside a block begun in time", 0, {{100, false}, {100, true}}, true, 200, -1},
        {"read breaks inside a block: that block is lost", 0, {{B + 300, false}}, false, B, -1},
        {"cap reached by a block",
         DOWNLOAD_CAP - 10,
         {{B, false}, {B, false}},
         true,
         DOWNLOAD_CAP - 10 + B,
         0},
        {"past the cap: one block per response",
         DOWNLOAD_CAP + 5,
         {{B + 100, false}},
         true,
         DOWNLOAD_CAP + 5 + B,
         0},
        {"just below the cap after a block",
         DOWNLOAD_CAP - B - 1,
         {{B, false}, {3, false}},
         true,
         DOWNLOAD_CAP - 1 + 3,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t total = c.before;
        bool passed = false;
        // The counter adds to total through a reference and asks the lambda whether time is left.
        // The lambda reads passed at the moment of the call, so passed must be set before take().
        BlockCounter counter(total, [&] { return !passed; });
        int stopped = -1;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            passed = c.pieces[i].deadline_passed;
            if (!counter.take(c.pieces[i].bytes)) {
                stopped = int(i);
                break;
            }
        }
        // Adds the tail of a block begun in time. It also runs after a refusal, where it must add
        // nothing: B / 2 and then B after the deadline still give B, not B + B / 2.
        if (c.body_ends) counter.finish();
        EXPECT_EQ(total, c.counted);
        EXPECT_EQ(stopped, c.stopped_at);
    }
}

} // namespace
