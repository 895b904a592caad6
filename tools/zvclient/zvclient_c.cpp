// The client library's C interface over the C++ classes: handles own the C++ objects, failures
// become error codes, and nothing thrown inside leaves a function.
#include "zvclient/zvclient_c.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/HighfreqWire.h"
#include "zvclient/BoxSession.h"
#include "zvclient/Discovery.h"
#include "zvclient/HighfreqReader.h"
#if ZVCLIENT_STREAMS
#include "zvclient/StreamReceiver.h"
#endif

// One handle per control session; problem holds the line describing the last failed request, which
// zvc_last_problem reads back.
struct zvc_box {
    zvclient::BoxSession session;
    std::string problem;
};

struct zvc_highfreq {
    zvclient::HighfreqReader reader;
};

#if ZVCLIENT_STREAMS
// While pending is set, frame holds the frame whose pixels did not fit; failure holds the
// receiver's error from the last failed next.
struct zvc_stream {
    zvclient::StreamReceiver receiver;
    // A frame the caller's buffer was too small for, handed over by the next call.
    bool pending = false;
    zvclient::StreamFrame frame;
    std::string failure;
};
#else
struct zvc_stream {};
#endif

namespace {

// Runs body and turns any exception into ZVC_ERR_INTERNAL, so each C entry point that wraps its
// work in it returns a code instead of unwinding into C.
template <class Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return ZVC_ERR_INTERNAL;
    }
}

// Negative waits from C are clamped to 0.
std::chrono::milliseconds millis(int ms) { return std::chrono::milliseconds(std::max(ms, 0)); }

