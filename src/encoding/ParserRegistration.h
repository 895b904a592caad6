// Start-up registration of the frame parsers by format name.
#pragma once

// Registers "h264" (MegaH264Parser), then "mjpg", "y16", "y14", "y10", "y8", "rle" (RawParser).
void registerFrameParsers();
