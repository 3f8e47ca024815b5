#pragma once
// When a download measurement may end before its length: once its cumulative rate (bytes
// since its start ÷ time since its start), sampled every `sample` seconds, has moved by less
// than `tolerance` of itself over the last `window` seconds, and `earliest` seconds have
// passed. Off when `earliest` is 0: the measurement lasts its whole length.
namespace ndf {

struct SettleRule {
    double earliest = 0;
    double sample = 0.5;
    double window = 2.0;
    double tolerance = 0.02;

    bool on() const { return earliest > 0; }
};

} // namespace ndf
