// The control channel of the real camera-server through the client library: replies, the box's own
// properties, typed and pass-through properties, capability tables, device information, the pause
// gate, the slot limit and malformed requests.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "ServerProcess.h"
#include "zvclient/ControlClient.h"

using namespace std::chrono_literals;
using zvclient::ControlClient;
using zvclient::ControlFrame;
using zvclient::ReplyForm;

namespace {

constexpr int kControlPort = 8090;

class ControlChannel : public ::testing::Test {
protected:
    // Port and ready line are awaited before the fixture client connects, so each test starts with
    // that one client connected.
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(kControlPort, true, 20s)) << server.output();
        ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 15s)) << server.output();
        ASSERT_TRUE(client.connect("127.0.0.1", kControlPort));
    }
    // SIGINT with a control client still connected: the server stops its slots and exits cleanly.
    void TearDown() override {
        // Stopping must exit with status 0 in under 10 s, with no runtime-error or
        // AddressSanitizer text in the output. A client still connected must then see its
        // connection closed within 2 s.
        const auto begin = std::chrono::steady_clock::now();
        const int status = server.stop();
        const std::string out = server.output();
        EXPECT_EQ(status, 0) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
        if (client.connected()) {
            EXPECT_TRUE(client.waitClosed(2s)) << "the connected client was shut down";
        }
    }

    // Reads a GPIO value file under the simulated board's root. If the file is missing, the result
    // is an empty string, so comparisons simply fail.
    std::string gpio(int number) const {
        std::ifstream in(server.root() + "/sys/class/gpio/gpio" + std::to_string(number) + "/value");
        std::string value;
        in >> value;
        return value;
    }
    // Polls every 20 ms. It returns false once the limit has passed without the value being seen.
    bool waitGpio(int number, const std::string& value, std::chrono::milliseconds limit = 3s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (gpio(number) != value) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    static std::vector<uint8_t> le32(uint32_t v) {
        std::vector<uint8_t> out;
        ControlFrame::putLe32(out, v);
        return out;
    }

    ServerProcess server;
    ControlClient client;
};

}  // namespace

TEST_F(ControlChannel, HeartbeatIsAnsweredAndShowsTheConnectedLed) {
    const auto reply = client.heartbeat();
    ASSERT_TRUE(reply.has_value());
    // A heartbeat reply is 18 bytes and carries magic 0x4252 and opcode 5.
    EXPECT_EQ(reply->bytes.size(), 18u);
    EXPECT_EQ(reply->magic, 0x4252);
    EXPECT_EQ(reply->opcode, 5);
    // After the heartbeat, GPIO 441 rises to 1 while GPIO 443 stays 0.
    EXPECT_TRUE(waitGpio(441, "1")) << "LED state 2 lights LED type 1";
    EXPECT_EQ(gpio(443), "0");
}

TEST_F(ControlChannel, CapabilityCheckAndLinkStates) {
    // For id 97, opcodes 1, 3 and 9 each answer a range whose first word is 1 and whose third word
    // is 0.
    for (uint16_t opcode : {1, 3, 9}) {
        const auto reply = client.call(ControlFrame::request(opcode, 1, 97), ReplyForm::Range);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(ControlFrame::le32(reply->body, 0), 1u);
        EXPECT_EQ(ControlFrame::le32(reply->body, 8), 0u);
    }
    // Struct 1067 is 8 bytes. After the unplug it is still answered, and its second word drops to
    // 0.
    const auto before = client.getStruct(1067);
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->size(), 8u);
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    ASSERT_TRUE(server.waitFor("Finish handle: Disconnect event!", 1, 10s)) << server.output();
    const auto after = client.getStruct(1067);
    ASSERT_TRUE(after.has_value()) << "1067 is answered while the box is paused";
    EXPECT_EQ(ControlFrame::le32(*after, 4), 0u) << "the camera is gone";
    EXPECT_NE(*before, *after);
}

TEST_F(ControlChannel, TypedPropertiesReachTheCamera) {
    // After setInt, the value set is the first word of the range, followed by four fixed words.
    EXPECT_EQ(client.setInt(2004, 1234), 0);
    EXPECT_EQ(client.getRange(2004), (std::array<uint32_t, 5>{1234, 30000, 20, 3000, 1}));
    EXPECT_EQ(client.setBool(18, true), 0);
    const auto mirror = client.getRange(18);
    ASSERT_TRUE(mirror.has_value());
    EXPECT_EQ((*mirror)[0], 1u);
    EXPECT_EQ((*mirror)[1], 1u);
    EXPECT_EQ(client.getRange(111), (std::array<uint32_t, 5>{3073, 0, 0, 0, 0}));
    EXPECT_EQ(client.getRange(89), (std::array<uint32_t, 5>{1, 0, 0, 0, 0}));
}

