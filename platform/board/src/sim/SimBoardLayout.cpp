// Creates the simulated board's files under a board root, keeping whatever already exists.
#include "SimBoardLayout.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace board {

namespace fs = std::filesystem;

namespace {

// Layout of the parameter image: total size and the offsets where factoryParameters places each
// field.
constexpr size_t kParameterFileSize = 64 * 1024;
constexpr size_t kMacOffset = 4;
constexpr size_t kWifiCalibrationOffset = 902;
constexpr size_t kBarcodeOffset = 4096;

const char* kUsbRootHub =
    "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=5000 MxCh= 1\n"
    "D:  Ver= 3.00 Cls=09(hub  ) Sub=00 Prot=03 MxPS= 9 #Cfgs=  1\n"
    "P:  Vendor=1d6b ProdID=0003 Rev=05.04\n"
    "S:  Manufacturer=Linux 5.4.238 xhci-hcd\n"
    "S:  Product=xHCI Host Controller\n"
    "S:  SerialNumber=11200000.xhci\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=e0 MxPwr=  0mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
    "E:  Ad=81(I) Atr=03(Int.) MxPS=   4 Ivl=256ms\n";

// Starts with a blank line, which separates it from the root hub's block when the two are joined.
const char* kUsbCamera =
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  2 Spd=5000 MxCh= 0\n"
    "D:  Ver= 3.20 Cls=ef(misc ) Sub=02 Prot=01 MxPS= 9 #Cfgs=  1\n"
    "P:  Vendor=2fc9 ProdID=0c00 Rev=01.00\n"
    "S:  Manufacturer=Mervane\n"
    "S:  Product=Depth Camera\n"
    "S:  SerialNumber=SIM0C000001\n"
    "C:* #Ifs= 3 Cfg#= 1 Atr=80 MxPwr=896mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=0e(video) Sub=01 Prot=00 Driver=(none)\n"
    "E:  Ad=85(I) Atr=03(Int.) MxPS=  64 Ivl=8ms\n";

// Truncates any existing file; the stream is checked after close so a failed flush also counts as
// a failure.
bool writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "sim board: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

}  // namespace

SimBoardLayout::SimBoardLayout(std::string root) : mRoot(std::move(root)) {}

const std::vector<int>& SimBoardLayout::gpios() {
    // 226 and 227 are the key lines that populateGpio and the key command treat specially.
    static const std::vector<int> kGpios = {226, 227, 418, 441, 442, 443, 458, 460};
    return kGpios;
}

std::vector<uint8_t> SimBoardLayout::factoryParameters() {
    // Every byte not set below stays zero; the barcode is copied without its terminating NUL.
    std::vector<uint8_t> image(kParameterFileSize, 0);
    const uint8_t chipId[] = {0x86, 0x79};
    const uint8_t mac[] = {0x02, 0x5a, 0x56, 0x00, 0x00, 0x01};
    const uint8_t calibration[] = {0x22, 0x1c, 0x24, 0x1e, 0x20, 0x21};
    const char barcode[] = "ZVSIM0C000001";
    memcpy(image.data(), chipId, sizeof(chipId));
    memcpy(image.data() + kMacOffset, mac, sizeof(mac));
    memcpy(image.data() + kWifiCalibrationOffset, calibration, sizeof(calibration));
    memcpy(image.data() + kBarcodeOffset, barcode, strlen(barcode));
    return image;
}

bool SimBoardLayout::makeDirectory(const std::string& boardPath) const {
    std::error_code ec;
    // Directories are made under mRoot; an empty boardPath creates the root itself.
    fs::create_directories(mRoot + boardPath, ec);
    if (ec) {
        fprintf(stderr, "sim board: cannot create %s%s: %s\n", mRoot.c_str(), boardPath.c_str(),
                ec.message().c_str());
        return false;
    }
    return true;
}

bool SimBoardLayout::writeIfMissing(const std::string& boardPath, const std::string& content) const {
    const fs::path file = mRoot + boardPath;
    std::error_code ec;
    // An existing file is kept even if its content differs, so state left by earlier runs
    // survives; an error from exists counts as missing and the file is written.
    if (fs::exists(file, ec)) {
        return true;
    }
    // The parent directory is created first, since the file may be the first thing in a new tree.
    return makeDirectory(fs::path(boardPath).parent_path().string()) && writeFile(file, content);
}

bool SimBoardLayout::populateGpio(int gpio) const {
    const std::string dir = "/sys/class/gpio/gpio" + std::to_string(gpio);
    // Keys are active low: a released key reads 1.
    const bool key = gpio == 226 || gpio == 227;
    return writeIfMissing(dir + "/direction", key ? "in\n" : "out\n") &&
           writeIfMissing(dir + "/active_low", "0\n") && writeIfMissing(dir + "/value", key ? "1\n" : "0\n") &&
           writeIfMissing(dir + "/edge", "none\n");
}

bool SimBoardLayout::populate() const {
    // Refuses an empty root, which would write relative to the working directory, and "/", which
    // would write the host's own files.
    if (mRoot.empty() || mRoot == "/") {
        fprintf(stderr, "sim board: refusing to use \"%s\" as the board root\n", mRoot.c_str());
        return false;
    }
    std::error_code ec;
    if (!fs::exists(mRoot, ec)) {
        if (!makeDirectory("")) {
            return false;
        }
        // The control socket lives here: only this user may reach it.
        chmod(mRoot.c_str(), 0700);
    }
    bool ok = writeIfMissing("/sys/class/gpio/export", "") && writeIfMissing("/sys/class/gpio/unexport", "");
    for (int gpio : gpios()) {
        // Once ok is false the && stops further writes, so populate stops at the first failure.
        ok = ok && populateGpio(gpio);
    }
    const std::vector<uint8_t> params = factoryParameters();
    const std::string image(params.begin(), params.end());
    // The same image goes to both places; BoardRoot::path maps /lib/firmware/e2p to the first,
    // under overlay/upper.
    ok = ok && writeIfMissing("/overlay/upper/lib/firmware/e2p", image) && writeIfMissing("/dev/mtd3", image);
    ok = ok && writeIfMissing("/etc/firmware_version", "v1.0.0_20240601\n");
    ok = ok && writeIfMissing("/sys/kernel/debug/usb/devices", std::string(kUsbRootHub) + kUsbCamera);
    ok = ok && makeDirectory("/mnt/sda1") && makeDirectory("/mnt/mtdblock6/Log") && makeDirectory("/tmp");
    ok = ok && writeIfMissing("/dev/console", "") && writeIfMissing("/dev/i2c-0", "");
    return ok;
}

bool SimBoardLayout::writeUsbDevices(bool cameraAttached) const {
    std::string list = kUsbRootHub;
    if (cameraAttached) {
        list += kUsbCamera;
    }
    // Unlike populate, this always rewrites the list, so each plug or unplug replaces it.
    return makeDirectory("/sys/kernel/debug/usb") && writeFile(mRoot + "/sys/kernel/debug/usb/devices", list);
}

}  // namespace board
