// Start-up registration of the frame parsers by format name.
#pragma once

#include "encoding/ParserEnvironment.h"

// Registers "h264" (MegaH264Parser), then "mjpg", "y16", "y14", "y10", "y8", "rle" (RawParser,
// reading the camera side through env).
void registerFrameParsers(const ParserEnvironment& env);
