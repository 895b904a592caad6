// Start-up registration of the frame parsers by format name.
#include "encoding/ParserRegistration.h"

#include "encoding/MegaH264Parser.h"
#include "encoding/ParserRegistry.h"
#include "encoding/RawParser.h"

namespace {

template <typename Parser>
ParserCreator creatorOf() {
    return [](FrameGetter getter, const SensorCfg& cfg, void* source) -> std::shared_ptr<FrameParser> {
        return std::make_shared<Parser>(std::move(getter), cfg, source);
    };
}

}  // namespace

void registerFrameParsers() {
    ParserRegistry& registry = ParserRegistry::instance();
    registry.add("h264", creatorOf<MegaH264Parser>());
    for (const char* name : {"mjpg", "y16", "y14", "y10", "y8", "rle"}) {
        registry.add(name, creatorOf<RawParser>());
    }
}
