// Installs a board package from the USB stick: copied to /tmp with file I/O, checked, then
// handed to sysupgrade (system package) or mtd (full package).
#pragma once

#include <functional>
#include <string>

#include "upgrade/StickFileName.h"

class PackageInstaller {
public:
    // Runs one shell command and returns its status (board::ShellRunner::run in the process).
    using ShellRun = std::function<int(const std::string& command)>;

    enum class Result { Installed, UnsafeName, CopyFailed };

    explicit PackageInstaller(ShellRun shell);

    // Copies /mnt/sda1/<name> to /tmp/<name> and runs the install command of the package kind
    // (system or full) on the copy.
    // Nothing is run when the name is not safe or the copy is not complete.
    Result install(StickFileName::Kind kind, const std::string& name) const;

    // Copies the file at hostFrom to hostTo; true when the copy holds exactly as many bytes as the source.
    static bool copyChecked(const std::string& hostFrom, const std::string& hostTo);
    // The install command for a package copied to /tmp/<name> (name already checked safe).
    static std::string installCommand(StickFileName::Kind kind, const std::string& name);

private:
    const ShellRun mShell;
};
