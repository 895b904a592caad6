// zvctl upload: checks an image as the box will, uploads it with progress, follows the upgrade.
#include <cjson/cJSON.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Report.h"
#include "SessionOpener.h"
#include "StopSignal.h"
#include "zvclient/FirmwareImage.h"

namespace zvctl {

namespace {

using zvclient::CameraTrailer;
using zvclient::FirmwareImage;
using ImageKind = zvclient::FirmwareImage::Kind;

std::string hex16(int value) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", value & 0xFFFF);
    return text;
}

// What the box's device information says of its camera.
struct BoxCamera {
    int productId = 0;      // 0: the box reports no camera
    std::string pidText;    // as the document has it
    std::string firmware;
};

std::optional<BoxCamera> boxCamera(zvclient::BoxSession& box) {
    const auto text = box.deviceInfo();
    if (!text) return std::nullopt;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(text->c_str()), cJSON_Delete);
    const cJSON* info = cJSON_GetObjectItemCaseSensitive(doc.get(), "ExtensionInfo");
    const auto field = [info](const char* key) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(info, key);
        return std::string(cJSON_IsString(item) ? item->valuestring : "");
    };
    BoxCamera camera{0, field("SubDevicePid"), field("SubFwVer")};
    camera.productId = std::atoi(camera.pidText.c_str());
    return camera;
}

// Why the box would refuse the file, from what the file and the box say.
std::string refusal(const std::string& path, const std::optional<CameraTrailer>& trailer, const BoxCamera& camera) {
    if (trailer && camera.productId == 0) {
        return path + "'s trailer names camera product " + hex16(trailer->productId) +
               " while the box reports no camera (device information: SubDevicePid \"" + camera.pidText +
               "\"); nothing was sent";
    }
    if (trailer) {
        return path + "'s trailer names camera product " + hex16(trailer->productId) + " while the box's camera is " +
               hex16(camera.productId) + "; nothing was sent";
    }
    return path + " has neither a camera image trailer (magic A55ACDDC in its last 100 bytes) nor a board image's " +
           "start ('" + std::string(FirmwareImage::kBoardPrefix) + "'); nothing was sent";
}

void showProgress(size_t sent, size_t total, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(total - sent) / rate : 0;
    std::fprintf(stderr, "\r%zu/%zu bytes  %.1f MB/s  %.0f s left ", sent, total, rate / 1e6, left);
}

// How long a camera image's failure status (-6) must stand before it is final: a camera that is
// back one second after a failed flash replaces it with the run's last steps.
constexpr std::chrono::milliseconds kFailureSettles{2000};
// How long a flashed camera may take to restart and be taken in again by the box.
constexpr std::chrono::seconds kCameraReturn{90};

// Follows the status record to its end: done (5 for a camera image, 3 for a board image, which is
// handed to sysupgrade) or a failure.
int followUpgrade(zvclient::BoxSession& box, const StopSignal& stop, ImageKind kind) {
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
        // The camera's restart after its flash pauses the box; ask() probes it as apps do.
        const auto status = box.ask([](zvclient::ControlClient& c) { return c.upgradeStatus(); });
        if (!status) {
            if (box.client().lastOutcome() == zvclient::CallOutcome::Silent) continue;
            return Report::error(kExitUnreachable, box.problem("the upgrade status (1006)"));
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

// After a camera flash: waits until the box has seen the camera leave and come back (its link
// states in 1067, which reading the device information before the upload set to up/up) and
// reports the trailer's version, so that the next command finds the camera ready.
int awaitCamera(zvclient::BoxSession& box, const CameraTrailer& trailer, const StopSignal& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kCameraReturn;
    std::string state = "unread";  // the link states last read, for the message
    std::optional<BoxCamera> seen;
    bool left = false;
    while (std::chrono::steady_clock::now() < deadline && !stop.requested()) {
        const auto links = box.ask([](zvclient::ControlClient& c) { return c.linkStates(); });
        if (links) state = zvclient::PauseRecovery::linkName(links->first) + " -> " + zvclient::PauseRecovery::linkName(links->second);
        if (!links && box.client().lastOutcome() == zvclient::CallOutcome::Closed) {
            return Report::error(kExitUnreachable, box.problem("the camera link states (1067) after the flash"));
        }
        left = left || (links && (links->first == 0 || links->second == 0));
        if (left && links && links->second == 1) {
            seen = boxCamera(box);
            if (seen && seen->productId != 0 && seen->firmware == trailer.version) {
                std::printf("camera back with firmware %s\n", seen->firmware.c_str());
                return kExitOk;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (stop.requested()) {
        return Report::error(kExitInterrupted, "stopped waiting for the flashed camera; the box carries on");
    }
    const std::string after = " " + std::to_string(kCameraReturn.count()) + " s after the flash";
    if (!left) {
        return Report::error(kExitNothing, "the box reported no restart of its camera (camera link " + state + ")" +
                                               after);
    }
    if (!seen) return Report::error(kExitNothing, "the box's camera link is not up again" + after);
    return Report::error(kExitNothing, "the box's camera reports firmware \"" + seen->firmware + "\" (product " +
                                           hex16(seen->productId) + ")" + after + "; the image's trailer names " +
                                           trailer.version);
}

}  // namespace

int runUpload(const CliArgs& args) {
    long port = zvclient::BoxSession::kControlPort;
    if (!args.number("-p", 1, 65535, port) || args.positional().size() != 2) {
        return Report::usage("upload", "expected HOST FILE [-p PORT]");
    }
    const std::string path = args.positional()[1];
    std::ifstream in(path, std::ios::binary);
    if (!in) return Report::error(kExitUsage, "cannot read " + path);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ctrl-C is taken from here on, so that an upload it cuts short ends with the box told.
    StopSignal stop;
    zvclient::BoxSession box;
    if (const int rc = SessionOpener::open(box, args.positional()[0], static_cast<int>(port)); rc != kExitOk) return rc;
    const auto camera = boxCamera(box);
    if (!camera) return Report::error(kExitNothing, box.problem("the device information (4041)") + "; nothing was sent");
    // The box does not report its camera's vendor id, so the local check leaves that field to it.
    const auto trailer = FirmwareImage::trailer(image);
    const ImageKind kind = FirmwareImage::kindFor(image, camera->productId);
    if (kind == ImageKind::None) return Report::error(kExitNothing, refusal(path, trailer, *camera));
    if (stop.requested()) return Report::error(kExitInterrupted, "cancelled; nothing was sent");
    // The start request must not meet a paused box: carried out unanswered it would leave the
    // connection reading upload packets. A heartbeat answered now makes that unlikely.
    if (!box.ask([](zvclient::ControlClient& c) { return c.heartbeat(); })) {
        return Report::error(kExitNothing, box.problem("a heartbeat") + "; nothing was sent");
    }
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
                                                   " bytes; the box abandons it, and nothing is flashed");
    }
    const std::string at = "the upload after " + std::to_string(sent) + " of " + std::to_string(image.size()) + " bytes";
    if (!result) return Report::error(kExitUnreachable, box.problem(at));
    if (*result != 0) return Report::error(kExitNothing, box.problem(at));
    std::printf("uploaded %zu bytes\n", image.size());
    const int followed = followUpgrade(box, stop, kind);
    if (followed != kExitOk || kind != ImageKind::Camera) return followed;
    return awaitCamera(box, *trailer, stop);
}

}  // namespace zvctl
