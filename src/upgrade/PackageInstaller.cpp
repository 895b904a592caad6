// Installs a board package from the USB stick: copied to /tmp with file I/O, checked, then
// handed to sysupgrade (system package) or mtd (full package).
#include "upgrade/PackageInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "board_io/BoardRoot.h"
#include "board_io/UniqueFd.h"

namespace {

// Writes all n bytes unless the file refuses them.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(fd, data, n);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

// Copies until the end of from; the number of bytes copied, or -1 on a read or write error.
off_t copyStream(int from, int to) {
    std::array<char, 64 * 1024> buf;
    off_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return total;
        }
        if (!writeAll(to, buf.data(), static_cast<size_t>(n))) {
            return -1;
        }
        total += n;
    }
}

}  // namespace

PackageInstaller::PackageInstaller(ShellRun shell) : mShell(std::move(shell)) {}

bool PackageInstaller::copyChecked(const std::string& hostFrom, const std::string& hostTo) {
    board::UniqueFd from(::open(hostFrom.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat source {};
    if (!from.valid() || ::fstat(from.get(), &source) != 0 || !S_ISREG(source.st_mode)) {
        return false;
    }
    board::UniqueFd to(::open(hostTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!to.valid()) {
        return false;
    }
    const off_t copied = copyStream(from.get(), to.get());
    const bool synced = ::fsync(to.get()) == 0;
    // A failed close can mean lost data, so it counts against the copy.
    const bool closed = ::close(to.release()) == 0;
    struct stat copy {};
    return copied == source.st_size && synced && closed && ::stat(hostTo.c_str(), &copy) == 0 &&
           copy.st_size == source.st_size;
}

std::string PackageInstaller::installCommand(StickFileName::Kind kind, const std::string& name) {
    // The name holds no quote (see StickFileName::isSafe), so the quotes keep it one argument.
    const std::string path = "'/tmp/" + name + "'";
    if (kind == StickFileName::Kind::SystemPackage) {
        return "sysupgrade -v " + path;
    }
    return "mtd -r write " + path + " spi0.1";
}

PackageInstaller::Result PackageInstaller::install(StickFileName::Kind kind, const std::string& name) const {
    if (!StickFileName::isSafe(name)) {
        return Result::UnsafeName;
    }
    if (!copyChecked(board::BoardRoot::path("/mnt/sda1/" + name), board::BoardRoot::path("/tmp/" + name))) {
        return Result::CopyFailed;
    }
    mShell(installCommand(kind, name));
    return Result::Installed;
}
