// Firmware upload throughput on loopback: a 32 MB board image sent to the real camera-server in
// upload packets, against the same packet-and-reply exchange with a plain TCP peer in the same run.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board_io/UniqueFd.h"
#include "stream_bench_process.h"
#include "zvclient/ControlClient.h"

using namespace std::chrono_literals;

namespace {

// 32 << 20 is 33,554,432 bytes, which counts as 32 MB at the end.
constexpr size_t kImageBytes = 32u << 20;
// Each packet carries 16 bytes that are not image data (see the packet count below), leaving 8152
// image bytes per packet.
constexpr size_t kPacketBytes = 8168;
constexpr size_t kReplyBytes = 10;
constexpr const char* kBoardPrefix = "sysupgrade-mt7986a-ax6000-spim-nand-rfb/";

// The image begins with the board prefix text, without its terminating zero, and the rest is the
// byte pattern i * 31 + 7 truncated to a byte, so every run sends the same bytes.
std::vector<uint8_t> boardImage() {
    std::vector<uint8_t> image(kImageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
    std::memcpy(image.data(), kBoardPrefix, std::strlen(kBoardPrefix));
    return image;
}

// recv may return part of the request, so it loops until count bytes have arrived; a closed
// connection (0) or an error gives false.
bool readAll(int fd, uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = recv(fd, data, count, 0);
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The reference: a peer that reads each packet whole and answers it with a 10-byte reply, as the
// box does, but does nothing else with it.
double plainExchangeSeconds(size_t packets) {
    // The zeroed address leaves port 0, so bind picks a free loopback port and getsockname reads
    // it back for the connect; any failure reports 0 seconds, which the counters then show as 0.
    board::UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener.get(), 1) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    // The peer stops after the expected number of packets or as soon as a read fails, for instance
    // when the client closes early.
    std::thread peer([&] {
        board::UniqueFd fd(accept(listener.get(), nullptr, nullptr));
        std::vector<uint8_t> packet(kPacketBytes);
        const uint8_t reply[kReplyBytes] = {0x52, 0x42, 1, 0, 21, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < packets && readAll(fd.get(), packet.data(), packet.size()); ++i) {
            send(fd.get(), reply, sizeof(reply), MSG_NOSIGNAL);
        }
    });
    board::UniqueFd client(socket(AF_INET, SOCK_STREAM, 0));
    // The timed span includes the connect as well as every packet and its reply.
    const auto start = std::chrono::steady_clock::now();
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        std::vector<uint8_t> packet(kPacketBytes, 0x5A);
        uint8_t reply[kReplyBytes];
        for (size_t i = 0; i < packets; ++i) {
            if (send(client.get(), packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size()) ||
                !readAll(client.get(), reply, sizeof(reply))) {
                break;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closing the client first lets a peer still waiting in readAll see the end of the stream, so
    // the join cannot hang after an early break.
    client.reset();
    peer.join();
    return seconds;
}

void BM_FirmwareUpload(benchmark::State& state) {
    const std::string root = std::filesystem::temp_directory_path() / ("zv-upload-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    // A zero wait probes the port once; if something already listens there, the upload would go to
    // that process instead of this server.
    if (StreamBenchProcess::waitForPort(8090, 0ms)) {
        state.SkipWithError("port 8090 is already served by another process");
        return;
    }
    StreamBenchProcess server(CAMERA_SERVER_PATH, {}, {"ZV_BOARD_ROOT=" + root}, root, root + "/server.log");
    if (!StreamBenchProcess::waitForPort(8090, 30s)) {
        state.SkipWithError(("camera-server did not listen on 8090 (see " + root + "/server.log)").c_str());
        return;
    }
    std::this_thread::sleep_for(1s);
    const std::vector<uint8_t> image = boardImage();
    double uploadSeconds = 0;
    bool accepted = false;
    // With one iteration, uploadSeconds and accepted hold that single upload's values.
    for (auto _ : state) {
        zvclient::ControlClient client;
        if (!client.connect("127.0.0.1", 8090)) {
            state.SkipWithError("cannot connect to the control port");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        // Accepted only when the upload returns a status of 0; no status or any other value counts
        // as refused.
        accepted = client.uploadImage(image) == std::optional<uint16_t>(0);
        uploadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Ceiling division by the 8152 image bytes per packet: 33,554,432 bytes gives 4117 packets,
    // the last carrying 800 bytes.
    const size_t packets = (image.size() + kPacketBytes - 17) / (kPacketBytes - 16);
    const double plainSeconds = plainExchangeSeconds(packets);
    const double megabytes = static_cast<double>(image.size()) / (1 << 20);
    state.counters["upload_MB_per_s"] = uploadSeconds > 0 ? megabytes / uploadSeconds : 0;
    state.counters["plain_tcp_MB_per_s"] = plainSeconds > 0 ? megabytes / plainSeconds : 0;
    // Equals upload throughput over plain throughput, so a value below 1 means the server was
    // slower than the plain exchange.
    state.counters["upload_over_plain"] = plainSeconds > 0 && uploadSeconds > 0 ? plainSeconds / uploadSeconds : 0;
    state.counters["accepted"] = accepted ? 1 : 0;
    server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// One iteration timed by the wall clock, reported in seconds.
BENCHMARK(BM_FirmwareUpload)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
