// zvctl: the command-line client of the box; picks the command and runs it.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Report.h"

namespace {

// Appended to every command's own help text.
const char* kCommon =
    "  --json     one JSON document on standard output instead of text\n"
    "  -h, --help this text\n"
    "Exit codes: 0 ok, 1 nothing found or refused, 2 usage error, 3 box unreachable,\n"
    "  130 Ctrl-C cut an upload short.\n";

void overview(FILE* out) {
    std::fprintf(out, "usage: zvctl COMMAND [ARGUMENTS] [--json]\n\nCommands:\n");
    for (const zvctl::Command& c : zvctl::Commands::all()) {
        std::fprintf(out, "  %-9s %s\n", c.name.c_str(), c.summary.c_str());
    }
    std::fprintf(out, "\n'zvctl COMMAND --help' explains one command.\n"
                      "Exit codes: 0 ok, 1 nothing found or refused, 2 usage error, 3 box unreachable,\n"
                      "  130 Ctrl-C cut an upload short.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // Without a command the overview goes to standard error with the usage exit code; asked
        // for, it goes to standard output with exit 0.
        overview(stderr);
        return zvctl::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        overview(stdout);
        return zvctl::kExitOk;
    }
    const zvctl::Command* command = zvctl::Commands::find(name);
    if (command == nullptr) {
        return zvctl::Report::error(zvctl::kExitUsage, "unknown command '" + name + "'; see 'zvctl --help'");
    }
    zvctl::CliArgs args;
    // Parsing starts after the command name, with the command's own valued options and flags.
    const bool parsed = args.parse(argc, argv, 2, command->valued, command->flags);
    // Help is checked before the parse result, so --help prints the command's text even when other
    // arguments are wrong.
    if (args.help()) {
        std::printf("%s%s", command->help.c_str(), kCommon);
        return zvctl::kExitOk;
    }
    if (!parsed) {
        return zvctl::Report::usage(name, args.error());
    }
    // A command listed without a run function is refused with the nothing-found exit code.
    if (command->run == nullptr) {
        return zvctl::Report::error(zvctl::kExitNothing, "'" + name + "' is not available yet");
    }
    return command->run(args);
}

#if defined(ZV_SANITIZED)
// GLib's library constructor keeps a block LeakSanitizer cannot see the reference to; full
// allocation stacks let the suppression recognise it (GLib has no frame pointers).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
// Only built into sanitized builds; these hooks set LeakSanitizer suppressions and
// AddressSanitizer options at start-up.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
