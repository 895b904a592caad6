// The H.264 format parameters of the SDP: completes what the payloader announces.
#pragma once

#include <string>

namespace H264SdpParameters {

// The fmtp value ("96 packetization-mode=1;sprop-parameter-sets=Z0LAH...,aM4...") with a
// profile-level-id taken from the sequence parameter set (its profile, constraint and level bytes)
// when it has none; unchanged when it has one or carries no readable sequence parameter set.
std::string withProfileLevelId(const std::string& fmtp);

}  // namespace H264SdpParameters
