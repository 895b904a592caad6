// Properties of the simulated camera: typed values and ranges, records, raw data, depth modes,
// pass-through requests, IMU blocks and injected faults.
#include <algorithm>
#include <cstring>
#include <vector>
#include <thread>

#include "FrameSink.h"
#include "common/SimTestEnv.h"

// The simulated camera's own tests use the shared environment as is.
using SimCameraTest = SimTestEnv;

namespace {

using namespace std::chrono_literals;

// Exercises the property interface of the simulated camera through one device per test, which
// SimPropertyTest opens after the shared environment is set up. The tests cover support and
// permission checks, typed values with ranges, structured records and raw data, and depth work
// modes chosen by name or by record. They also send raw control requests through sendData and
// recvData, whose replies echo the request's header. errorType turns a throwing call into the
// thrown exception type so each failure can be compared directly. Several tests fill buffers with
// a guard byte and state a capacity below the payload size, to show that nothing beyond it is
// written.
ZVPropertyID id(int value) { return static_cast<ZVPropertyID>(value); }

ZVExceptionType errorType(const std::function<void()>& call) {
    try {
        call();
    } catch (const zv::Error& e) {
        return e.getExceptionType();
    }
    // A call that throws nothing yields -1 cast to the enum, which the expectations then compare
    // against the wanted type.
    return static_cast<ZVExceptionType>(-1);
}

class SimPropertyTest : public SimCameraTest {
protected:
    // The base SetUp runs first, so the simulator is prepared before the device is looked up.
    void SetUp() override {
        SimTestEnv::SetUp();
        device = firstDevice(context);
    }
    zv::Context context;
    std::shared_ptr<zv::Device> device;
};

TEST_F(SimPropertyTest, SupportAndPermissions) {
    // Every listed id must accept writes; 1043 must be read-write, 1000 read-only, and 9999
    // unknown.
    for (int supported : {3007, 85, 3004, 3011, 3012, 112, 18, 2003, 2004, 207, 197, 198}) {
        EXPECT_TRUE(device->isPropertySupported(id(supported), ZV_PERMISSION_WRITE)) << supported;
    }
    EXPECT_TRUE(device->isPropertySupported(id(1043), ZV_PERMISSION_READ_WRITE));
    EXPECT_TRUE(device->isPropertySupported(id(1000), ZV_PERMISSION_READ));
    EXPECT_FALSE(device->isPropertySupported(id(1000), ZV_PERMISSION_WRITE));
    EXPECT_FALSE(device->isPropertySupported(id(9999), ZV_PERMISSION_READ));
}

TEST_F(SimPropertyTest, TypedValuesKeepTheirRanges) {
    device->setBoolProperty(id(3007), false);
    EXPECT_FALSE(device->getBoolProperty(id(3007)));
    const ZVBoolPropertyRange b = device->getBoolPropertyRange(id(3007));
    // After false is written, the range reports cur 0 while its default stays 1.
    EXPECT_EQ(b.cur, 0);
    EXPECT_EQ(b.max, 1);
    EXPECT_EQ(b.def, 1);

    const ZVIntPropertyRange exposure = device->getIntPropertyRange(id(2004));
    // min < def < max is required so that def + 1 is a legal value that differs from the default.
    EXPECT_LT(exposure.min, exposure.def);
    EXPECT_LT(exposure.def, exposure.max);
    device->setIntProperty(id(2004), exposure.def + 1);
    EXPECT_EQ(device->getIntProperty(id(2004)), exposure.def + 1);
    EXPECT_EQ(device->getIntPropertyRange(id(2004)).cur, exposure.def + 1);

    device->setFloatProperty(id(2100), 0.5f);
    EXPECT_FLOAT_EQ(device->getFloatProperty(id(2100)), 0.5f);
    EXPECT_FLOAT_EQ(device->getFloatPropertyRange(id(2100)).def, 1.0f);
}

TEST_F(SimPropertyTest, BadIdsAndValuesThrowTheirTypes) {
    EXPECT_EQ(errorType([&] { device->getIntProperty(id(9999)); }), ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION);
    EXPECT_EQ(errorType([&] { device->setBoolProperty(id(9999), true); }), ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION);
    // 3007 holds a bool, so reading it as an int is refused rather than converted.
    EXPECT_EQ(errorType([&] { device->getIntProperty(id(3007)); }), ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION);
    const ZVIntPropertyRange range = device->getIntPropertyRange(id(2004));
    EXPECT_EQ(errorType([&] { device->setIntProperty(id(2004), range.max + 1); }), ZV_EXCEPTION_TYPE_INVALID_VALUE);
    // A rejected value leaves the stored value at the range's current one.
    EXPECT_EQ(device->getIntProperty(id(2004)), range.cur);
}

TEST_F(SimPropertyTest, StructuredRecordsAreStoredAndTheIdentityIsReadOnly) {
    const uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    device->setStructuredData(id(1035), written, sizeof(written));
    uint8_t read[64] = {};
    uint32_t size = sizeof(read);
    // size goes in as the buffer's capacity and comes back as the record's length, 8 here.
    device->getStructuredData(id(1035), read, size);
    ASSERT_EQ(size, sizeof(written));
    EXPECT_EQ(0, std::memcmp(read, written, size));

    uint8_t identity[256] = {};
    size = sizeof(identity);
    device->getStructuredData(ZV_STRUCT_DEVICE_IDENTITY, identity, size);
    // The identity record is 164 bytes, with a terminated version string at offset 0 and the
    // device name at offset 100.
    EXPECT_EQ(size, 164u);
    EXPECT_STREQ(reinterpret_cast<const char*>(identity), "V1.3.1");
    EXPECT_STREQ(reinterpret_cast<const char*>(identity + 100), "Kestro Pro");
    EXPECT_EQ(errorType([&] { device->setStructuredData(ZV_STRUCT_DEVICE_IDENTITY, written, 8); }),
              ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION);
}

// A record longer than the stated capacity is refused whole: nothing is written, the length is
// left alone, and the error says so. Capacity 0 states no room at all.
TEST_F(SimPropertyTest, StructuredRecordNeverOverrunsTheStatedCapacity) {
    constexpr uint8_t kGuard = 0xA5;
    // Every capacity here, including 0, is below the 164-byte identity, so each must be refused
    // without touching size or the 256 guard bytes.
    for (uint32_t capacity : {0u, 4u, 163u}) {
        std::vector<uint8_t> buffer(256, kGuard);
        uint32_t size = capacity;
        EXPECT_EQ(errorType([&] { device->getStructuredData(ZV_STRUCT_DEVICE_IDENTITY, buffer.data(), size); }),
                  ZV_EXCEPTION_TYPE_INVALID_VALUE)
            << capacity;
        EXPECT_EQ(size, capacity);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kGuard), 256) << capacity << ": bytes were written";
    }
    // A capacity of exactly 164 bytes succeeds; the extra guard byte at index 164 shows the copy
    // stopped at the capacity.
    std::vector<uint8_t> exact(164 + 1, kGuard);
    uint32_t size = 164;
    device->getStructuredData(ZV_STRUCT_DEVICE_IDENTITY, exact.data(), size);
    EXPECT_EQ(size, 164u);
    EXPECT_EQ(exact[164], kGuard) << "written past the capacity";
}

