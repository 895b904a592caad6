// The table of zvctl commands: name, help text, options and the function that runs each.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "CliArgs.h"

namespace zvctl {

struct Command {
    std::string name;
    std::string summary;  // one line for the overview
    std::string help;     // the command's --help text
    std::set<std::string> valued;
    std::set<std::string> flags;
    int (*run)(const CliArgs& args);  // nothing: listed but not available yet
};

class Commands {
public:
    static const std::vector<Command>& all();
    static const Command* find(const std::string& name);
};

int runDiscover(const CliArgs& args);
int runInfo(const CliArgs& args);
int runGet(const CliArgs& args);
int runSet(const CliArgs& args);
int runStreams(const CliArgs& args);
int runGrab(const CliArgs& args);
int runWatch(const CliArgs& args);
int runMonitor(const CliArgs& args);
int runUpload(const CliArgs& args);
int runView(const CliArgs& args);

}  // namespace zvctl
