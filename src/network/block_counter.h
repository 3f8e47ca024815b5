#pragma once
// Counts a response body the way the download measurement reads it: in blocks of 1 MiB,
// the deadline tested before each block and never inside one, the per-worker cap tested
// after each block. The data itself is never kept.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace ndf {

inline constexpr std::size_t DOWNLOAD_BLOCK = 1048576;
inline constexpr std::uint64_t DOWNLOAD_CAP = 900000000; // per worker, over all its requests

class BlockCounter {
public:
    // `total` is the worker's running count; `time_left` tells whether the deadline is ahead.
    BlockCounter(std::uint64_t& total, std::function<bool()> time_left)
        : total_(total), time_left_(std::move(time_left)) {}

    // Takes the next bytes of the body; false once reading must stop (the response is closed
    // and the bytes not yet counted are dropped).
    bool take(std::size_t n) {
        while (n > 0) {
            if (!in_block_) {
                if (!time_left_()) return false;
                in_block_ = true;
            }
            const std::size_t part = n < DOWNLOAD_BLOCK - fill_ ? n : DOWNLOAD_BLOCK - fill_;
            fill_ += part;
            n -= part;
            if (fill_ == DOWNLOAD_BLOCK && !block_done()) return false;
        }
        return true;
    }

    // The body ended normally: its last, shorter block counts.
    void finish() {
        total_ += fill_;
        fill_ = 0;
        in_block_ = false;
    }

private:
    // A full block counts; the next block begins at once if time remains, as a blocking read
    // would begin waiting for it.
    bool block_done() {
        total_ += fill_;
        fill_ = 0;
        in_block_ = false;
        if (total_ >= DOWNLOAD_CAP) return false;
        if (!time_left_()) return false;
        in_block_ = true;
        return true;
    }

    std::uint64_t& total_;
    std::function<bool()> time_left_;
    std::size_t fill_ = 0;
    bool in_block_ = false;
};

} // namespace ndf
