// zvctl grab: pulls frames of one stream and saves them as pictures, one summary line each.
#include <cjson/cJSON.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "FrameReceiver.h"
#include "FrameRenderer.h"
#include "Report.h"
#include "RtspDescribe.h"
#include "StreamCatalog.h"
#include "zvclient/FrameDecoder.h"
#include "zvclient/StreamReceiver.h"
#include "zvclient/BoxSession.h"

namespace zvctl {

namespace {

// One budget for the whole receive, not per frame.
constexpr std::chrono::seconds kReceiveTime{15};

// Where a grab reads from and how its files are named; filled only by targetOf.
struct Target {
    std::string url;
    std::string kind;   // "depth", "ir", ...
    std::string codec;  // the stream name's last part
    std::string name;   // the stream's name ("depth/640_400_30_y16")
    std::string base;   // file name stem
};

// The summary of one saved frame; lightType stays -1 when the stream gives none.
struct Saved {
    uint64_t number = 0;
    uint64_t timestamp = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int lightType = -1;
    std::string file;
    std::string note;  // depth range, or why the frame was kept as it came
};

bool targetOf(const std::string& host, const std::string& stream, Target& t) {
    std::string path = stream;
    if (stream.rfind("rtsp://", 0) == 0) {
        std::string address;
        int port = 0;
        if (!RtspDescribe::split(stream, address, port, path)) return false;
        t.url = stream;
    } else {
        const std::string address = zvclient::BoxSession::resolve(host);
        const int port = zvclient::StreamReceiver::defaultPort(stream.substr(0, stream.find('/')));
        // A host that does not resolve, or a kind with no default port (0), fails the same way as
        // a malformed name.
        if (address.empty() || port == 0) return false;
        t.url = "rtsp://" + address + ":" + std::to_string(port) + "/" + stream;
    }
    const size_t slash = path.find('/'), underscore = path.rfind('_');
    if (slash == std::string::npos || underscore == std::string::npos || underscore < slash) return false;
    t.kind = path.substr(0, slash);
    t.codec = path.substr(underscore + 1);
    t.name = path;
    t.base = path;
    // Slashes become dashes, so the stem is a single file name inside DIR.
    std::replace(t.base.begin(), t.base.end(), '/', '-');
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write covers both a file that could not be opened and a failed
    // write.
    return static_cast<bool>(out);
}

std::string fileName(const std::string& dir, const Target& t, uint64_t number, const char* ext) {
    char suffix[32];
    // Zero-padded to six digits: frame 7 of a rendered stream becomes "-000007.png".
    std::snprintf(suffix, sizeof(suffix), "-%06llu.%s", static_cast<unsigned long long>(number), ext);
    return (std::filesystem::path(dir) / (t.base + suffix)).string();
}

// Colour JPEG and the camera's own depth RLE are kept as they came.
bool saveRaw(const zvclient::StreamFrame& frame, const Target& t, const std::string& dir, Saved& s) {
    // Only reached for colour mjpg and depth rle, so anything that is not mjpg here is the RLE
    // case.
    const bool jpeg = t.codec == "mjpg";
    s.file = fileName(dir, t, s.number, jpeg ? "jpg" : "bin");
    s.note = jpeg ? "colour JPEG as sent" : "camera RLE, saved undecoded";
    return writeFile(s.file, frame.pixels);
}

bool saveFrame(const std::vector<uint8_t>& packet, const Target& t, const std::string& dir, Saved& s) {
    // The decoder's payload format is chosen from the full stream name.
    zvclient::FrameDecoder decoder(zvclient::FrameDecoder::payloadFor(t.name));
    zvclient::StreamFrame frame;
    if (!decoder.decode(packet, frame)) return false;
    // Fields in declaration order are number, timestamp, width, height and lightType; file and
    // note are left for the save path to set.
    s = {frame.frameNumber, frame.timeStamp, frame.width, frame.height, frame.lightType, "", ""};
    // These two stay as encoded bytes; every other stream goes through FrameRenderer.
    if ((t.kind == "color" && t.codec == "mjpg") || (t.kind == "depth" && t.codec == "rle")) return saveRaw(frame, t, dir, s);
    Rendered rendered;
    if (!FrameRenderer::render(frame, t.kind == "depth", rendered)) return false;
    if (rendered.depth) s.note = "depth " + std::to_string(rendered.nearMm) + ".." + std::to_string(rendered.farMm) + " mm";
    s.file = fileName(dir, t, s.number, "png");
    const std::vector<uint8_t> png = PngEncoder::encode(rendered.image);
    // An empty PNG counts as a failure, and no file is written for it.
    return !png.empty() && writeFile(s.file, png);
}

void printSaved(const Saved& s, bool json) {
    if (json) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "frame", static_cast<double>(s.number));
        cJSON_AddNumberToObject(o, "timestampMs", static_cast<double>(s.timestamp));
        cJSON_AddNumberToObject(o, "width", s.width);
        cJSON_AddNumberToObject(o, "height", s.height);
        cJSON_AddNumberToObject(o, "lightType", s.lightType);
        cJSON_AddStringToObject(o, "file", s.file.c_str());
        cJSON_AddStringToObject(o, "note", s.note.c_str());
        Report::printJson(o);
        return;
    }
    const std::string light = s.lightType < 0 ? "-" : std::to_string(s.lightType);
    // A negative lightType shows as "-", and the two-space gap before the note appears only when
    // there is a note.
    std::printf("#%llu t=%llu ms %ux%u light=%s %s%s%s\n", static_cast<unsigned long long>(s.number),
                static_cast<unsigned long long>(s.timestamp), s.width, s.height, light.c_str(), s.file.c_str(),
                s.note.empty() ? "" : "  ", s.note.c_str());
    // Flushed after each frame, so a pipe sees each line as soon as its file is saved.
    std::fflush(stdout);
}

