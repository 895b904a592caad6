// The simulated USB stick: its files under /mnt/sda1/ and the uevents of plugging it in and out.
#include "SimUsbStick.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "board_io/BoardRoot.h"
#include "board_io/SimUeventChannel.h"

namespace board {

namespace fs = std::filesystem;

namespace {

const std::string kDevice = "/devices/platform/11200000.xhci/usb1/1-1";
const std::string kInterface = kDevice + "/1-1:1.0";

// Shared by every announcement and atomic, so each message gets its own increasing number,
// starting at 1000.
std::atomic<int> gSeqnum{1000};

std::string seqnum() {
    return "SEQNUM=" + std::to_string(gSeqnum++);
}

void announce(const std::string& action, const std::string& devpath, const std::string& devtype,
              const std::string& driver) {
    // Each field is NUL-terminated in the kernel's uevent layout, with "action@devpath" as the
    // first field.
    std::string msg = SimUeventChannel::message({action + "@" + devpath, "ACTION=" + action, "DEVPATH=" + devpath,
                                                 "SUBSYSTEM=usb", "DEVTYPE=" + devtype});
    if (!driver.empty()) {
        msg += SimUeventChannel::message({"DRIVER=" + driver});
    }
    if (devtype == "usb_interface") {
        msg += SimUeventChannel::message({"INTERFACE=8/6/80", "MODALIAS=usb:v0781p5581d0100dc00dsc00dp00ic08isc06ip50in00"});
    } else {
        msg += SimUeventChannel::message({"PRODUCT=781/5581/100", "TYPE=0/0/0", "BUSNUM=001", "DEVNUM=003"});
    }
    // Reaches only the sources subscribed at this moment; the delivered count is not checked.
    SimUeventChannel::inject(msg + SimUeventChannel::message({seqnum()}));
}

}  // namespace

bool SimUsbStick::clearMountPoint(std::string& error) {
    const fs::path mount = BoardRoot::path("/mnt/sda1");
    std::error_code ec;
    fs::create_directories(mount, ec);
    // Stops at the first entry that cannot be removed; a mount point that cannot be listed is
    // reported the same way.
    for (const fs::directory_entry& entry : fs::directory_iterator(mount, ec)) {
        fs::remove_all(entry.path(), ec);
        if (ec) {
            break;
        }
    }
    if (ec) {
        error = "cannot empty " + mount.string() + ": " + ec.message();
        return false;
    }
    return true;
}

int SimUsbStick::insert(const std::string& dir, std::string& error) {
    std::error_code ec;
    // canonical fails for a path that does not exist, so a missing path and a non-directory give
    // the same error.
    const fs::path source = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(source, ec)) {
        error = "not an existing directory: " + dir;
        return -1;
    }
    if (!clearMountPoint(error)) {
        return -1;
    }
    const fs::path mount = BoardRoot::path("/mnt/sda1");
    // A recursive copy of a directory copies its contents into the mount point, not the directory
    // itself.
    fs::copy(source, mount, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + source.string() + ": " + ec.message();
        return -1;
    }
    int files = 0;
    // Counts regular files at the top level only: a.txt plus sub/b.txt gives 1. Errors while
    // counting are not reported.
    for (const fs::directory_entry& entry : fs::directory_iterator(mount, ec)) {
        files += entry.is_regular_file(ec) ? 1 : 0;
    }
    // The kernel's order: the device and its interface appear, then the drivers bind.
    announce("add", kDevice, "usb_device", "");
    announce("add", kInterface, "usb_interface", "");
    announce("bind", kInterface, "usb_interface", "usb-storage");
    announce("bind", kDevice, "usb_device", "usb");
    return files;
}

bool SimUsbStick::remove(std::string& error) {
    // Unbind events come after the driver has let go, so they name none.
    announce("unbind", kInterface, "usb_interface", "");
    announce("remove", kInterface, "usb_interface", "");
    announce("unbind", kDevice, "usb_device", "");
    announce("remove", kDevice, "usb_device", "");
    // The removal events go out before emptying, so a failure here is returned only after the
    // stick has already been announced gone.
    return clearMountPoint(error);
}

}  // namespace board
