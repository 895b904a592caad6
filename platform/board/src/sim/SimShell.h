// Runs the board's shell commands on the simulated board without a host shell.
//
// A command is a chain of pipelines joined by "&&"; each stage is a whitelisted file command
// (rm, dd, cp, touch, hexdump, cat, grep, cut, mkdir, echo) run directly, with every absolute
// path argument moved under the board root. Commands that would reboot, power off or flash the
// board are recorded in the action log and report success without running anything. Anything
// else (other programs, quotes, redirections, substitutions, "..") is refused.
#pragma once

#include <string>
#include <vector>

namespace board {

class SimShell {
public:
    // The exit status of the last command run, 127 for a refused command. When output is not
    // null the standard output of every pipeline is collected there instead of inherited.
    static int run(const std::string& command, std::string* output);

private:
    using Stage = std::vector<std::string>;
    using Pipeline = std::vector<Stage>;

    static bool tokenize(const std::string& command, std::vector<std::string>& tokens);
    static bool isBoardAction(const std::vector<std::string>& tokens);
    static bool parse(const std::vector<std::string>& tokens, std::vector<Pipeline>& chain);
    static bool mapArguments(Stage& stage);
    static int runPipeline(const Pipeline& pipeline, std::string* output);
    static int runBuiltin(const Stage& stage);
};

}  // namespace board
