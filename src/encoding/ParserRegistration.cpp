// Start-up registration of the frame parsers by format name.
#include "encoding/ParserRegistration.h"

#include "encoding/MegaH264Parser.h"
#include "encoding/ParserRegistry.h"
#include "encoding/RawParser.h"

namespace {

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

void registerFrameParsers(const ParserEnvironment& env) {
    ParserRegistry& registry = ParserRegistry::instance();
    registry.add("h264", h264Creator());
    for (const char* name : {"mjpg", "y16", "y14", "y10", "y8", "rle"}) {
        registry.add(name, rawCreator(env));
    }
}
