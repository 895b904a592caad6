// H.264 format parameters: profile-level-id from the sequence parameter set.
#include "rtsp/H264SdpParameters.h"

#include <glib.h>

#include <cstdio>

#include "protocol/H264NalUnits.h"

// Sends the fmtp back unchanged if it already has profile-level-id or lacks sprop-parameter-sets
// or a space. Otherwise the new field goes right after the first space, following the payload
// type. For example, an SPS starting 67 4d 00 28 turns "96 packetization-mode=1;..." into "96
// profile-level-id=4d0028;packetization-mode=1;...".
std::string H264SdpParameters::withProfileLevelId(const std::string& fmtp) {
    if (fmtp.find("profile-level-id=") != std::string::npos) {
        return fmtp;
    }
    const std::string key = "sprop-parameter-sets=";
    const size_t at = fmtp.find(key);
    const size_t space = fmtp.find(' ');
    if (at == std::string::npos || space == std::string::npos) {
        return fmtp;
    }
    const size_t begin = at + key.size();
    // Only the first set, up to a comma or semicolon, is decoded and checked to be the SPS.
    const size_t end = fmtp.find_first_of(",;", begin);
    const std::string sps64 = fmtp.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    gsize length = 0;
    guchar* sps = g_base64_decode(sps64.c_str(), &length);
    std::string result = fmtp;
    // NAL header (a sequence parameter set), then profile_idc, the constraint flags and level_idc.
    if (sps != nullptr && length >= 4 && protocol::h264NalType(sps[0]) == protocol::kH264NalSps) {
        // Six hex digits plus the terminating NUL.
        char id[7];
        std::snprintf(id, sizeof id, "%02x%02x%02x", sps[1], sps[2], sps[3]);
        result.insert(space + 1, std::string("profile-level-id=") + id + ";");
    }
    // g_free does nothing on null, so a failed decode needs no separate branch.
    g_free(sps);
    return result;
}