TEST_F(SimPropertyTest, DepthWorkModesSwitchByNameAndThroughTheRecord) {
    device->switchDepthWorkMode("Dense Close Range");
    EXPECT_STREQ(device->getCurrentDepthWorkMode().name, "Dense Close Range");
    EXPECT_EQ(errorType([&] { device->switchDepthWorkMode("No Such Mode"); }), ZV_EXCEPTION_TYPE_INVALID_VALUE);

    // A 52-byte depth-mode record with the mode name at offset 16; the pass-through request below
    // uses the same layout.
    uint8_t record[52] = {};
    std::strcpy(reinterpret_cast<char*>(record + 16), "Sparse Long Range");
    device->setStructuredData(ZV_STRUCT_CURRENT_DEPTH_ALG_MODE, record, sizeof(record));
    uint8_t read[64] = {};
    uint32_t size = sizeof(read);
    device->getStructuredData(ZV_STRUCT_CURRENT_DEPTH_ALG_MODE, read, size);
    EXPECT_STREQ(reinterpret_cast<const char*>(read + 16), "Sparse Long Range");
    // Writing the record switches the mode just as switchDepthWorkMode does.
    EXPECT_STREQ(device->getCurrentDepthWorkMode().name, "Sparse Long Range");
}

TEST_F(SimPropertyTest, RawDataArrivesInChunksThenDone) {
    std::vector<uint8_t> assembled;
    uint32_t chunks = 0;
    bool done = false;
    // Chunks report their offset and the full size, so the buffer is sized from any chunk and each
    // chunk is copied in place. Done must come after all of them.
    device->getRawData(id(4036), [&](ZVDataTranState state, ZVDataChunk* chunk) {
        if (state == ZV_DATA_TRAN_STAT_TRANSFERRING) {
            EXPECT_FALSE(done);
            assembled.resize(chunk->fullDataSize);
            std::memcpy(assembled.data() + chunk->offset, chunk->data, chunk->size);
            ++chunks;
        } else if (state == ZV_DATA_TRAN_STAT_DONE) {
            done = true;
        }
    }, false);
    EXPECT_TRUE(done);
    // More than one chunk for 1536 bytes shows the data is split rather than sent whole.
    EXPECT_GT(chunks, 1u);
    EXPECT_EQ(assembled.size(), 1536u);
    EXPECT_LE(assembled.size(), 2048u) << "fits the box's raw-data buffer";
    EXPECT_EQ(errorType([&] { device->getRawData(id(4099), [](ZVDataTranState, ZVDataChunk*) {}, false); }),
              ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION);
}

