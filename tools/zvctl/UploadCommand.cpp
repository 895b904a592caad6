// zvctl upload: checks an image as the box will, uploads it with progress, follows the upgrade.
#include <cjson/cJSON.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "BoxConnection.h"
#include "board/UniqueFd.h"
#include "netdiscover/DiscoverWire.h"
#include "Commands.h"
#include "Report.h"
#include "StopSignal.h"
#include "upgrade/UpgradeImageCheck.h"

namespace zvctl {

namespace {

constexpr size_t kTrailerBytes = 100;

// The camera's product id from the box's device information; 0 without a camera.
int cameraProductId(zvclient::ControlClient& client) {
    const auto text = client.deviceInfo();
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(text ? cJSON_Parse(text->c_str()) : nullptr, cJSON_Delete);
    const cJSON* info = cJSON_GetObjectItemCaseSensitive(doc.get(), "ExtensionInfo");
    const cJSON* pid = cJSON_GetObjectItemCaseSensitive(info, "SubDevicePid");
    return cJSON_IsString(pid) ? std::atoi(pid->valuestring) : 0;
}

// The vendor id an image's trailer names (the box does not report its camera's vendor id, so the
// local check leaves that field to the box).
int trailerVendorId(const std::vector<uint8_t>& image) {
    if (image.size() < kTrailerBytes) return 0;
    const uint8_t* t = image.data() + image.size() - kTrailerBytes;
    return t[4] | (t[5] << 8);
}

enum class ImageKind { None, Camera, Board };

// The same checks the box makes, in its order, with its log lines kept out of the tool's output.
ImageKind imageKind(const std::string& path, const std::vector<uint8_t>& image, int productId) {
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (std::FILE* null = std::freopen("/dev/null", "w", stdout); null == nullptr) return ImageKind::None;
    const bool camera = productId != 0 && UpgradeImageCheck::zv_upgrade_VIVuviImage_check(path, [&] {
        return std::optional<CameraIdentity>(CameraIdentity{trailerVendorId(image), productId});
    });
    const bool board = !camera && UpgradeImageCheck::zv_upgrade_ZiduzirImage_check(path, image.size());
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return camera ? ImageKind::Camera : board ? ImageKind::Board : ImageKind::None;
}

void showProgress(size_t sent, size_t total, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(total - sent) / rate : 0;
    std::fprintf(stderr, "\r%zu/%zu bytes  %.1f MB/s  %.0f s left ", sent, total, rate / 1e6, left);
}

// A discovery probe to the box: after the flashed camera comes back the box answers control
// requests again only once a client has probed for it, as apps do.
void probe(const std::string& address) {
    board::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(netdiscover::DiscoverWire::port()));
    if (!fd.valid() || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return;
    const std::string text = netdiscover::DiscoverWire::probe();
    ::sendto(fd.get(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

// How long a camera image's failure status (-6) must stand before it is final: a camera that is
// back one second after a failed flash replaces it with the run's last steps.
constexpr std::chrono::milliseconds kFailureSettles{2000};

// Follows the status record to its end: done (5 for a camera image, 3 for a board image, which is
// handed to sysupgrade) or a failure.
int followUpgrade(BoxConnection& box, const StopSignal& stop, ImageKind kind) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    const int16_t done = kind == ImageKind::Board ? 3 : 5;
    int16_t last = 0;
    bool flashing = false;                      // the run reached its upgrade steps
    std::optional<Clock::time_point> failedAt;  // since when a camera run has shown -6
    while (Clock::now() < deadline) {
        if (stop.requested()) {
            return Report::error(kExitInterrupted, "stopped following the upgrade; the box carries it on "
                                                   "(see 'zvctl info')");
        }
        const auto status = box.client().upgradeStatus();
        if (!status) {
            probe(box.address());
            continue;
        }
        if (status->first != last) {
            last = status->first;
            std::printf("upgrade status %d (%d%%)\n", status->first, status->second);
        }
        if (status->first == done) return kExitOk;
        const bool mayRecover = kind == ImageKind::Camera && status->first == -6;
        failedAt = mayRecover ? failedAt.value_or(Clock::now()) : std::optional<Clock::time_point>{};
        if (status->first < 0 && (!mayRecover || Clock::now() - *failedAt >= kFailureSettles)) return kExitNothing;
        // The flashed camera's return resets the record to (1, 0) right after the run's end.
        if (flashing && status->first == 1 && status->second == 0) {
            std::printf("upgrade done, the camera restarted\n");
            return kExitOk;
        }
        flashing = flashing || status->first == 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return Report::error(kExitNothing, "no final upgrade status within 5 minutes; check the box with 'zvctl info'");
}

}  // namespace

int runUpload(const CliArgs& args) {
    long port = BoxConnection::kControlPort;
    if (!args.number("-p", 1, 65535, port) || args.positional().size() != 2) {
        return Report::usage("upload", "expected HOST FILE [-p PORT]");
    }
    const std::string path = args.positional()[1];
    std::ifstream in(path, std::ios::binary);
    if (!in) return Report::error(kExitUsage, "cannot read " + path);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ctrl-C is taken from here on, so that an upload it cuts short ends with the box told.
    StopSignal stop;
    BoxConnection box;
    if (const int rc = box.open(args.positional()[0], static_cast<int>(port)); rc != kExitOk) return rc;
    const ImageKind kind = imageKind(path, image, cameraProductId(box.client()));
    if (kind == ImageKind::None) {
        return Report::error(kExitNothing, path + " is neither an image for this box's camera nor a board image; "
                                                  "nothing was sent");
    }
    if (stop.requested()) return Report::error(kExitInterrupted, "cancelled; nothing was sent");
    box.client().setReplyTimeout(std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    const auto result = box.client().uploadImage(
        image,
        [&](size_t done, size_t total) {
            sent = done;
            showProgress(done, total, start);
        },
        [&] { return stop.requested(); });
    std::fputc('\n', stderr);
    if (stop.requested() && sent < image.size()) {
        return Report::error(kExitInterrupted, "upload cancelled after " + std::to_string(sent) + " of " +
                                                   std::to_string(image.size()) +
                                                   " bytes; the box discards what it received");
    }
    if (!result) return Report::error(kExitUnreachable, "the box stopped answering during the upload; retry");
    if (*result != 0) return Report::error(kExitNothing, "the box refused the upload (another upload running?)");
    std::printf("uploaded %zu bytes\n", image.size());
    return followUpgrade(box, stop, kind);
}

}  // namespace zvctl
