// Start-up registration of the frame parsers by format name.
#pragma once

#include "encoding/ParserEnvironment.h"
#include "encoding/ParserRegistry.h"

// Registers a parser for every format of the stream-kind table: "h264" MegaH264Parser, the
// others RawParser (reading the camera side through env).
void registerFrameParsers(ParserRegistry& registry, const ParserEnvironment& env);