TEST_F(ControlChannel, BoxServedProperties) {
    // Key flag: set by SIGUSR1, reported by 146, cleared by the LED control.
    ASSERT_EQ(server.signal(SIGUSR1), 0);
    ASSERT_TRUE(server.waitFor("Received signal: 10", 1, 3s));
    EXPECT_EQ((*client.getRange(146))[0], 1u);
    const std::vector<uint8_t> led{3, 1};
    // Setting struct 1044 to {3, 1} clears the flag reported by 146 and drives GPIO 443 high.
    EXPECT_EQ(client.setStruct(1044, led), 0);
    EXPECT_EQ((*client.getRange(146))[0], 0u);
    EXPECT_TRUE(waitGpio(443, "1")) << "LED 3 held on";

    // RLE values.
    std::vector<uint8_t> rle;
    // Five little-endian words (20 bytes) round-trip through 1066 unchanged. An 8-byte prefix is
    // refused with 0xFFFF, so the length is checked.
    for (uint32_t v : {11u, 22u, 33u, 44u, 55u}) ControlFrame::putLe32(rle, v);
    EXPECT_EQ(client.setStruct(1066, rle), 0);
    EXPECT_EQ(client.getStruct(1066), rle);
    EXPECT_EQ(client.setStruct(1066, std::vector<uint8_t>(rle.begin(), rle.begin() + 8)), 0xFFFF);

    // USB mode of the frame test: the simulated camera is on a USB 3 link.
    client.setReplyTimeout(8s);
    const auto usb = client.call(ControlFrame::request(1, 1, 147), ReplyForm::Range);
    ASSERT_TRUE(usb.has_value());
    EXPECT_EQ(usb->body.at(0), 1);

    // Power-off: the board's power line is raised (the simulated board only records it).
    EXPECT_EQ(client.setBool(200, true), 0);
    EXPECT_EQ(gpio(418), "1");
}

TEST_F(ControlChannel, DeviceParameterRecordWritesTheMac) {
    // A 468-byte record has the serial at offset 0 and the MAC as 12 hex characters at offset 144.
    // It is read back with the MAC in lower case.
    std::vector<uint8_t> record(468, 0);
    std::memcpy(record.data(), "SN-4711", 7);
    std::memcpy(record.data() + 144, "02A1b2C3d4E5", 12);
    EXPECT_EQ(client.setStruct(1054, record), 0);
    const auto stored = client.getStruct(1054);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 468u);
    EXPECT_STREQ(reinterpret_cast<const char*>(stored->data()), "SN-4711");
    EXPECT_STREQ(reinterpret_cast<const char*>(stored->data() + 144), "02a1b2c3d4e5");
    // The simulated board keeps /lib/firmware in the overlay's upper layer.
    std::ifstream e2p(server.root() + "/overlay/upper/lib/firmware/e2p", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(e2p)), std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), 10u);
    // The e2p file holds the six MAC bytes in binary at offsets 4 to 9.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.begin() + 10),
              (std::vector<uint8_t>{0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5}));

    // An all-zero MAC and a record cut to 200 bytes are both refused with 0xFFFF. The MAC stored
    // before is kept, as the last check shows.
    std::vector<uint8_t> zeroMac = record;
    std::memcpy(zeroMac.data() + 144, "000000000000", 12);
    EXPECT_EQ(client.setStruct(1054, zeroMac), 0xFFFF);
    EXPECT_EQ(client.setStruct(1054, std::vector<uint8_t>(record.begin(), record.begin() + 200)), 0xFFFF);
    EXPECT_STREQ(reinterpret_cast<const char*>(client.getStruct(1054)->data() + 144), "02a1b2c3d4e5");
}

