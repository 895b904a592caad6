// The stream server: RTSP server threads per stream kind, their sessions, tear-down and rebuild.
#include "stream_service/ZVserver.h"

#include <gst/gst.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "camera/CameraDevice.h"
#include "camera/SdkErrorReport.h"
#include "control/TcpServer.h"
#include "rtsp/H264MediaSubsession.h"
#include "rtsp/ZVMediaSubsession.h"
#include "rtsp/ZVRTSPClientManager.h"
#include "sensor/SensorCfg.h"

namespace {

constexpr unsigned kReclamationSeconds = 65;
constexpr guint kQuitCheckMs = 10;

std::shared_ptr<AbstractSensor> colorSensor() { return CameraDevice::getInstance().getColorSensor(); }
std::shared_ptr<AbstractSensor> depthSensor() { return CameraDevice::getInstance().getDepthSensor(); }
std::shared_ptr<AbstractSensor> irSensor() { return CameraDevice::getInstance().getIrSensor(ZV_SENSOR_IR); }
std::shared_ptr<AbstractSensor> leftIrSensor() {
    return CameraDevice::getInstance().getIrSensor(static_cast<ZVSensorType>(6));
}
std::shared_ptr<AbstractSensor> rightIrSensor() {
    return CameraDevice::getInstance().getIrSensor(static_cast<ZVSensorType>(7));
}

struct Variant {
    const char* format;
    const char* codec;
    bool h264;
};

bool rleProduct(int pid) { return pid == 0x0C00 || pid == 0x06A8; }

// The session variants a profile format yields for a stream kind, in announcement order.
std::vector<Variant> variantsFor(const std::string& kind, ZVFormat format, int pid) {
    const bool ir = kind == "ir" || kind == "ir_l" || kind == "ir_r";
    switch (format) {
        case ZV_FMT_H264: return kind == "color" ? std::vector<Variant>{{"h264", "h264", true}} : std::vector<Variant>{};
        case ZV_FMT_MJPEG: return kind == "color" ? std::vector<Variant>{{"mjpg", "mjpg", false}} : std::vector<Variant>{};
        case ZV_FMT_Y8:
            if (kind == "depth") return {{"y8", "y8", false}};
            if (!ir) return {};
            if (rleProduct(pid)) return {{"y8", "y8", false}, {"y8", "rle", false}, {"y8", "mjpg", false}};
            return {{"y8", "y8", false}, {"y8", "mjpg", false}};
        case ZV_FMT_Y14: return kind == "depth" ? std::vector<Variant>{{"y14", "y14", false}} : std::vector<Variant>{};
        case ZV_FMT_Y16: return kind == "color" ? std::vector<Variant>{} : std::vector<Variant>{{"y16", "y16", false}};
        case ZV_FMT_RLE: return kind == "depth" ? std::vector<Variant>{{"rle", "rle", false}} : std::vector<Variant>{};
        case ZV_FMT_Y10:
            return kind == "ir_l" || kind == "ir_r" ? std::vector<Variant>{{"y10", "y10", false}} : std::vector<Variant>{};
        default: return {};
    }
}

// Quits a server thread's loop once mQuit is set.
struct QuitWatch {
    const std::atomic<char>* quit;
    GMainLoop* loop;
};

gboolean checkQuit(gpointer data) {
    auto* watch = static_cast<QuitWatch*>(data);
    if (watch->quit->load() != 0) {
        g_main_loop_quit(watch->loop);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

struct ZVserver::StreamDef {
    const char* kind;
    int slot;
    int port;
    ZVSensorType sensorType;
    std::shared_ptr<AbstractSensor> (*getter)();
    const char* createMessage;
    const char* alreadyMessage;
    const char* urlMessage;
};

namespace {

const ZVserver::StreamDef kColor{"color", 0, 8888, static_cast<ZVSensorType>(2), colorSensor,
                                 "create color RTSP server: ", "color RTSP server is already exist",
                                 ">>>>>>>>>>>>>>>>>>>>>>>>>>color url already"};
const ZVserver::StreamDef kDepth{"depth", 1, 8554, static_cast<ZVSensorType>(3), depthSensor,
                                 "create depth ir RTSP server: ", "depth RTSP server already exist",
                                 ">>>>>>>>>>>>>>>>>>>>>>>>>>depth url already"};
const ZVserver::StreamDef kIr{"ir", 2, 8556, static_cast<ZVSensorType>(1), irSensor,
                              "create ir RTSP server: ", " ir RTSP server already exist",
                              ">>>>>>>>>>>>>>>>>>>>>>>>>>ir url already"};
const ZVserver::StreamDef kLeftIr{"ir_l", 2, 8556, static_cast<ZVSensorType>(6), leftIrSensor,
                                  "create left ir RTSP server: ", "left ir RTSP server already exist",
                                  ">>>>>>>>>>>>>>>>>>>>>>>>>>left ir url already"};
const ZVserver::StreamDef kRightIr{"ir_r", 3, 8557, static_cast<ZVSensorType>(7), rightIrSensor,
                                   "create right ir RTSP server: ", "right ir RTSP server already exist",
                                   ">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already"};

}  // namespace

ZVserver& ZVserver::getInstance() {
    static ZVserver instance;
    return instance;
}

ZVserver::ZVserver() {
    gst_init(nullptr, nullptr);
    // Constructed first so they outlive this instance: Exit(0) at process exit still uses them.
    ZVRTSPClientManager::getInstance();
    CameraDevice::getInstance();
}

ZVserver::~ZVserver() { Exit(0); }

void ZVserver::resetProperties() {
    std::shared_ptr<zv::Device> device = CameraDevice::getInstance().getDevice();
    if (!device) {
        return;
    }
    for (int id : {3007, 85, 3004, 3011, 3012}) {
        auto prop = static_cast<ZVPropertyID>(id);
        if (device->isPropertySupported(prop, static_cast<ZVPermissionType>(2))) {
            device->setBoolProperty(prop, false);
        }
    }
}

void ZVserver::startRtspServers(bool pause) {
    CameraDevice& camera = CameraDevice::getInstance();
    if (camera.getColorSensor()) initColorRtspServer();
    if (camera.getDepthSensor()) initDepthRtspServer();
    if (camera.getIrSensor(static_cast<ZVSensorType>(1))) initIrRtspServer();
    if (camera.getIrSensor(static_cast<ZVSensorType>(6))) initLeftIrRtspServer();
    if (pause) sleep(1);
    if (camera.getIrSensor(static_cast<ZVSensorType>(7))) initRightIrRtspServer();
    if (pause) sleep(1);
}

void ZVserver::init() {
    {
        std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
        resetProperties();
        // Deliveries are limited to ZVLiveSrc::kMaxDeliverySize (16 MiB + 26) by the live source itself.
        startRtspServers(true);
    }
    mTcpServer = &TcpServer::getInstance();
    // The control server (port 8090, with the property handler) and the high-frequency server
    // (port 8900) are started here once they exist; nothing of them is built yet.
}

void ZVserver::restart() {
    std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
    mQuit.store(0);
    resetProperties();
    startRtspServers(false);
    std::cout << "cameraServer restart success. " << std::endl;
}

int ZVserver::startThread(std::shared_ptr<std::thread>& field, void (ZVserver::*body)(), const char* message) {
    field = std::make_shared<std::thread>(body, this);
    std::cout << message << std::endl;
    return 0;
}

int ZVserver::initColorRtspServer() {
    return startThread(mColorThread, &ZVserver::colorRtspThread, "ColorRtspServer start !!!");
}
int ZVserver::initDepthRtspServer() {
    return startThread(mDepthThread, &ZVserver::depthRtspThread, "DepthRtspServer start !!!");
}
int ZVserver::initIrRtspServer() { return startThread(mIrThread, &ZVserver::irRtspThread, "IrRtspServer start !!!"); }
int ZVserver::initLeftIrRtspServer() {
    return startThread(mLeftIrThread, &ZVserver::leftIrRtspThread, "leftIrRtspServer start !!!");
}
int ZVserver::initRightIrRtspServer() {
    return startThread(mRightIrThread, &ZVserver::rightIrRtspThread, "rightIrRtspServer start !!!");
}

void ZVserver::colorRtspThread() { runServerThread(kColor); }
void ZVserver::depthRtspThread() { runServerThread(kDepth); }
void ZVserver::irRtspThread() { runServerThread(kIr); }
void ZVserver::leftIrRtspThread() { runServerThread(kLeftIr); }
void ZVserver::rightIrRtspThread() { runServerThread(kRightIr); }

void ZVserver::runServerThread(const StreamDef& def) {
    std::shared_ptr<GMainContext> context(g_main_context_new(), g_main_context_unref);
    std::shared_ptr<GMainLoop> loop(g_main_loop_new(context.get(), FALSE), g_main_loop_unref);
    g_main_context_push_thread_default(context.get());
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnv[def.slot] = context;
        mScheduler[def.slot] = loop;
        setUpSlot(def, context.get());
        std::cout << def.urlMessage << std::endl;
    }
    QuitWatch watch{&mQuit, loop.get()};
    GSource* timer = g_timeout_source_new(kQuitCheckMs);
    g_source_set_callback(timer, checkQuit, &watch, nullptr);
    g_source_attach(timer, context.get());
    if (mQuit.load() == 0) {
        g_main_loop_run(loop.get());
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context.get());
}

// Creates (or reuses) the slot's server and adds the stream's sessions. Runs under mMutex.
void ZVserver::setUpSlot(const StreamDef& def, GMainContext* context) {
    std::unique_ptr<ZVRTSPServer>& server = mServer[def.slot];
    if (server) {
        std::cerr << def.alreadyMessage << "\n";
    } else {
        std::cerr << def.createMessage << "\n";
        std::string error;
        server = ZVRTSPServer::createNew(context, def.port, kReclamationSeconds, error);
        if (!server) {
            std::cerr << "Failed to create RTSP server: " << error << "\n";
            fflush(stdout);
            // Ends at once: static destructors would stop the servers, joining this very thread.
            _exit(1);
        }
    }
    try {
        buildSessions(def, *server);
    } catch (const zv::Error& e) {
        printSdkErrorLine(__LINE__, e);
    }
}

void ZVserver::buildSessions(const StreamDef& def, ZVRTSPServer& server) {
    std::shared_ptr<zv::Device> device = CameraDevice::getInstance().getDevice();
    if (!device) {
        return;  // the camera went away between the thread's start and now: no sessions
    }
    std::shared_ptr<zv::SensorList> sensors = device->getSensorList();
    if (def.sensorType == static_cast<ZVSensorType>(6)) {
        printf("[%d] leftIr count = %d\n", __LINE__, static_cast<int>(sensors->count()));
    }
    const int pid = device->getDeviceInfo()->pid();
    for (uint32_t i = 0; i < sensors->count(); ++i) {
        std::shared_ptr<zv::Sensor> sensor = sensors->getSensor(i);
        if (sensor->type() != def.sensorType) {
            continue;
        }
        std::shared_ptr<zv::StreamProfileList> profiles = sensor->getStreamProfileList();
        for (uint32_t j = 0; j < profiles->count(); ++j) {
            auto profile = profiles->getProfile(j)->as<zv::VideoStreamProfile>();
            if (!profile) {
                continue;
            }
            for (const Variant& v : variantsFor(def.kind, profile->format(), pid)) {
                addSession(def, server, v.format, v.codec, profile->width(), profile->height(), profile->fps());
            }
        }
        break;
    }
}

void ZVserver::addSession(const StreamDef& def, ZVRTSPServer& server, const std::string& format,
                          const std::string& codec, uint32_t width, uint32_t height, uint32_t fps) {
    SensorCfg cfg;
    cfg.setStream(def.kind).setWidth(static_cast<int>(width)).setHeight(static_cast<int>(height));
    cfg.setFps(static_cast<int>(fps)).setFormat(format).setCodec(codec);
    std::shared_ptr<MediaSubsession> sub;
    if (format == "h264") {
        sub = H264MediaSubsession::createNew(def.getter, cfg, false);
    } else {
        sub = ZVMediaSubsession::createNew(def.getter, cfg, false);
    }
    server.addServerMediaSession(sub);
    mUrlMap[def.slot].push_back(server.rtspURL(cfg.url()));
    if (def.sensorType == static_cast<ZVSensorType>(6) && codec == "rle" && format == "y8") {
        printf("url=%s\n", cfg.url().c_str());
    }
}

void ZVserver::Exit(int sig) {
    std::lock_guard<std::mutex> lifecycle(mLifecycleMutex);
    printf("[%d] Exit enter ! sig = %d\n", __LINE__, sig);
    mQuit.store(1);
    for (std::shared_ptr<std::thread>* field : {&mColorThread, &mDepthThread, &mIrThread, &mLeftIrThread,
                                                &mRightIrThread}) {
        if (*field && (*field)->joinable() && (*field)->get_id() != std::this_thread::get_id()) {
            (*field)->join();
        }
    }
    closeSlots();
    mUrlMap.clear();
    std::cout << "server stop !\n";
    printf("[%d] Exit success!\n", __LINE__);
    fflush(stdout);
}

void ZVserver::closeSlots() {
    for (int slot = 0; slot < 4; ++slot) {
        if (!mServer[slot]) {
            continue;
        }
        std::vector<std::string> urls = mUrlMap.count(slot) ? mUrlMap[slot] : std::vector<std::string>{};
        printf("[%d] urlStringVec:%d \n", __LINE__, static_cast<int>(urls.size()));
        for (const std::string& url : urls) {
            // rtsp://address:port/<stream name>
            size_t slash = url.find('/', url.find("://") + 3);
            mServer[slot]->deleteServerMediaSession(slash == std::string::npos ? url : url.substr(slash + 1));
        }
        printf("[%d] close mServer \n", __LINE__);
        mServer[slot].reset();
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (mEnv[slot]) {
            printf("[%d] clear env \n", __LINE__);
            mEnv[slot].reset();
        }
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (mScheduler[slot]) {
            printf("[%d] delete task \n", __LINE__);
            mScheduler[slot].reset();
        }
    }
}
