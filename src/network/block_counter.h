#pragma once
// Counts a response body the way the download measurement reads it: in blocks of 1 MiB, the
// per-worker cap tested after each block. The data itself is never kept. The deadline is the
// HTTP client's: it ends the body wherever it stands, and what came before it counts.
#include <cstddef>
#include <cstdint>

namespace ndf {

inline constexpr std::size_t DOWNLOAD_BLOCK = 1048576;
inline constexpr std::uint64_t DOWNLOAD_CAP = 900000000; // per worker, over all its requests

class BlockCounter {
public:
    // `total` is the worker's running count.
    explicit BlockCounter(std::uint64_t& total) : total_(total) {}

    // Takes the next bytes of the body; false once the cap is reached (the response is closed
    // and the bytes past the block that reached it are dropped).
    bool take(std::size_t n) {
        while (n > 0) {
            const std::size_t part = n < DOWNLOAD_BLOCK - fill_ ? n : DOWNLOAD_BLOCK - fill_;
            fill_ += part;
            n -= part;
            if (fill_ == DOWNLOAD_BLOCK) {
                total_ += fill_;
                fill_ = 0;
                if (total_ >= DOWNLOAD_CAP) return false;
            }
        }
        return true;
    }

    // The body ended, or the deadline ended it: the block under way counts as far as it came.
    // A read that breaks never gets here, and loses that block.
    void finish() {
        total_ += fill_;
        fill_ = 0;
    }

private:
    std::uint64_t& total_;
    std::size_t fill_ = 0;
};

} // namespace ndf
