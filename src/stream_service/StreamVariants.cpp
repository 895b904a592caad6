// Session variants per stream kind and profile format; IR RLE only on the cameras that carry it.
#include "stream_service/StreamVariants.h"

namespace {

bool rleProduct(int pid) { return pid == 0x0C00 || pid == 0x06A8; }

bool isIr(const std::string& kind) { return kind == "ir" || kind == "ir_l" || kind == "ir_r"; }

std::vector<StreamVariant> y8Variants(const std::string& kind, int pid) {
    if (kind == "depth") return {{"y8", "y8", false}};
    if (!isIr(kind)) return {};
    if (rleProduct(pid)) return {{"y8", "y8", false}, {"y8", "rle", false}, {"y8", "mjpg", false}};
    return {{"y8", "y8", false}, {"y8", "mjpg", false}};
}

// Depth also goes out losslessly coded ("ldc"), after the raw variant so that existing clients
// find the sessions they know in their usual order.
std::vector<StreamVariant> y16Variants(const std::string& kind) {
    if (kind == "depth") return {{"y16", "y16", false}, {"y16", "ldc", false}};
    if (kind == "color") return {};
    return {{"y16", "y16", false}};
}

std::vector<StreamVariant> onlyFor(bool applies, StreamVariant variant) {
    return applies ? std::vector<StreamVariant>{variant} : std::vector<StreamVariant>{};
}

}  // namespace

std::vector<StreamVariant> streamVariantsFor(const std::string& kind, ZVFormat format, int productId) {
    switch (format) {
        case ZV_FMT_H264: return onlyFor(kind == "color", {"h264", "h264", true});
        case ZV_FMT_MJPEG: return onlyFor(kind == "color", {"mjpg", "mjpg", false});
        case ZV_FMT_Y8: return y8Variants(kind, productId);
        case ZV_FMT_Y14: return onlyFor(kind == "depth", {"y14", "y14", false});
        case ZV_FMT_Y16: return y16Variants(kind);
        case ZV_FMT_RLE: return onlyFor(kind == "depth", {"rle", "rle", false});
        case ZV_FMT_Y10: return onlyFor(kind == "ir_l" || kind == "ir_r", {"y10", "y10", false});
        default: return {};
    }
}