// Fills a fixed-size char array, truncating to N - 1 bytes so the result always ends in a
// terminator.
template <size_t N>
void copyText(char (&out)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The error for a request that gave nothing, by what the box did; the problem line is kept.
int failure(zvc_box* box, const std::string& what) {
    // Records the problem line first and then maps the outcome. No answer gives SILENT and a
    // closed connection gives CLOSED; an answer gives REFUSED for a nonzero status, or FORMAT when
    // the status was 0 but the reply could not be used.
    box->problem = box->session.problem(what);
    zvclient::ControlClient& client = box->session.client();
    switch (client.lastOutcome()) {
        case zvclient::CallOutcome::Silent: return ZVC_ERR_SILENT;
        case zvclient::CallOutcome::Closed: return ZVC_ERR_CLOSED;
        case zvclient::CallOutcome::Answered: break;
    }
    return client.lastStatus() != 0 ? ZVC_ERR_REFUSED : ZVC_ERR_FORMAT;
}

// A set's answer: the status word, or nothing.
int statusResult(zvc_box* box, const std::optional<uint16_t>& status, const std::string& what) {
    // A set with no answer at all is classified by failure; an answered set with a nonzero status
    // word is REFUSED and keeps its problem line.
    if (!status) return failure(box, what);
    if (*status != 0) {
        box->problem = box->session.problem(what);
        return ZVC_ERR_REFUSED;
    }
    return ZVC_OK;
}

// Copies bytes into the caller's buffer; *size always gets the length.
int copyOut(const uint8_t* data, size_t length, uint8_t* buffer, size_t capacity, size_t* size) {
    // The length is reported before the capacity check, so a caller can ask with capacity 0 and
    // then retry. For 10 bytes into a 4-byte buffer, *size is 10 and the result is ZVC_ERR_BUFFER.
    if (size != nullptr) *size = length;
    if (length > capacity) return ZVC_ERR_BUFFER;
    if (length > 0) std::memcpy(buffer, data, length);
    return ZVC_OK;
}

std::string property(uint32_t id) { return "property " + std::to_string(id); }

// Copies as much as fits, terminated whenever there is room, and returns the full length. A result
// of at least capacity tells the caller the text was truncated and how big a new buffer must be.
size_t copyText(const std::string& text, char* out, size_t capacity) {
    if (out != nullptr && capacity > 0) {
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return text.size();
}

#if ZVCLIENT_STREAMS
int openStream(const std::string& url, zvclient::StreamPayload payload, zvc_stream** out) {
    // The handle goes to the caller only after the receiver has started; on failure the unique_ptr
    // frees it and *out stays as the caller set it.
    auto stream = std::make_unique<zvc_stream>();
    if (!stream->receiver.open(url, payload)) return ZVC_ERR_CONNECT;
    *out = stream.release();
    return ZVC_OK;
}

int handOver(zvc_stream* stream, zvc_frame_info* info, uint8_t* pixels, size_t capacity) {
    const zvclient::StreamFrame& f = stream->frame;
    *info = zvc_frame_info{f.frameNumber, f.timeStamp, f.width, f.height, f.hasExtension ? 1 : 0,
                           f.extensionPayloadSize, f.lightType, f.pixels.size()};
    // The info is filled even when the pixels do not fit, so the caller learns the size. pending
    // then keeps the frame for the next zvc_stream_next instead of pulling a new one.
    stream->pending = f.pixels.size() > capacity;
    if (stream->pending) return ZVC_ERR_BUFFER;
    if (!f.pixels.empty()) std::memcpy(pixels, f.pixels.data(), f.pixels.size());
    // Returns 1 for a frame handed over, matching the receiver's count of frames rather than
    // ZVC_OK.
    return 1;
}
#endif

}  // namespace

extern "C" {

const char* zvc_error_text(int error) {
    switch (error) {
        case ZVC_OK: return "success";
        case ZVC_ERR_ARGUMENT: return "invalid argument";
        case ZVC_ERR_CONNECT: return "the box did not accept the connection";
        case ZVC_ERR_SILENT: return "the box did not answer in time";
        case ZVC_ERR_CLOSED: return "the box closed the connection";
        case ZVC_ERR_REFUSED: return "the box refused the request";
        case ZVC_ERR_BUFFER: return "the buffer is too small";
        case ZVC_ERR_NOT_FOUND: return "not found";
        case ZVC_ERR_FORMAT: return "the box's answer is not of the expected form";
        case ZVC_ERR_CANCELLED: return "cancelled";
        case ZVC_ERR_UNSUPPORTED: return "not supported by this build of the library";
        case ZVC_ERR_INTERNAL: return "internal error";
        case ZVC_ERR_STREAM: return "the stream failed";
        default: return "unknown error";
    }
}

int zvc_discover(const char* address, uint16_t port, int timeout_ms, zvc_box_identity* boxes, size_t capacity,
                 size_t* found) {
    // boxes may be null only with capacity 0, which lets a caller simply count the answers.
    if ((boxes == nullptr && capacity > 0) || found == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        *found = 0;
        std::string error;
        // A null address broadcasts, and port 0 selects the discovery library's port.
        const std::string to = address != nullptr ? address : "255.255.255.255";
        const auto answers = zvclient::Discovery::find(to,
                                                       port != 0 ? port : zvclient::Discovery::port(),
                                                       millis(timeout_ms), &error);
        *found = answers.size();
        // *found is the number of answers, even beyond capacity. With 3 answers and capacity 2,
        // two are copied and *found is 3.
        for (size_t i = 0; i < answers.size() && i < capacity; ++i) {
            copyText(boxes[i].address, answers[i].address);
            copyText(boxes[i].serial, answers[i].serial);
            copyText(boxes[i].firmware, answers[i].firmware);
            copyText(boxes[i].kind, answers[i].kind);
        }
        // A discovery error overrides any answers: an address that passes validAddress gives
        // CONNECT, and any other address gives ARGUMENT.
        if (!error.empty()) return zvclient::Discovery::validAddress(to) ? ZVC_ERR_CONNECT : ZVC_ERR_ARGUMENT;
        return answers.empty() ? ZVC_ERR_NOT_FOUND : ZVC_OK;
    });
}

int zvc_connect(const char* address, uint16_t port, int timeout_ms, zvc_box** out) {
    // Once out is known to be present, it is set to null before the remaining checks, so a failed
    // call never leaves a stale handle.
    if (out == nullptr) return ZVC_ERR_ARGUMENT;
    *out = nullptr;
    if (address == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        auto box = std::make_unique<zvc_box>();
        const int p = port != 0 ? port : zvclient::BoxSession::kControlPort;
        if (!box->session.open(address, p, millis(timeout_ms))) {
            // When the session is connected yet open failed, the error is classified from the
            // box's last request, described as a heartbeat; otherwise the connection was not made.
            return box->session.connected() ? failure(box.get(), "a heartbeat") : ZVC_ERR_CONNECT;
        }
        *out = box.release();
        return ZVC_OK;
    });
}

