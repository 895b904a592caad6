// Raw RTSP client of the weak-link benchmark: plain requests, RTP joined into frames without GStreamer,
// so a frame with a missing packet is seen as broken instead of being hidden by a depayloader.
#include "weak_link_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "weak_link_network.h"

namespace {

constexpr size_t kHeaderSize = 26;  // frame number u64, extension length u16, camera ms u64, width, height
constexpr size_t kReadChunk = 262144;
constexpr int kRequestWaitMs = 10000;
constexpr int kTeardownWaitMs = 2000;
// A guard only: the benchmark stops its clients long before.
constexpr auto kMaxRunTime = std::chrono::minutes(10);

int64_t wallUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint64_t readLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t readBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A header's value (parameters after ';' dropped), names compared without case; "" when absent.
std::string headerValue(const std::string& response, const std::string& name) {
    std::string lower(response);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t pos = lower.find(key);
    if (pos == std::string::npos) return "";
    pos = response.find_first_not_of(' ', pos + key.size());
    const size_t end = response.find_first_of(";\r", pos);
    return pos == std::string::npos ? "" : response.substr(pos, end - pos);
}

// The setup URL of the first media: its control attribute against the content base.
std::string setupUrl(const std::string& response, const std::string& url) {
    const size_t media = response.find("\nm=");
    const size_t control = response.find("a=control:", media == std::string::npos ? 0 : media);
    if (control == std::string::npos) return url;
    const size_t begin = control + std::strlen("a=control:");
    const std::string value = response.substr(begin, response.find_first_of("\r\n", begin) - begin);
    if (value.rfind("rtsp://", 0) == 0) return value;
    std::string base = headerValue(response, "Content-Base");
    if (base.empty()) base = url;
    if (base.back() != '/') base += '/';
    return base + value;
}

sockaddr_in address(const std::string& host, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    return a;
}

// Whether a payload after lost packets starts with a frame header: the lost packets may have been
// the end of the previous frame only. Real headers carry an extension length of 0 or 8, a plausible
// size and, with the camera on the wall clock, a timestamp close to now; pixels hardly ever do.
bool looksLikeHeader(const uint8_t* payload, size_t size, int64_t nowUs) {
    if (size < kHeaderSize) return false;
    const unsigned extension = payload[8] | (unsigned{payload[9]} << 8);
    const uint64_t cameraMs = readLe64(payload + 10);
    const uint32_t width = static_cast<uint32_t>(readLe64(payload + 18));
    const uint32_t height = static_cast<uint32_t>(readLe64(payload + 18) >> 32);
    const int64_t ageMs = nowUs / 1000 - static_cast<int64_t>(cameraMs);
    return (extension == 0 || extension == 8) && width > 0 && width <= 8192 && height > 0 && height <= 8192 &&
           ageMs > -1000 && ageMs < 60000;
}

}  // namespace

WeakLinkClient::WeakLinkClient(Options options) : mOptions(std::move(options)) {}

WeakLinkClient::~WeakLinkClient() { stop(); }

std::string WeakLinkClient::url() const {
    return "rtsp://" + mOptions.host + ":" + std::to_string(mOptions.port) + "/" + mOptions.path;
}

void WeakLinkClient::start() { mThread = std::thread([this] { run(); }); }

void WeakLinkClient::stall(int64_t beginUs, int64_t endUs) {
    mStallBeginUs = beginUs;
    mStallEndUs = endUs;
}

void WeakLinkClient::stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
}

void WeakLinkClient::run() {
    if (!play()) return;
    if (mOptions.udp) {
        receiveUdp();
    } else {
        receiveInterleaved();
    }
    // Courtesy only: the answer may sit behind a backlog of packets, and the result stands either way.
    const std::string error = mError;
    std::string ignored;
    request("TEARDOWN", url(), "", kTeardownWaitMs, ignored);
    mError = error;
    mRtsp.reset();
}