TEST_F(ControlChannel, CapabilityTablesReadInChunks) {
    // The second argument is the slice size. Table 4043 reassembles to 64 bytes when read 20 bytes
    // at a time.
    const auto ports = client.readRaw(4043, 20);
    ASSERT_TRUE(ports.has_value());
    ASSERT_EQ(ports->size(), 64u);
    EXPECT_EQ(ControlFrame::le16(*ports, 0), 10);
    EXPECT_EQ(ControlFrame::le16(*ports, 2), 6);
    EXPECT_EQ(ControlFrame::le32(*ports, 4 + 30), 17u);
    EXPECT_EQ(ControlFrame::le16(*ports, 4 + 30 + 8), 8900);
    const auto profiles = client.readRaw(4033, 100);
    ASSERT_TRUE(profiles.has_value());
    ASSERT_GE(profiles->size(), 4u);
    EXPECT_EQ(ControlFrame::le16(*profiles, 0), 18);
    // The profile table is a 4-byte header followed by entries of 18 bytes, with the entry count
    // at offset 2. For example, 3 entries give 4 + 54 = 58 bytes.
    EXPECT_EQ(profiles->size(), 4u + 18u * ControlFrame::le16(*profiles, 2));
    // Reading the same table in 100-byte and 512-byte slices must give identical bytes.
    EXPECT_EQ(client.readRaw(4033, 100), client.readRaw(4033, 512)) << "slices of one table agree";
}

TEST_F(ControlChannel, DeviceInformationDocument) {
    // The device-information buffer is 512 bytes. deviceInfo returns it as text that must parse as
    // JSON with an ExtensionInfo object.
    EXPECT_EQ(client.rawSize(4041), 512u);
    const auto text = client.deviceInfo();
    ASSERT_TRUE(text.has_value());
    cJSON* root = cJSON_Parse(text->c_str());
    ASSERT_NE(root, nullptr) << *text;
    const cJSON* info = cJSON_GetObjectItem(root, "ExtensionInfo");
    ASSERT_NE(info, nullptr);
    for (const char* key : {"ProductModel", "VazaRedovoSSID", "SubFwVer", "SubDeviceSN", "SubDevicePid",
                            "SubDeviceConnectionType", "VazaRedovoDevicePid", "VazaRedovoFwVer"}) {
        const cJSON* item = cJSON_GetObjectItem(info, key);
        ASSERT_NE(item, nullptr) << key;
        EXPECT_TRUE(cJSON_IsString(item)) << key;
    }
    EXPECT_STRNE(cJSON_GetObjectItem(info, "ProductModel")->valuestring, "N/A");
    // std::to_string(0x0C00) is "3072", so the PID is compared as a decimal string.
    EXPECT_EQ(std::string(cJSON_GetObjectItem(info, "SubDevicePid")->valuestring), std::to_string(0x0C00));
    // rfind at position 0 returning 0 means the SSID starts with the prefix.
    EXPECT_EQ(std::string(cJSON_GetObjectItem(info, "VazaRedovoSSID")->valuestring).rfind("Mervane_Scan_Quilla_", 0),
              0u);
    cJSON_Delete(root);
}

TEST_F(ControlChannel, PassThroughReturnsTheCamerasAnswer) {
    std::vector<uint8_t> value(40, 0x77);
    // The pass-through request has opcode 2, request id 0x3131, id 2100 and a 40-byte value. The
    // camera-form reply echoes the request id, and its body holds the id as a 32-bit word followed
    // by the value. That puts the value's last byte at 4 + 40 - 1 = 43.
    const auto reply = client.call(ControlFrame::request(2, 0x3131, 2100, value), ReplyForm::Camera);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok());
    EXPECT_EQ(reply->requestId, 0x3131);
    ASSERT_GE(reply->body.size(), 44u);
    EXPECT_EQ(ControlFrame::le32(reply->body, 0), 2100u);
    EXPECT_EQ(reply->body[43], 0x77);
}

TEST_F(ControlChannel, PauseAfterACameraEventUntilADiscoveryProbe) {
    ASSERT_EQ(server.zvsim("camera unplug"), 0);
    ASSERT_TRUE(server.waitFor("Finish handle: Disconnect event!", 1, 10s)) << server.output();
    // While paused, a heartbeat gets no reply within 500 ms, yet struct 1067 is still answered.
    // The discovery probe ends the pause.
    client.setReplyTimeout(500ms);
    EXPECT_FALSE(client.heartbeat().has_value()) << "replies are withheld while paused";
    EXPECT_TRUE(client.getStruct(1067).has_value());
    ASSERT_EQ(system("'" ZVDISCOVER_PATH "' >/dev/null 2>&1"), 0) << "the probe reaches the box";
    client.setReplyTimeout(3s);
    EXPECT_TRUE(client.heartbeat().has_value());
}