// Frees the handle and the session it owns; a null handle does nothing.
void zvc_close(zvc_box* box) { delete box; }

uint16_t zvc_last_status(const zvc_box* box) {
    return box != nullptr ? box->session.client().lastStatus() : 0;
}

size_t zvc_last_problem(const zvc_box* box, char* text, size_t capacity) {
    return box != nullptr ? copyText(box->problem, text, capacity) : 0;
}

int zvc_heartbeat(zvc_box* box) {
    if (box == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const auto reply = box->session.ask([](zvclient::ControlClient& c) { return c.heartbeat(); });
        return reply ? ZVC_OK : failure(box, "a heartbeat");
    });
}

int zvc_resume(zvc_box* box) {
    if (box == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int { return box->session.resume() ? ZVC_OK : failure(box, "a heartbeat"); });
}

int zvc_property_id(const char* name, uint32_t* id) {
    if (name == nullptr || id == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        // Looks the name up without any box; ZVC_ERR_NOT_FOUND when the name is not known.
        const auto found = zvclient::BoxSession::propertyId(name);
        if (!found) return ZVC_ERR_NOT_FOUND;
        *id = *found;
        return ZVC_OK;
    });
}

int zvc_get_bool(zvc_box* box, uint32_t id, int* value) {
    if (box == nullptr || value == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const auto got = box->session.getBool(id);
        // Property reads describe the request in the problem line as, for example, "reading
        // property 2004".
        if (!got) return failure(box, "reading " + property(id));
        *value = *got ? 1 : 0;
        return ZVC_OK;
    });
}

int zvc_set_bool(zvc_box* box, uint32_t id, int value) {
    if (box == nullptr) return ZVC_ERR_ARGUMENT;
    // Any nonzero value sets true.
    return guarded([&]() -> int { return statusResult(box, box->session.setBool(id, value != 0), "setting " + property(id)); });
}

int zvc_get_int(zvc_box* box, uint32_t id, int32_t* value) {
    if (box == nullptr || value == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const auto got = box->session.getInt(id);
        if (!got) return failure(box, "reading " + property(id));
        *value = *got;
        return ZVC_OK;
    });
}

int zvc_set_int(zvc_box* box, uint32_t id, int32_t value) {
    if (box == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int { return statusResult(box, box->session.setInt(id, value), "setting " + property(id)); });
}

int zvc_get_struct(zvc_box* box, uint32_t id, uint8_t* buffer, size_t capacity, size_t* size) {
    if (box == nullptr || (buffer == nullptr && capacity > 0)) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const auto record = box->session.getStruct(id);
        if (!record) return failure(box, "reading " + property(id));
        // The record goes through copyOut, so *size gives the needed length even when the buffer
        // is too small.
        return copyOut(record->data(), record->size(), buffer, capacity, size);
    });
}

int zvc_set_struct(zvc_box* box, uint32_t id, const uint8_t* record, size_t size) {
    if (box == nullptr || (record == nullptr && size > 0)) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        return statusResult(box, box->session.setStruct(id, std::span<const uint8_t>(record, size)),
                            "setting " + property(id));
    });
}

