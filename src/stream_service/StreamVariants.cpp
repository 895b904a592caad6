// Session variants per stream kind and profile format; IR RLE only on the cameras that carry it.
#include "stream_service/StreamVariants.h"

#include <optional>
#include <string_view>

#include "common/SensorNames.h"
#include "protocol/FirmwareImageLayout.h"
#include "protocol/StreamKinds.h"

namespace {

using protocol::StreamFamily;

std::vector<StreamVariant> y8Variants(StreamFamily family, int pid) {
    if (family != StreamFamily::Infrared) return {{"y8", "y8", false}};
    if (carriesInfraredRle(pid)) return {{"y8", "y8", false}, {"y8", "rle", false}, {"y8", "mjpg", false}};
    return {{"y8", "y8", false}, {"y8", "mjpg", false}};
}

// Depth also goes out losslessly coded ("ldc"), after the raw variant so that existing clients
// find the sessions they know in their usual order.
std::vector<StreamVariant> y16Variants(StreamFamily family) {
    if (family == StreamFamily::Depth) return {{"y16", "y16", false}, {"y16", "ldc", false}};
    return {{"y16", "y16", false}};
}

// The variants of a format the kind streams.
std::vector<StreamVariant> variantsOf(const protocol::StreamKindRow& row, ZVFormat format, int productId) {
    switch (format) {
        case ZV_FMT_H264: return {{"h264", "h264", true}};
        case ZV_FMT_MJPEG: return {{"mjpg", "mjpg", false}};
        case ZV_FMT_Y8: return y8Variants(row.family, productId);
        case ZV_FMT_Y14: return {{"y14", "y14", false}};
        case ZV_FMT_Y16: return y16Variants(row.family);
        case ZV_FMT_RLE: return {{"rle", "rle", false}};
        case ZV_FMT_Y10: return {{"y10", "y10", false}};
        default: return {};
    }
}

// The name the kind table lists the format under; empty for formats no kind streams.
std::string_view formatName(ZVFormat format) {
    for (const auto& [name, value] : formatTable()) {
        if (value == format) return name;
    }
    return {};
}

}  // namespace

std::vector<StreamVariant> streamVariantsFor(const std::string& kind, ZVFormat format, int productId) {
    const std::optional<protocol::StreamKind> named = protocol::streamKindNamed(kind);
    if (!named) return {};
    const protocol::StreamKindRow& row = protocol::streamKindRow(*named);
    const std::string_view name = formatName(format);
    if (name.empty() || !row.formats.contains(name)) return {};
    return variantsOf(row, format, productId);
}

bool carriesInfraredRle(int productId) {
    return productId == protocol::kCameraProductOfLine || productId == protocol::kImageProductOfLine;
}
