// SIGINT exit steps: order, the discovery condition, the console message.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/SimTestEnv.h"
#include "app/ShutdownSequence.h"
#include "board_io/BoardRoot.h"

namespace {

class ShutdownSequenceTest : public SimTestEnv {
protected:
    ShutdownSequence makeSequence(bool discoveryStarted) {
        // Builds a hook that appends a fixed step name, so the steps vector shows the order in
        // which the sequence called them.
        auto record = [this](const char* step) { return [this, step] { steps.push_back(step); }; };
        return ShutdownSequence({
            .writeConsole = [this](const char* message) { steps.push_back(std::string("console:") + message); },
            .stopControlServer = record("requestStop"),
            .stopHighFrequencyServer = record("highfreqStop"),
            .releaseCamera = record("releaseAll"),
            .discoveryStarted = [discoveryStarted] { return discoveryStarted; },
            .stopDiscovery = record("discoveryStop"),
            .deactivateServices = record("serviceInactive"),
            .sleepOneSecond = record("sleep"),
            .setLedState = [this](LedState state) { steps.push_back("led" + std::to_string(ledCode(state))); },
            .exitProcess = [this](int status) { steps.push_back("exit" + std::to_string(status)); },
        });
    }

    std::vector<std::string> steps;
};

TEST_F(ShutdownSequenceTest, StepsRunInOrder) {
    testing::internal::CaptureStdout();
    // Signal 2 appears as siginfo=2 both on standard output and in the console message.
    makeSequence(true).run(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\n\n>>>>>>>>>>>>>>>>>>receive sigal, exit!!! siginfo=2>>>>>>>>>>>>>>\n\n\n");
    // The console message comes first and exit0 last; the LED is set only after the one-second
    // sleep.
    const std::vector<std::string> expected = {
        "console:*** receive sigal, exit!!! siginfo=2***\n", "requestStop", "highfreqStop", "releaseAll",
        "discoveryStop", "serviceInactive", "sleep", "led1", "exit0"};
    EXPECT_EQ(steps, expected);
}

TEST_F(ShutdownSequenceTest, DiscoveryNotStartedIsNotStopped) {
    testing::internal::CaptureStdout();
    // When discovery never started, both discoveryStop and serviceInactive are skipped; every
    // other step keeps its place.
    makeSequence(false).run(2);
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> expected = {
        "console:*** receive sigal, exit!!! siginfo=2***\n", "requestStop", "highfreqStop", "releaseAll", "sleep",
        "led1", "exit0"};
    EXPECT_EQ(steps, expected);
}

TEST_F(ShutdownSequenceTest, ConsoleMessageGoesToTheBoardConsole) {
    // The board root is prepared first, so the console path under it can be written and read back.
    ASSERT_TRUE(board::BoardRoot::prepare());
    ShutdownSequence::writeToConsole("*** receive sigal, exit!!! siginfo=2***\n");
    std::ifstream console(board::BoardRoot::path("/dev/console"));
    std::stringstream content;
    content << console.rdbuf();
    EXPECT_EQ(content.str(), "*** receive sigal, exit!!! siginfo=2***\n");
}

}  // namespace