TEST_F(ControlChannel, SeventhClientWaitsForAFreeSlot) {
    ASSERT_TRUE(client.heartbeat().has_value());
    std::vector<std::unique_ptr<ControlClient>> clients;
    // Five more clients plus the fixture's client fill six slots, and each one is answered. The
    // seventh connects, but its heartbeat gets no reply until closing the fixture client frees a
    // slot. Its queued request is then answered with the 18-byte reply.
    for (int i = 1; i < 6; ++i) {
        clients.push_back(std::make_unique<ControlClient>());
        ASSERT_TRUE(clients.back()->connect("127.0.0.1", kControlPort));
    }
    for (auto& c : clients) ASSERT_TRUE(c->heartbeat().has_value());
    ControlClient seventh;
    ASSERT_TRUE(seventh.connect("127.0.0.1", kControlPort));
    ASSERT_TRUE(seventh.sendBytes(ControlFrame::request(5, 1, 0)));
    EXPECT_TRUE(seventh.receiveAny(700ms).empty());
    client.close();
    EXPECT_EQ(seventh.receiveAny(6s).size(), 18u);
}

TEST_F(ControlChannel, MalformedRequestsAreRefusedOrIgnored) {
    // reply: the length of the expected reply (10: status 0xFFFF), 0 for none.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t reply;
    };
    const std::vector<Case> cases = {
        {"slice past the raw buffer", ControlFrame::rawSliceRequest(1, 4033, 2000, 100), 10},
        {"slice larger than a reply", ControlFrame::rawSliceRequest(1, 4033, 0, 1015), 10},
        {"unknown opcode of a typed id", ControlFrame::request(9, 1, 2004), 0},
        {"size field past the request buffer",
         [] {
             // A 9000-byte value makes the size field exceed the request buffer. The request is
             // refused with a 10-byte reply, and the connection stays open.
             std::vector<uint8_t> huge = ControlFrame::request(4, 1, 1035, std::vector<uint8_t>(9000, 1));
             return huge;
         }(),
         10},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client.sendBytes(c.bytes)) << c.name;
        // An expected reply is awaited for 3 s. Silence is checked for 500 ms.
        const std::vector<uint8_t> reply = client.receiveAny(c.reply != 0 ? 3000ms : 500ms);
        if (c.reply != 0) {
            ASSERT_EQ(reply.size(), c.reply) << c.name;
            // The status of the 10-byte refusal is read at byte offset 8.
            EXPECT_EQ(ControlFrame::le16(reply, 8), c.reply == 10 ? 0xFFFF : 0) << c.name;
        } else {
            EXPECT_TRUE(reply.empty()) << c.name;
        }
        // A heartbeat after every case shows that none of them closed the connection.
        EXPECT_TRUE(client.heartbeat().has_value()) << "after " << c.name;
    }
}

// Requests are framed by their header: one that never arrives whole (a cut header, or fewer bytes
// than its size field claims) gets no reply, and its client is dropped after the 5 s a request
// may take.
TEST_F(ControlChannel, RequestsThatNeverArriveWholeEndTheirConnection) {
    std::vector<uint8_t> claimsMore = ControlFrame::request(4, 1, 1035, std::vector<uint8_t>(20, 1));
    // Bytes 2 and 3 hold the size field. Overwriting them makes the frame claim more bytes than
    // the 20-byte value it carries.
    claimsMore[2] = 0x00;
    claimsMore[3] = 0x02;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"three bytes", {0x52, 0x42, 0x01}},
        {"structured set claiming 1020 bytes", claimsMore},
    };
    for (const auto& [name, bytes] : cases) {
        ControlClient cut;
        ASSERT_TRUE(cut.connect("127.0.0.1", kControlPort)) << name;
        ASSERT_TRUE(cut.sendBytes(bytes)) << name;
        // There is no reply within 4 s, and the server closes the connection within a further 4 s.
        EXPECT_TRUE(cut.receiveAny(4000ms).empty()) << name;
        EXPECT_TRUE(cut.waitClosed(4000ms)) << name;
    }
    // Dropping the cut clients leaves the fixture's client served.
    EXPECT_TRUE(client.heartbeat().has_value());
}