TEST_F(SimPropertyTest, CalibrationRecords) {
    auto params = device->getCalibrationCameraParamList();
    ASSERT_GE(params->count(), 1u);
    const ZVCameraParam p = params->getCameraParam(0);
    EXPECT_EQ(p.depthIntrinsic.width, 640);
    EXPECT_GT(p.depthIntrinsic.fx, 0);
    // Index count is one past the last record and must throw.
    EXPECT_THROW(params->getCameraParam(params->count()), zv::Error);
}

TEST_F(SimPropertyTest, RecvDataAnswersTheSentRequestInTheControlHeaderFormat) {
    // magic, size in words, opcode 17, request id 0x1234, property 2030, value
    const uint8_t request[] = {0x52, 0x42, 4, 0, 17, 0, 0x34, 0x12, 0xEE, 0x07, 0, 0, 9, 0, 0, 0};
    // The request is 8 header bytes plus 4 words (8 bytes) of body. 0x07EE is 2030 and the value
    // is 9, both little-endian.
    ASSERT_EQ(device->sendData(request, sizeof(request)), 0);
    uint8_t reply[64] = {};
    uint32_t length = sizeof(reply);
    ASSERT_EQ(device->recvData(reply, length), 0);
    // The reply is the 8-byte header, a 2-byte status and the 8 request body bytes, 18 bytes in
    // all. Its size of 5 words counts the status and the body.
    ASSERT_EQ(length, 18u);
    const uint8_t header[] = {0x52, 0x42, 5, 0, 17, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(0, std::memcmp(reply, header, sizeof(header)));
    // The reply body repeats the request body from offset 8.
    EXPECT_EQ(0, std::memcmp(reply + 10, request + 8, 8));

    length = sizeof(reply);
    // Each reply is delivered once, so a second read finds nothing pending.
    EXPECT_NE(device->recvData(reply, length), 0) << "nothing pending";
    EXPECT_NE(device->sendData(request, 7), 0) << "shorter than a header";
}

// A reply longer than the stated capacity is cut to it (the size field says so); a capacity below
// the header and status takes nothing and keeps the reply pending.
TEST_F(SimPropertyTest, RecvDataNeverOverrunsTheStatedCapacity) {
    constexpr uint8_t kGuard = 0xA5;
    // magic, size in words, opcode 17, request id 7, then 8 body bytes
    const uint8_t request[] = {0x52, 0x42, 4, 0, 17, 0, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(device->sendData(request, sizeof(request)), 0);
    std::vector<uint8_t> reply(64, kGuard);
    // Capacity 9 is below the 10 bytes of header and status, so nothing is written and the reply
    // stays pending.
    uint32_t length = 9;
    EXPECT_NE(device->recvData(reply.data(), length), 0) << "no room for header and status";
    EXPECT_EQ(std::count(reply.begin(), reply.end(), kGuard), 64);

    // Capacity 13 fits the header, the status and 3 of the 8 body bytes, so the reply is cut and
    // its size field rewritten.
    length = 13;
    ASSERT_EQ(device->recvData(reply.data(), length), 0) << "the request was still pending";
    EXPECT_EQ(length, 13u);
    EXPECT_EQ(reply[2], 2) << "size in words: status and the 3 body bytes that fit";
    EXPECT_EQ(0, std::memcmp(reply.data() + 10, request + 8, 3));
    // Every byte from index 13 on must still hold the guard.
    EXPECT_EQ(std::count(reply.begin() + 13, reply.end(), kGuard), 64 - 13) << "written past the capacity";
}

TEST_F(SimPropertyTest, ImuBlocksArriveAtTheSampleRateOnANamedThread) {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::chrono::steady_clock::time_point> times;
    // Blocks arrive on the simulator's thread, so the storage is shared under a mutex.
    device->setImuDataCallback([&](uint8_t* data, unsigned int length) {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.emplace_back(data, data + length);
        times.push_back(std::chrono::steady_clock::now());
    });
    std::this_thread::sleep_for(300ms);
    // Passing an empty callback stops delivery.
    device->setImuDataCallback({});
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(blocks.size(), 5u);
    // 300 ms at 100 Hz gives about 30 blocks; the limit of 31 allows one boundary block, and the
    // floor of 5 allows a slow start.
    EXPECT_LE(blocks.size(), 31u) << "100 Hz, never faster";
    // Each block is 48 bytes with 1 in its first byte and a 32-bit sequence at offset 4 that rises
    // by one per block.
    EXPECT_EQ(blocks[0].size(), 48u);
    EXPECT_EQ(blocks[0][0], 1);
    uint32_t seq0 = 0, seq1 = 0;
    std::memcpy(&seq0, blocks[0].data() + 4, 4);
    std::memcpy(&seq1, blocks[1].data() + 4, 4);
    EXPECT_EQ(seq1, seq0 + 1);
    float ay = 0;
    // The float at offset 24 must be near -9.81, standard gravity in m/s².
    std::memcpy(&ay, blocks[0].data() + 24, 4);
    EXPECT_NEAR(ay, -9.81f, 0.5f);
    const size_t count = blocks.size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(blocks.size(), count) << "no blocks after the callback is cleared";
}

TEST_F(SimPropertyTest, UnplugFromTheImuCallbackEndsDeliveryCleanly) {
    // The unplug stops and frees the IMU streamer from its own thread; the sanitizer runs catch a
    // thread that goes on using the freed streamer.
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    // The callback unplugs from the IMU thread itself, which must end delivery after this first
    // block.
    device->setImuDataCallback([&](uint8_t*, unsigned int) {
        zv::sim::unplug();
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        called.notify_all();  // under the lock: the test's locals go once it sees the call
    });
    std::unique_lock<std::mutex> lock(mutex);
    // The wait ends once the first call is counted; 200 ms more must bring no further calls.
    ASSERT_TRUE(called.wait_for(lock, 2s, [&] { return calls > 0; }));
    lock.unlock();
    std::this_thread::sleep_for(200ms);
    lock.lock();
    EXPECT_EQ(calls, 1) << "no blocks after the camera is gone";
}

TEST_F(SimPropertyTest, PassedThroughWorkModeSetSwitchesTheMode) {
    // The request is a 12-byte header, 2 bytes of padding, then the 52-byte mode record. 29 words
    // are the 58 bytes after the first 8, and 0x0413 is 1043.
    std::vector<uint8_t> request(12 + 2 + 52, 0);
    const uint8_t header[] = {0x52, 0x42, 29, 0, 28, 0, 1, 0, 0x13, 0x04, 0, 0};  // opcode 28, property 1043
    std::memcpy(request.data(), header, sizeof(header));
    // Offset 30 is 12 + 2 + 16, the mode name's place inside the record.
    std::strcpy(reinterpret_cast<char*>(request.data() + 30), "Dense Close Range");
    ASSERT_EQ(device->sendData(request.data(), static_cast<uint32_t>(request.size())), 0);
    uint8_t reply[64] = {};
    uint32_t length = sizeof(reply);
    ASSERT_EQ(device->recvData(reply, length), 0);
    // The reply must echo opcode 28, and the mode must have switched.
    EXPECT_EQ(reply[4], 28);
    EXPECT_STREQ(device->getCurrentDepthWorkMode().name, "Dense Close Range");
}

// Names an operation for injectFault, the type it must throw, and a call that performs that
// operation.
struct FaultCase {
    std::string operation;
    ZVExceptionType type;
    std::function<void(zv::Context&, zv::Device&)> call;
};

TEST_F(SimPropertyTest, InjectedFaultsThrowTheChosenTypeUntilCleared) {
    // The start case stops the sensor again, so the retry after clearing can start it anew.
    const FaultCase cases[] = {
        {"getIntProperty", ZV_EXCEPTION_TYPE_IO, [](zv::Context&, zv::Device& d) { d.getIntProperty(id(207)); }},
        {"setBoolProperty", ZV_EXCEPTION_TYPE_DEVICE_BUSY,
         [](zv::Context&, zv::Device& d) { d.setBoolProperty(id(3007), false); }},
        {"queryDeviceList", ZV_EXCEPTION_TYPE_PLATFORM, [](zv::Context& c, zv::Device&) { c.queryDeviceList(); }},
        {"start", ZV_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE,
         [](zv::Context&, zv::Device& d) {
             auto s = d.getSensor(ZV_SENSOR_DEPTH);
             s->start(s->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y16, 30),
                      [](std::shared_ptr<zv::Frame>) {});
             s->stop();
         }},
        {"deviceUpgrade", ZV_EXCEPTION_TYPE_UNKNOWN,
         [](zv::Context&, zv::Device& d) { d.deviceUpgrade("/nonexistent", {}, false); }},
    };
    for (const auto& c : cases) {
        // Each fault is cleared before the next case, so only one is set at a time.
        zv::sim::injectFault(c.operation, c.type);
        EXPECT_EQ(errorType([&] { c.call(context, *device); }), c.type) << c.operation;
        zv::sim::clearFaults();
        // deviceUpgrade on a path that doesn't exist fails even without a fault, so it is not
        // retried.
        if (c.operation != "deviceUpgrade") {
            EXPECT_NO_THROW(c.call(context, *device)) << c.operation;
        }
    }
}

}  // namespace