int zvc_command(zvc_box* box, uint16_t opcode, uint32_t id, const uint8_t* value, size_t value_size, uint8_t* reply,
                size_t capacity, size_t* size) {
    if (box == nullptr || (value == nullptr && value_size > 0) || (reply == nullptr && capacity > 0)) {
        return ZVC_ERR_ARGUMENT;
    }
    return guarded([&]() -> int {
        const auto answer = box->session.command(opcode, id, std::span<const uint8_t>(value, value_size));
        if (!answer) return failure(box, "command " + std::to_string(opcode));
        // An answer that is not ok() is refused even though the box replied, and its body is not
        // copied.
        if (!answer->ok()) {
            box->problem = box->session.problem("command " + std::to_string(opcode));
            return ZVC_ERR_REFUSED;
        }
        return copyOut(answer->body.data(), answer->body.size(), reply, capacity, size);
    });
}

int zvc_device_info(zvc_box* box, char* json, size_t capacity, size_t* size) {
    if (box == nullptr || (json == nullptr && capacity > 0)) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const auto info = box->session.deviceInfo();
        if (!info) return failure(box, "reading the device information");
        // *size excludes the terminating null, but the buffer needs room for it: a 20-character
        // text needs capacity 21.
        if (size != nullptr) *size = info->size();
        if (info->size() + 1 > capacity) return ZVC_ERR_BUFFER;
        std::memcpy(json, info->c_str(), info->size() + 1);
        return ZVC_OK;
    });
}

int zvc_upload(zvc_box* box, const uint8_t* image, size_t size, zvc_progress_fn progress, void* user) {
    // The image length must fit in 32 bits and may not be 0.
    if (box == nullptr || image == nullptr || size == 0 || size > UINT32_MAX) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        bool stop = false;
        // A progress callback that returns nonzero sets stop, which the upload polls through the
        // last lambda.
        const auto onProgress = [&](size_t sent, size_t total) {
            if (progress != nullptr && progress(sent, total, user) != 0) stop = true;
        };
        const auto status = box->session.upload(std::span<const uint8_t>(image, size), onProgress, [&] { return stop; });
        // A stop asked for after the last packet comes too late to cancel anything.
        if (stop && !status) return ZVC_ERR_CANCELLED;
        return statusResult(box, status, "the upload");
    });
}

int zvc_upgrade_status(zvc_box* box, int16_t* status, int16_t* percentage) {
    if (box == nullptr || status == nullptr || percentage == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const auto record = box->session.upgradeStatus();
        // Property 1006 yields the upgrade status and the percentage as a pair.
        if (!record) return failure(box, "reading property 1006");
        *status = record->first;
        *percentage = record->second;
        return ZVC_OK;
    });
}

int zvc_highfreq_connect(const char* address, uint16_t port, zvc_highfreq** out) {
    if (out == nullptr) return ZVC_ERR_ARGUMENT;
    *out = nullptr;
    if (address == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        auto stream = std::make_unique<zvc_highfreq>();
        // Port 0 selects the protocol's high-frequency port.
        if (!stream->reader.connect(address, port != 0 ? port : protocol::kHighfreqPort)) {
            return ZVC_ERR_CONNECT;
        }
        *out = stream.release();
        return ZVC_OK;
    });
}

void zvc_highfreq_close(zvc_highfreq* stream) { delete stream; }

int zvc_highfreq_next(zvc_highfreq* stream, zvc_record* record, int wait_ms) {
    if (stream == nullptr || record == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        zvclient::HighfreqRecord r;
        const int got = stream->reader.next(r, millis(wait_ms));
        if (got < 0) {
            // The reader's failure text tells the cases apart: text starting with "unknown record"
            // becomes ZVC_ERR_FORMAT, and any other failure becomes ZVC_ERR_CLOSED.
            return stream->reader.failure().rfind("unknown record", 0) == 0 ? ZVC_ERR_FORMAT : ZVC_ERR_CLOSED;
        }
        // Returns 0 when the wait passed with no record.
        if (got == 0) return 0;
        *record = zvc_record{};
        // The record is zeroed first, so fields of other kinds read 0; any kind that is neither
        // Imu nor Key is reported as battery.
        record->kind = r.kind == zvclient::HighfreqRecord::Kind::Imu   ? ZVC_RECORD_IMU
                       : r.kind == zvclient::HighfreqRecord::Kind::Key ? ZVC_RECORD_KEY
                                                                       : ZVC_RECORD_BATTERY;
        record->sequence = r.sequence;
        record->time_us = r.timeUs;
        std::copy(r.accel, r.accel + 3, record->accel);
        std::copy(r.gyro, r.gyro + 3, record->gyro);
        record->temperature = r.temperature;
        record->key_id = r.keyId;
        record->key_code = r.keyCode;
        record->percent = r.percent;
        record->millivolts = r.millivolts;
        return 1;
    });
}

