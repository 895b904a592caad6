// Exit codes, one-line errors and JSON printing shared by every zvctl command.
#include "Report.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>

namespace zvctl {

int Report::error(int code, const std::string& text) {
    std::fprintf(stderr, "zvctl: %s\n", text.c_str());
    return code;
}

int Report::usage(const std::string& command, const std::string& problem) {
    return error(kExitUsage, problem + "; see 'zvctl " + command + " --help'");
}

void Report::printJson(cJSON* document) {
    char* text = cJSON_PrintUnformatted(document);
    if (text != nullptr) {
        std::printf("%s\n", text);
        std::free(text);
    }
    cJSON_Delete(document);
    std::fflush(stdout);
}

}  // namespace zvctl
