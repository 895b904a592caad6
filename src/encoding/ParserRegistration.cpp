// Start-up registration of the frame parsers by format name.
#include "encoding/ParserRegistration.h"

#include <string>
#include <string_view>

#include "encoding/MegaH264Parser.h"
#include "encoding/ParserRegistry.h"
#include "encoding/RawParser.h"
#include "protocol/StreamKinds.h"

namespace {

// The one format the camera delivers already coded, with a parser of its own.
constexpr std::string_view kH264 = "h264";

ParserCreator h264Creator() {
    return [](FrameGetter getter, const SensorCfg& cfg, void* source) -> std::shared_ptr<FrameParser> {
        return std::make_shared<MegaH264Parser>(std::move(getter), cfg, source);
    };
}

ParserCreator rawCreator(ParserEnvironment env) {
    return [env](FrameGetter getter, const SensorCfg& cfg, void* source) -> std::shared_ptr<FrameParser> {
        return std::make_shared<RawParser>(std::move(getter), cfg, source, env);
    };
}

}  // namespace

void registerFrameParsers(ParserRegistry& registry, const ParserEnvironment& env) {
    // Every format a stream kind streams; a format two kinds share is registered once.
    for (const protocol::StreamKindRow& row : protocol::kStreamKinds) {
        for (std::string_view format : row.formats.names) {
            if (format.empty()) continue;
            const std::string name(format);
            registry.add(name, name == kH264 ? h264Creator() : rawCreator(env));
        }
    }
}