int grabRaw(const Target& t, size_t count, const std::string& dir, bool json) {
    std::string error;
    const auto frames = FrameReceiver::receiveRaw(t.url, count, kReceiveTime, error);
    if (frames.empty()) return Report::error(kExitNothing, "no frame from " + t.url + ": " + error);
    for (const auto& packet : frames) {
        Saved s;
        // Stops at the first frame that fails; files already written stay on disk and their lines
        // have already been printed.
        if (!saveFrame(packet, t, dir, s)) return Report::error(kExitNothing, "a frame of " + t.url + " did not decode or save");
        printSaved(s, json);
    }
    return kExitOk;
}

int grabH264(const Target& t, size_t count, const std::string& dir, bool json) {
    std::string error;
    const auto pictures = FrameReceiver::receiveH264(t.url, count, kReceiveTime, error);
    if (pictures.empty()) return Report::error(kExitNothing, "no frame from " + t.url + ": " + error);
    for (size_t i = 0; i < pictures.size(); ++i) {
        // H.264 pictures carry no frame header here, so the index stands in as the frame number,
        // the timestamp is 0 and lightType is -1.
        Saved s{i, 0, static_cast<uint32_t>(pictures[i].width), static_cast<uint32_t>(pictures[i].height), -1,
                fileName(dir, t, i, "png"), "H.264 decoded"};
        if (!writeFile(s.file, pictures[i].png)) return Report::error(kExitNothing, "cannot write " + s.file);
        printSaved(s, json);
    }
    return kExitOk;
}

int checkServed(const Target& t, const std::string& host) {
    // Asks for the stream's RTSP status before receiving, so a missing or refused stream gets its
    // own message instead of a 15 s time-out; status 0 means no answer at all.
    const int status = RtspDescribe::status(t.url);
    if (status == 200) return kExitOk;
    if (status == 0) {
        return Report::error(kExitUnreachable, "cannot reach " + t.url.substr(0, t.url.find('/', 7)) +
                                                   "; check the address and that the box is on");
    }
    if (status == 404) {
        return Report::error(kExitNothing, "the box has no stream " + t.base + "; list them with 'zvctl streams " + host + "'");
    }
    // Any other status is reported with its number.
    return Report::error(kExitNothing, "the box answered " + std::to_string(status) + " for " + t.url +
                                           " (another client host may be using it)");
}

}  // namespace

// Validates options, the output directory and the stream name, checks that the box serves the
// stream, then receives and saves up to -n frames (1..1000, default 1).
int runGrab(const CliArgs& args) {
    long count = 1;
    if (!args.number("-n", 1, 1000, count) || args.positional().size() != 2) {
        return Report::usage("grab", "expected HOST STREAM [-n N] [-o DIR]");
    }
    const std::string dir = args.value("-o", ".");
    if (!std::filesystem::is_directory(dir)) return Report::usage("grab", "'" + dir + "' is not a directory");
    Target t;
    if (!targetOf(args.positional()[0], args.positional()[1], t)) {
        return Report::usage("grab", "'" + args.positional()[1] + "' is not a stream name like depth/640_400_30_y16 or an rtsp:// URL");
    }
    if (const int rc = checkServed(t, args.positional()[0]); rc != kExitOk) return rc;
    const size_t n = static_cast<size_t>(count);
    // Only h264 goes through GStreamer decoding; every other codec arrives as raw frames and is
    // decoded and rendered here.
    return t.codec == "h264" ? grabH264(t, n, dir, args.json()) : grabRaw(t, n, dir, args.json());
}

}  // namespace zvctl
