// Presses the simulated board's keys by driving their GPIO value files (active low).
#pragma once

#include <stop_token>
#include <string>

namespace board {

class SimKeyPresser {
public:
    enum class Gesture { Click, DoubleClick, Hold };

    // Timings as a 10 ms sampler classifies them: a click is a press of 6 to 49 samples, a
    // double click two such presses whose releases are less than 500 ms apart, a hold a press
    // of more than 100 samples.
    static constexpr int kClickMs = 250;
    static constexpr int kDoublePressMs = 150;
    static constexpr int kDoubleGapMs = 150;
    static constexpr int kHoldMs = 2000;

    explicit SimKeyPresser(int gpio);
    // Blocks for the gesture's length; a stop request releases the key at once. False when the
    // value file cannot be written.
    bool perform(Gesture gesture, std::stop_token stop) const;

private:
    bool setPressed(bool pressed) const;
    bool press(int ms, std::stop_token stop) const;

    std::string mValueFile;
};

}  // namespace board
