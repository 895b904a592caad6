// Tests of key classification by press length and click gaps, fed 10 ms samples directly.
#include "board/KeyClassifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using board_periph::KeyClassifier;

// One stretch of the key held or released for ms milliseconds; sampled every 10 ms, 300 gives 30
// samples.
struct Phase {
    bool pressed;
    int ms;
};

// atMs counts from the first sample, which falls at 0.
struct Event {
    int kind;
    int64_t atMs;
};

// unsupported and clicksAdded count the samples whose step set that flag.
struct Outcome {
    std::vector<Event> events;
    int unsupported = 0;
    int clicksAdded = 0;
};

// Samples the phases every 10 ms, then a released key for 1.5 s.
Outcome run(std::vector<Phase> phases) {
    // The trailing 1.5 s release lets any open click window close, so its event is seen.
    phases.push_back({false, 1500});
    KeyClassifier classifier;
    Outcome outcome;
    int64_t now = 1000000;  // arbitrary start of the raw clock
    for (const Phase& phase : phases) {
        // A phase whose length is not a multiple of 10 gets one extra sample, since t keeps going
        // while it is below ms.
        for (int t = 0; t < phase.ms; t += 10, now += 10) {
            KeyClassifier::Step step = classifier.sample(phase.pressed, now);
            outcome.clicksAdded += step.clickAdded ? 1 : 0;
            outcome.unsupported += step.unsupported ? 1 : 0;
            // A negative event means this sample produced none.
            if (step.event >= 0) {
                outcome.events.push_back({step.event, now - 1000000});
            }
        }
    }
    return outcome;
}

std::vector<int> kinds(const Outcome& outcome) {
    std::vector<int> result;
    for (const Event& e : outcome.events) {
        result.push_back(e.kind);
    }
    return result;
}

TEST(KeyClassifierTest, ShortPressGivesOneClickHalfASecondAfterRelease) {
    Outcome outcome = run({{true, 300}});
    ASSERT_EQ(kinds(outcome), std::vector<int>{KeyClassifier::kSingleClick});
    // Released at 300 ms; the window closes once more than 500 ms have passed.
    EXPECT_GE(outcome.events[0].atMs, 300 + 500);
    // The upper bound allows two samples of slack after the 500 ms window.
    EXPECT_LE(outcome.events[0].atMs, 300 + 520);
    EXPECT_EQ(outcome.clicksAdded, 1);
}

TEST(KeyClassifierTest, PressPatterns) {
    struct Case {
        const char* name;
        std::vector<Phase> phases;
        std::vector<int> kinds;
        int unsupported;
    };
    // Across these cases a press counts as a click from 6 to 49 samples (60 to 490 ms), a 200 ms
    // gap joins two clicks into a double while 700 ms leaves two singles, a 30 ms blip between
    // clicks is ignored, and a third quick click is counted as unsupported, with no event.
    const Case cases[] = {
        {"two presses 200 ms apart", {{true, 100}, {false, 200}, {true, 100}}, {KeyClassifier::kDoubleClick}, 0},
        {"three quick presses", {{true, 100}, {false, 100}, {true, 100}, {false, 100}, {true, 100}}, {}, 1},
        {"700 ms press", {{true, 700}}, {}, 0},
        {"3 s press", {{true, 3000}}, {KeyClassifier::kLongPress}, 0},
        {"50 ms press (5 samples)", {{true, 50}}, {}, 0},
        {"60 ms press (6 samples)", {{true, 60}}, {KeyClassifier::kSingleClick}, 0},
        {"490 ms press (49 samples)", {{true, 490}}, {KeyClassifier::kSingleClick}, 0},
        {"500 ms press (50 samples)", {{true, 500}}, {}, 0},
        {"clicks 700 ms apart", {{true, 100}, {false, 700}, {true, 100}},
         {KeyClassifier::kSingleClick, KeyClassifier::kSingleClick}, 0},
        {"bounce between two presses", {{true, 100}, {false, 100}, {true, 30}, {false, 100}, {true, 100}},
         {KeyClassifier::kDoubleClick}, 0},
    };
    for (const Case& c : cases) {
        Outcome outcome = run(c.phases);
        EXPECT_EQ(kinds(outcome), c.kinds) << c.name;
        EXPECT_EQ(outcome.unsupported, c.unsupported) << c.name;
    }
}

TEST(KeyClassifierTest, LongPressFiresOnceAfterOneSecondAndNothingOnRelease) {
    Outcome outcome = run({{true, 3000}});
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(outcome.events[0].kind, KeyClassifier::kLongPress);
    EXPECT_EQ(outcome.events[0].atMs, 990);  // the 100th pressed sample
    // A long press adds no click, so its release never turns into a later single click.
    EXPECT_EQ(outcome.clicksAdded, 0);
}

}  // namespace