#if ZVCLIENT_STREAMS
int zvc_stream_open(const char* address, uint16_t port, const char* stream_name, zvc_stream** out) {
    if (out == nullptr) return ZVC_ERR_ARGUMENT;
    *out = nullptr;
    if (address == nullptr || stream_name == nullptr) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const std::string name = stream_name;
        // Port 0 takes the default for the kind before the first '/'. For example,
        // "ir_r/640_400_30_y8" gives 8557, while an unknown kind gives 0 and ZVC_ERR_ARGUMENT.
        const int p = port != 0 ? port : zvclient::StreamReceiver::defaultPort(name.substr(0, name.find('/')));
        if (p == 0) return ZVC_ERR_ARGUMENT;
        return openStream(zvclient::StreamReceiver::url(address, p, name), zvclient::StreamReceiver::payloadFor(name),
                          out);
    });
}

int zvc_stream_open_url(const char* url, int payload, zvc_stream** out) {
    if (out == nullptr) return ZVC_ERR_ARGUMENT;
    *out = nullptr;
    if (url == nullptr || payload < ZVC_PAYLOAD_AUTO || payload > ZVC_PAYLOAD_LDC) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        const std::string text = url;
        const size_t path = text.find('/', text.find("://") == std::string::npos ? 0 : text.find("://") + 3);
        const zvclient::StreamPayload chosen =
            payload == ZVC_PAYLOAD_AUTO
                ? zvclient::StreamReceiver::payloadFor(path == std::string::npos ? "" : text.substr(path + 1))
                : static_cast<zvclient::StreamPayload>(payload - 1);
        return openStream(text, chosen, out);
    });
}

void zvc_stream_close(zvc_stream* stream) { delete stream; }

int zvc_stream_next(zvc_stream* stream, zvc_frame_info* info, uint8_t* pixels, size_t capacity, int wait_ms) {
    if (stream == nullptr || info == nullptr || (pixels == nullptr && capacity > 0)) return ZVC_ERR_ARGUMENT;
    return guarded([&]() -> int {
        // A pending frame is offered again without receiving, so a caller that got ZVC_ERR_BUFFER
        // can retry with a bigger buffer without losing the frame.
        if (!stream->pending) {
            const int got = stream->receiver.next(stream->frame, millis(wait_ms));
            if (got <= 0) {
                // The receiver's error is saved for zvc_stream_error; a time-out returns 0 and
                // keeps the last error text.
                if (got < 0) stream->failure = stream->receiver.error();
                return got < 0 ? ZVC_ERR_STREAM : 0;
            }
        }
        return handOver(stream, info, pixels, capacity);
    });
}

size_t zvc_stream_error(const zvc_stream* stream, char* text, size_t capacity) {
    return stream != nullptr ? copyText(stream->failure, text, capacity) : 0;
}
#else
// Builds without stream support still export the stream functions; each returns
// ZVC_ERR_UNSUPPORTED, and the open functions set *out to null.
int zvc_stream_open(const char*, uint16_t, const char*, zvc_stream** out) {
    if (out != nullptr) *out = nullptr;
    return ZVC_ERR_UNSUPPORTED;
}

int zvc_stream_open_url(const char*, int, zvc_stream** out) {
    if (out != nullptr) *out = nullptr;
    return ZVC_ERR_UNSUPPORTED;
}

void zvc_stream_close(zvc_stream*) {}

int zvc_stream_next(zvc_stream*, zvc_frame_info*, uint8_t*, size_t, int) { return ZVC_ERR_UNSUPPORTED; }

size_t zvc_stream_error(const zvc_stream*, char*, size_t) { return 0; }
#endif

}  // extern "C"
