// Test clients of the RTSP servers.
#include "RtspTestClient.h"

#include <arpa/inet.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

RawRtspConnection::RawRtspConnection(int port, const std::string& sourceAddress, int receiveBuffer) {
    mFd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
        // Before connecting, so the advertised window follows it.
        setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(mFd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close();
    }
}

RawRtspConnection::~RawRtspConnection() { close(); }

// As a well-behaved client: says it is done, then waits (bounded) for the box to close its end, by
// which time the box has let go of what the connection held. A connection opened right after a
// bare close may still find the stream kind claimed for the moment the box takes to notice.
void RawRtspConnection::close() {
    if (mFd < 0) {
        return;
    }
    shutdown(mFd, SHUT_WR);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char sink[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{mFd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && recv(mFd, sink, sizeof sink, 0) <= 0) {
            break;
        }
    }
    ::close(mFd);
    mFd = -1;
}

std::string RawRtspConnection::request(const std::string& method, const std::string& url, const std::string& headers) {
    if (mFd < 0) {
        return "";
    }
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(mCseq++) + "\r\n" + headers + "\r\n";
    if (send(mFd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        return "";
    }
    // Interleaved data read earlier comes first; it starts at a packet boundary.
    std::string response = std::move(mPending);
    mPending.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // After PLAY over TCP, interleaved RTP packets ('$', channel, 16-bit length) may come
        // before the reply.
        while (response.size() >= 4 && response[0] == '$') {
            size_t packet = 4 + ((static_cast<uint8_t>(response[2]) << 8) | static_cast<uint8_t>(response[3]));
            if (response.size() < packet) {
                break;
            }
            response.erase(0, packet);
        }
        size_t headerEnd = response[0] == '$' ? std::string::npos : response.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::string length = header(response, "Content-Length");
            size_t want = headerEnd + 4 + (length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10));
            if (response.size() >= want) {
                mPending = response.substr(want);  // stream data behind the reply
                response.resize(want);
                return response;
            }
        }
        pollfd p{mFd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[4096];
            ssize_t n = recv(mFd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            response.append(buffer, static_cast<size_t>(n));
        }
    }
    return "";
}

int RawRtspConnection::status(const std::string& response) {
    if (response.compare(0, 9, "RTSP/1.0 ") != 0) {
        return 0;
    }
    return std::atoi(response.c_str() + 9);
}

std::string RawRtspConnection::header(const std::string& response, const std::string& name) {
    size_t pos = response.find("\r\n" + name + ": ");
    if (pos == std::string::npos) {
        return "";
    }
    pos += name.size() + 4;
    size_t end = response.find_first_of(";\r", pos);
    return response.substr(pos, end - pos);
}

namespace {

// Adds one RTP packet to the frame being built; true when the packet ended a frame.
bool addPacket(GstBuffer* buffer, ReceivedFrame& frame) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
        return false;
    }
    const auto* payload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
    frame.bytes.insert(frame.bytes.end(), payload, payload + gst_rtp_buffer_get_payload_len(&rtp));
    frame.rtpTimestamp = gst_rtp_buffer_get_timestamp(&rtp);
    frame.payloadType = gst_rtp_buffer_get_payload_type(&rtp);
    frame.packets++;
    frame.largestPacket = std::max<size_t>(frame.largestPacket, gst_buffer_get_size(buffer));
    bool marker = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return marker;
}

}  // namespace

std::vector<ReceivedFrame> RawRtspConnection::readInterleavedFrames(size_t count, int timeoutMs) {
    gst_init(nullptr, nullptr);
    std::vector<ReceivedFrame> frames;
    ReceivedFrame current;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (mFd >= 0 && frames.size() < count && std::chrono::steady_clock::now() < end) {
        while (mPending.size() >= 4 && frames.size() < count) {
            if (mPending[0] != '$') {
                mPending.erase(0, 1);  // a stray reply byte; interleaved data resumes at '$'
                continue;
            }
            const size_t length = (static_cast<uint8_t>(mPending[2]) << 8) | static_cast<uint8_t>(mPending[3]);
            if (mPending.size() < 4 + length) {
                break;
            }
            if (mPending[1] == 0) {
                GstBuffer* packet = gst_buffer_new_memdup(mPending.data() + 4, length);
                const bool marker = addPacket(packet, current);
                gst_buffer_unref(packet);
                if (marker) {
                    if (mSynced) frames.push_back(std::move(current));
                    mSynced = true;
                    current = ReceivedFrame{};
                }
            }
            mPending.erase(0, 4 + length);
        }
        pollfd p{mFd, POLLIN, 0};
        if (frames.size() < count && poll(&p, 1, 100) > 0) {
            char buffer[65536];
            const ssize_t n = recv(mFd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            mPending.append(buffer, static_cast<size_t>(n));
        }
    }
    return frames;
}

std::vector<ReceivedFrame> receiveFrames(const std::string& url, bool tcp, size_t count, int timeoutMs) {
    gst_init(nullptr, nullptr);
    std::string description = "rtspsrc location=" + url + " protocols=" + (tcp ? "tcp" : "udp") +
                              " latency=100 udp-buffer-size=16777216 ! appsink name=sink sync=false max-buffers=5000";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    std::vector<ReceivedFrame> frames;
    if (pipeline == nullptr) {
        g_clear_error(&error);
        return frames;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool synced = false;  // the first marker starts whole frames
    ReceivedFrame current;
    while (frames.size() < count && std::chrono::steady_clock::now() < end) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (sample == nullptr) {
            continue;
        }
        bool marker = addPacket(gst_sample_get_buffer(sample), current);
        gst_sample_unref(sample);
        if (marker) {
            if (synced) {
                frames.push_back(std::move(current));
            }
            synced = true;
            current = ReceivedFrame{};
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return frames;
}

#if defined(ZV_SANITIZED)
// Full allocation stacks, so the GLib start-up block suppressed by the server's hook is recognised
// (GLib has no frame pointers).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

#if defined(ZV_SANITIZED)
// GLib's library constructor keeps a block LeakSanitizer cannot see the reference to; it is
// allocated once under the dynamic loader, never by the tests (they play streams in-process).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
#endif
