// Exit codes, one-line errors and JSON printing shared by every zvctl command.
#pragma once

#include <string>

struct cJSON;

namespace zvctl {

enum ExitCode : int {
    kExitOk = 0,
    kExitNothing = 1,        // nothing found, or the box refused
    kExitUsage = 2,          // the command line is wrong
    kExitUnreachable = 3,    // no connection to the box
    kExitInterrupted = 130,  // Ctrl-C cut the work short (the shell's code for SIGINT)
};

class Report {
public:
    // Prints "zvctl: <text>" on standard error and returns code.
    static int error(int code, const std::string& text);
    // A usage error: the problem, then where the help is.
    static int usage(const std::string& command, const std::string& problem);
    // Prints the document on standard output as one line and deletes it.
    static void printJson(cJSON* document);
};

}  // namespace zvctl