bool WeakLinkClient::play() {
    mRtsp.reset(socketInNamespace(mOptions.namespaceFd, SOCK_STREAM));
    if (mOptions.receiveBuffer > 0) {
        // Before connecting, so the window scale and advertised window follow it.
        setsockopt(mRtsp.get(), SOL_SOCKET, SO_RCVBUF, &mOptions.receiveBuffer, sizeof mOptions.receiveBuffer);
    }
    const timeval sendTimeout{5, 0};  // bounds connect and every request
    setsockopt(mRtsp.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    const sockaddr_in server = address(mOptions.host, mOptions.port);
    if (!mRtsp.valid() || connect(mRtsp.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        mError = "cannot connect to " + url() + ": " + std::strerror(errno);
        return false;
    }
    std::string response;
    if (!request("DESCRIBE", url(), "Accept: application/sdp\r\n", kRequestWaitMs, response)) return false;
    const std::string setup = setupUrl(response, url());
    std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    if (mOptions.udp) {
        mRtp.reset(socketInNamespace(mOptions.namespaceFd, SOCK_DGRAM));
        mRtcp.reset(socketInNamespace(mOptions.namespaceFd, SOCK_DGRAM));
        // Room for several frames, so what is lost is lost on the link and not in this socket.
        const int buffer = 16 << 20;
        if (setsockopt(mRtp.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
            setsockopt(mRtp.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        const sockaddr_in rtp = address(WeakLinkNetwork::kClientAddress, mOptions.udpPort);
        const sockaddr_in rtcp = address(WeakLinkNetwork::kClientAddress, mOptions.udpPort + 1);
        if (!mRtp.valid() || !mRtcp.valid() ||
            bind(mRtp.get(), reinterpret_cast<const sockaddr*>(&rtp), sizeof rtp) != 0 ||
            bind(mRtcp.get(), reinterpret_cast<const sockaddr*>(&rtcp), sizeof rtcp) != 0) {
            mError = "cannot bind UDP ports " + std::to_string(mOptions.udpPort) + ": " + std::strerror(errno);
            return false;
        }
        transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(mOptions.udpPort) + "-" +
                    std::to_string(mOptions.udpPort + 1) + "\r\n";
    }
    if (!request("SETUP", setup, transport, kRequestWaitMs, response)) return false;
    mSession = headerValue(response, "Session");
    return request("PLAY", url(), "Range: npt=0-\r\n", kRequestWaitMs, response);
}

bool WeakLinkClient::request(const std::string& method, const std::string& target, const std::string& headers,
                             int waitMs, std::string& response) {
    std::string text = method + " " + target + " RTSP/1.0\r\nCSeq: " + std::to_string(mCseq++) + "\r\n";
    if (!mSession.empty()) text += "Session: " + mSession + "\r\n";
    text += headers + "\r\n";
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(mRtsp.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            mError = method + " could not be sent: " + std::strerror(errno);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    response.clear();
    while (response.empty() && std::chrono::steady_clock::now() < deadline) {
        if (!readRtsp(100, &response)) break;
    }
    if (response.rfind("RTSP/1.0 200", 0) == 0) return true;
    mError = method + " " + target + ": " +
             (response.empty() ? std::string("no answer") : response.substr(0, response.find('\r')));
    return false;
}

bool WeakLinkClient::readRtsp(int timeoutMs, std::string* response) {
    pollfd p{mRtsp.get(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    const size_t used = mInput.size();
    mInput.resize(used + kReadChunk);
    const ssize_t n = recv(mRtsp.get(), mInput.data() + used, kReadChunk, 0);
    mInput.resize(used + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) return false;
    parseRtsp(response, wallUs());
    return true;
}

void WeakLinkClient::parseRtsp(std::string* response, int64_t nowUs) {
    static const char kEnd[] = "\r\n\r\n";
    for (;;) {
        const uint8_t* p = mInput.data() + mInputBegin;
        const size_t available = mInput.size() - mInputBegin;
        if (available == 0) break;
        if (p[0] == '$') {
            if (available < 4) break;
            const size_t length = (size_t{p[2]} << 8) | p[3];
            if (available < 4 + length) break;
            if (p[1] == 0) packet(p + 4, length, nowUs);
            mInputBegin += 4 + length;
        } else if (p[0] == 'R') {
            const uint8_t* end = std::search(p, p + available, kEnd, kEnd + 4);
            if (end == p + available) break;
            const std::string head(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p) + 4);
            const size_t total = head.size() + std::strtoul(headerValue(head, "Content-Length").c_str(), nullptr, 10);
            if (available < total) break;
            if (response != nullptr) response->assign(reinterpret_cast<const char*>(p), total);
            mInputBegin += total;
        } else {
            ++mInputBegin;  // neither a packet nor a response: find the next one
        }
    }
    if (mInputBegin == mInput.size()) {
        mInput.clear();
        mInputBegin = 0;
    } else if (mInputBegin > 4 * kReadChunk) {
        mInput.erase(mInput.begin(), mInput.begin() + static_cast<std::ptrdiff_t>(mInputBegin));
        mInputBegin = 0;
    }
}

bool WeakLinkClient::stalled() const {
    const int64_t now = wallUs();
    return now >= mStallBeginUs.load() && now < mStallEndUs.load();
}

void WeakLinkClient::receiveInterleaved() {
    const auto hardEnd = std::chrono::steady_clock::now() + kMaxRunTime;
    while (!mStop && std::chrono::steady_clock::now() < hardEnd) {
        if (stalled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!readRtsp(100, nullptr)) {
            mError = "the server closed " + url();
            return;
        }
    }
}

void WeakLinkClient::receiveUdp() {
    std::vector<uint8_t> datagram(65536);
    const auto hardEnd = std::chrono::steady_clock::now() + kMaxRunTime;
    while (!mStop && std::chrono::steady_clock::now() < hardEnd) {
        if (stalled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd p[2] = {{mRtp.get(), POLLIN, 0}, {mRtsp.get(), POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        if ((p[1].revents & (POLLIN | POLLHUP)) != 0 && !readRtsp(0, nullptr)) {
            mError = "the server closed " + url();
            return;
        }
        // Bounded, so a flood cannot keep the loop from seeing stop.
        for (int i = 0; i < 1024; ++i) {
            const ssize_t n = recv(mRtp.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            packet(datagram.data(), static_cast<size_t>(n), wallUs());
        }
    }
}

void WeakLinkClient::packet(const uint8_t* data, size_t size, int64_t nowUs) {
    if (size < 12 || (data[0] >> 6) != 2) return;
    size_t offset = 12 + 4 * size_t{data[0] & 0x0Fu};
    if ((data[0] & 0x10) != 0) {
        if (size < offset + 4) return;
        offset += 4 + 4 * ((size_t{data[offset + 2]} << 8) | data[offset + 3]);
    }
    size_t end = size;
    if ((data[0] & 0x20) != 0) end -= std::min<size_t>(data[size - 1], size);
    if (offset > end) return;
    const bool marker = (data[1] & 0x80) != 0;
    const auto sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    const uint32_t rtpTime = readBe32(data + 4);
    uint32_t lost = 0;
    if (mHaveSequence) {
        const auto ahead = static_cast<int16_t>(sequence - mNextSequence);
        if (ahead < 0) return;  // late or repeated: its frame was judged already
        lost = static_cast<uint32_t>(ahead);
    }
    mHaveSequence = true;
    mNextSequence = static_cast<uint16_t>(sequence + 1);
    const bool newTime = mHaveRtpTime && rtpTime != mLastRtpTime;
    mHaveRtpTime = true;
    mLastRtpTime = rtpTime;
    if (!mSynced) {
        // The frame in progress when playing began is not counted. Its end shows as a marker or, when
        // the link lost the marker (a queue overflowing drops the ends of frames), as a new timestamp.
        mSynced = marker || newTime;
        if (!newTime) return;
    }
    if (mBuilding && rtpTime != mRtpTime) finish(false, nowUs);  // its marker was lost
    if (!mBuilding) {
        mBuilding = true;
        mRtpTime = rtpTime;
        mCurrent = Frame{};
        // Without a gap, the packet before this one ended the previous frame: this one is the first.
        const size_t payload = end - offset;
        mCurrent.numbered = lost == 0 ? payload >= kHeaderSize : looksLikeHeader(data + offset, payload, nowUs);
        if (mCurrent.numbered) {
            mCurrent.number = readLe64(data + offset);
            mCurrent.cameraMs = readLe64(data + offset + 10);
        }
    }
    mCurrent.lost += lost;
    mCurrent.packets++;
    mCurrent.bytes += end - offset;
    if (marker) finish(mCurrent.numbered && mCurrent.lost == 0, nowUs);
}

void WeakLinkClient::finish(bool complete, int64_t nowUs) {
    mCurrent.complete = complete;
    mCurrent.doneUs = nowUs;
    if (mCurrent.numbered) {
        mCurrent.staleMs = static_cast<double>(nowUs) / 1000.0 - static_cast<double>(mCurrent.cameraMs);
    }
    mRecords.push_back(mCurrent);
    mBuilding = false;
    mFrameCount++;
}
