// The stream server: RTSP server threads per port, their sessions, tear-down and rebuild.
#include "stream_service/ZVserver.h"

#include "camera/CameraGate.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <unistd.h>

#include <optional>

#include "camera/CameraDevice.h"
#include "common/InstanceSlot.h"
#include "common/Log.h"
#include "common/SdkErrorReport.h"
#include "camera_source/H264MediaSubsession.h"
#include "camera_source/ZVMediaSubsession.h"
#include "common/SensorNames.h"
#include "protocol/PropertyCatalogue.h"
#include "stream_service/StreamVariants.h"

// One entry per stream kind in kStreamDefs. kind selects the row of the kind table, and that row's
// serverSlot and port decide which slot and port the kind goes to. startMessage is logged once the
// set-up is scheduled. createMessage or alreadyMessage is logged on the slot thread, depending on
// whether the slot has a server yet. urlMessage is logged after the sessions are built, whether or
// not that succeeded.
struct ZVserver::StreamDef {
    protocol::StreamKind kind;
    const char* startMessage;
    const char* createMessage;
    const char* alreadyMessage;
    const char* urlMessage;
    // Start-up waits a second after this kind's turn, whether its sensor is there or not.
    bool pauseAfter;
};

namespace {

using protocol::StreamKind;

// Handed unchanged to every ZVRTSPServer::createNew call in setUpStream.
constexpr unsigned kReclamationSeconds = 65;
// How long a restart waits for its servers to build their sessions.
constexpr std::chrono::milliseconds kSetUpWait{10000};

// The log lines of each kind's server, in the kind table's order.
constexpr std::array<ZVserver::StreamDef, protocol::kStreamKindCount> kStreamDefs{{
    {StreamKind::Color, "ColorRtspServer start !!!", "create color RTSP server: ", "color RTSP server is already exist",
     ">>>>>>>>>>>>>>>>>>>>>>>>>>color url already", false},
    {StreamKind::Depth, "DepthRtspServer start !!!", "create depth ir RTSP server: ", "depth RTSP server already exist",
     ">>>>>>>>>>>>>>>>>>>>>>>>>>depth url already", false},
    {StreamKind::Ir, "IrRtspServer start !!!", "create ir RTSP server: ", " ir RTSP server already exist",
     ">>>>>>>>>>>>>>>>>>>>>>>>>>ir url already", false},
    {StreamKind::LeftIr, "leftIrRtspServer start !!!", "create left ir RTSP server: ", "left ir RTSP server already exist",
     ">>>>>>>>>>>>>>>>>>>>>>>>>>left ir url already", true},
    {StreamKind::RightIr, "rightIrRtspServer start !!!", "create right ir RTSP server: ",
     "right ir RTSP server already exist", ">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", true},
}};

// Evaluated at compile time because streamDef indexes kStreamDefs by the kind table's index; an
// entry out of order would otherwise hand a kind another kind's messages and pause.
constexpr bool defsFollowTheKindTable() {
    for (size_t i = 0; i < kStreamDefs.size(); ++i) {
        if (kStreamDefs[i].kind != protocol::kStreamKinds[i].kind) return false;
    }
    return true;
}
static_assert(defsFollowTheKindTable(), "one server entry per stream kind, in the kind table's order");

const ZVserver::StreamDef& streamDef(StreamKind kind) { return kStreamDefs[protocol::indexOf(kind)]; }
const protocol::StreamKindRow& rowOf(const ZVserver::StreamDef& def) { return protocol::streamKindRow(def.kind); }

// G_SOURCE_REMOVE makes the idle source fire once only.
gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// Quits the loop from its own thread as soon as it runs (or at once, if it runs already).
void postQuit(GMainContext* context, GMainLoop* loop) {
    GSource* source = g_idle_source_new();
    // The source holds its own loop reference, dropped by g_main_loop_unref when the source is
    // destroyed, so the loop outlives the slot dropping its scheduler until the quit has run or
    // the context is freed.
    g_source_set_callback(source, quitLoop, g_main_loop_ref(loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    g_source_attach(source, context);
    // After attaching, the context keeps the source; releasing this reference leaves the context
    // its only owner.
    g_source_unref(source);
}

// A stream kind added to a slot whose thread runs already; set up on that thread.
struct PendingSetUp {
    // Heap-allocated per queued set-up and freed by deletePendingSetUp, whether run executed or
    // the context dropped it unrun.
    std::function<void()> run;
};

// Runs from the slot's loop; G_SOURCE_REMOVE makes it a one-shot.
gboolean runPendingSetUp(gpointer data) {
    static_cast<PendingSetUp*>(data)->run();
    return G_SOURCE_REMOVE;
}

void deletePendingSetUp(gpointer data) { delete static_cast<PendingSetUp*>(data); }

}  // namespace

ZVserver& ZVserver::getInstance() { return InstanceSlot<ZVserver>::get(); }

ZVserver::ZVserver(CameraDevice& camera, Services services)
    : mCamera(camera),
      mServices(std::move(services)),
      mCameraGate(std::make_shared<CameraGate>(camera)),
      mProperties(camera, *this) {
    // GStreamer must be initialised before any RTSP server is created; empty hooks then install
    // the default idle check.
    gst_init(nullptr, nullptr);
    setPropertyHooks({});
}

void ZVserver::setPropertyHooks(PropertyHandler::Hooks hooks) {
    if (!hooks.checkIdle) {
        // The lambda copies the claims pointer, so the idle check keeps the access policy alive on
        // its own.
        hooks.checkIdle = [claims = mServices.claims] { return claims->checkIdle(); };
    }
    mProperties.setHooks(std::move(hooks));
}

ZVserver::~ZVserver() {
    // A slot thread left unjoined would make std::thread's destructor terminate the process.
    if (slotsRunning()) {
        Exit(0);
    }
    // The RTSP library runs connections and media on threads of its own pool; they end with the
    // connections closed above, and nothing of theirs may run once this server is gone.
    gst_rtsp_thread_pool_cleanup();
    mCameraGate->close();
}

bool ZVserver::slotsRunning() const {
    std::lock_guard<std::recursive_mutex> lifecycle(mLifecycleMutex);
    bool running = false;
    // A slot counts as running until its thread is joined; stopSlotThreads joins every thread
    // except the caller's own.
    for (const Slot& slot : mSlots) running = running || slot.thread.joinable();
    return running;
}

void ZVserver::runSequence(const std::function<void()>& steps) {
    std::lock_guard<std::recursive_mutex> lifecycle(mLifecycleMutex);
    // The lock is recursive, so steps may call Exit and restart, which take it again.
    steps();
}

void ZVserver::handleNormalFunc(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                                uint32_t capacity, bool& ok) {
    mProperties.handleNormalFunc(id, type, set, data, length, capacity, ok);
}

void ZVserver::handleNormalFuncSub(ZVPropertyID id, ZVPropertyDataType type, bool set, void* data,
                                   uint32_t* length, uint32_t capacity, bool& ok) {
    mProperties.handleNormalFuncSub(id, type, set, data, length, capacity, ok);
}

PropertyHandlerFn ZVserver::propertyHandlerFn() {
    return [this](ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                  uint32_t capacity, bool& ok) { handleNormalFunc(id, type, set, data, length, capacity, ok); };
}

void ZVserver::resetProperties() {
    std::shared_ptr<zv::Device> device = mCamera.getDevice();
    if (!device) {
        return;
    }
    // Only properties the device reports writable are set to false; without a device nothing is
    // reset.
    for (uint32_t id : {protocol::kPropSwitch3007, protocol::kPropLaserSwitch, protocol::kPropProjector,
                        protocol::kPropSwitch3011, protocol::kPropSwitch3012}) {
        auto prop = static_cast<ZVPropertyID>(id);
        if (device->isPropertySupported(prop, ZV_PERMISSION_WRITE)) {
            device->setBoolProperty(prop, false);
        }
    }
}

void ZVserver::startRtspServers(bool pause) {
    for (const StreamDef& def : kStreamDefs) {
        // Kinds without a sensor get no server, but the pause still applies. With pause true, init
        // sleeps one second after LeftIr and one after RightIr, two seconds in all; restart passes
        // false.
        if (mCamera.getSensor(def.kind)) startStream(def);
        if (pause && def.pauseAfter) sleep(1);
    }
}

void ZVserver::init() {
    std::lock_guard<std::recursive_mutex> lifecycle(mLifecycleMutex);
    resetProperties();
    // Deliveries are limited to ZVLiveSrc::kMaxDeliverySize (16 MiB + 26) by the live source itself.
    startRtspServers(true);
}

bool ZVserver::restart() {
    std::lock_guard<std::recursive_mutex> lifecycle(mLifecycleMutex);
    if (slotsRunning()) {
        // Starting on top of running servers would add their sessions a second time.
        Exit(1);
    }
    // Exit left mQuit at 1; without this reset every new slot thread would build its sessions and
    // return without running its loop.
    mQuit.store(0);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Exit already zeroed the count; this also clears a failure recorded by an earlier
        // restart.
        mPendingSetUps = 0;
        mSetUpFailed = false;
    }
    resetProperties();
    startRtspServers(false);
    if (!waitForSetUps(kSetUpWait)) {
        Log::line("cameraServer restart failed: a stream server has no sessions. ");
        return false;
    }
    Log::line("cameraServer restart success. ");
    return true;
}

bool ZVserver::waitForSetUps(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate is checked under mMutex, which setUpStream holds while decrementing. The
    // result is false after the timeout, or when any set-up since the reset caught an SDK error.
    const bool done = mSetUpDone.wait_for(lock, timeout, [this] { return mPendingSetUps == 0; });
    return done && !mSetUpFailed;
}

int ZVserver::initColorRtspServer() { return startStream(streamDef(StreamKind::Color)); }
int ZVserver::initDepthRtspServer() { return startStream(streamDef(StreamKind::Depth)); }
int ZVserver::initIrRtspServer() { return startStream(streamDef(StreamKind::Ir)); }
int ZVserver::initLeftIrRtspServer() { return startStream(streamDef(StreamKind::LeftIr)); }
int ZVserver::initRightIrRtspServer() { return startStream(streamDef(StreamKind::RightIr)); }

// Runs under mLifecycleMutex. IR and left IR share a port: the second of them joins the thread
// and loop the first started.
int ZVserver::startStream(const StreamDef& def) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Counted before the set-up is scheduled, so waitForSetUps cannot see zero between
        // scheduling and the set-up's start.
        ++mPendingSetUps;
    }
    // Kinds whose rows share a serverSlot share this slot, its thread and its server.
    Slot& slot = mSlots[rowOf(def).serverSlot];
    if (slot.thread.joinable()) {
        GMainContext* env = slot.env.get();
        // def refers to an entry of the static kStreamDefs, so capturing it by reference outlives
        // this call. The set-up is queued on the running slot's context and runs from its loop.
        auto* pending = new PendingSetUp{[this, &def, env] { setUpStream(def, env); }};
        g_main_context_invoke_full(env, G_PRIORITY_DEFAULT, runPendingSetUp, pending, deletePendingSetUp);
    } else {
        // First kind of this slot: a new context and loop are created. The thread gets its own
        // shared_ptr copies of them, so it holds both while it runs.
        slot.env.reset(g_main_context_new(), g_main_context_unref);
        slot.scheduler.reset(g_main_loop_new(slot.env.get(), FALSE), g_main_loop_unref);
        slot.thread = std::thread(&ZVserver::runSlotThread, this, std::cref(def), slot.env, slot.scheduler);
    }
    Log::line(def.startMessage);
    return 0;
}

void ZVserver::runSlotThread(const StreamDef& def, std::shared_ptr<GMainContext> env,
                             std::shared_ptr<GMainLoop> loop) {
    // Makes env the thread-default context, so set-up code on this thread that uses the default
    // context works on the slot's context.
    g_main_context_push_thread_default(env.get());
    setUpStream(def, env.get());
    // If Exit ran before this point, the loop is skipped. A quit posted while the loop was not yet
    // running is dispatched as soon as it runs.
    if (mQuit.load() == 0) {
        g_main_loop_run(loop.get());
    }
    g_main_context_pop_thread_default(env.get());
}

// Creates (or reuses) the slot's server and adds the stream's sessions, on the slot's thread.
void ZVserver::setUpStream(const StreamDef& def, GMainContext* env) {
    // Held across server creation and session building, so kinds sharing a slot, and urls(), never
    // see a half-built server.
    std::lock_guard<std::mutex> lock(mMutex);
    std::unique_ptr<ZVRTSPServer>& server = mSlots[rowOf(def).serverSlot].server;
    if (server) {
        Log::errf("%s\n", def.alreadyMessage);
    } else {
        Log::errf("%s\n", def.createMessage);
        std::string error;
        // Built on the slot's context and the kind table's port.
        server = ZVRTSPServer::createNew(env, rowOf(def).port, kReclamationSeconds, error, mServices.claims);
        if (!server) {
            Log::errf("Failed to create RTSP server: %s\n", error.c_str());
            // What other code left in stdio's buffer: _exit does not flush it.
            fflush(stdout);
            // Ends at once: an orderly exit would stop the servers, joining this very thread.
            _exit(1);
        }
    }
    bool failed = false;
    try {
        buildSessions(def, *server);
    } catch (const zv::Error& e) {
        // Sessions added before the throw stay on the server; only the failed flag records the
        // error.
        printSdkErrorLine(262, e);
        failed = true;
    }
    Log::line(def.urlMessage);
    // Decremented and signalled on success and failure alike, so waitForSetUps wakes either way.
    --mPendingSetUps;
    mSetUpFailed = mSetUpFailed || failed;
    mSetUpDone.notify_all();
}

std::vector<ZVserver::SessionPlan> ZVserver::sessionPlan(const std::string& kind) {
    const std::optional<StreamKind> named = protocol::streamKindNamed(kind);
    std::shared_ptr<zv::Device> device = mCamera.getDevice();
    if (!named || !device) {
        return {};  // the camera went away between the thread's start and now: no sessions
    }
    std::shared_ptr<zv::SensorList> sensors = device->getSensorList();
    if (*named == StreamKind::LeftIr) {
        Log::outf("[%d] leftIr count = %d\n", 279, static_cast<int>(sensors->count()));
    }
    const int pid = device->getDeviceInfo()->pid();
    std::vector<SessionPlan> plan;
    // Only the first sensor whose SDK type matches the kind is used; the break ends the search
    // after it. Non-video profiles are skipped. A profile whose format maps to two variants, such
    // as Y16 on the depth family (y16, then ldc), yields two plans with the same width, height and
    // fps.
    for (uint32_t i = 0; i < sensors->count(); ++i) {
        std::shared_ptr<zv::Sensor> sensor = sensors->getSensor(i);
        if (sensor->type() != sdkSensorType(*named)) {
            continue;
        }
        std::shared_ptr<zv::StreamProfileList> profiles = sensor->getStreamProfileList();
        for (uint32_t j = 0; j < profiles->count(); ++j) {
            auto profile = profiles->getProfile(j)->as<zv::VideoStreamProfile>();
            if (!profile) {
                continue;
            }
            for (const StreamVariant& v : streamVariantsFor(kind, profile->format(), pid)) {
                SensorCfg cfg;
                cfg.setStream(kind).setWidth(static_cast<int>(profile->width()));
                cfg.setHeight(static_cast<int>(profile->height())).setFps(static_cast<int>(profile->fps()));
                cfg.setFormat(v.format).setCodec(v.codec);
                plan.push_back({cfg, v.h264});
            }
        }
        break;
    }
    return plan;
}

void ZVserver::buildSessions(const StreamDef& def, ZVRTSPServer& server) {
    for (const SessionPlan& plan : sessionPlan(std::string(rowOf(def).name))) {
        addSession(def, server, plan);
    }
}

SensorGetter ZVserver::sensorGetter(StreamKind kind) {
    // The getter captures the gate, not the camera, so each call reaches the camera through
    // CameraGate. Once the destructor closes the gate, calls go through the closed gate.
    return [gate = mCameraGate, kind] { return gate->with([kind](CameraDevice& c) { return c.getSensor(kind); }); };
}

void ZVserver::addSession(const StreamDef& def, ZVRTSPServer& server, const SessionPlan& plan) {
    DeviceGetter device = [gate = mCameraGate] { return gate->with([](CameraDevice& c) { return c.getDevice(); }); };
    std::shared_ptr<MediaSubsession> sub;
    // The h264 flag from the variant table selects the H.264 subsession; all other variants use
    // ZVMediaSubsession.
    if (plan.h264) {
        sub = H264MediaSubsession::createNew(sensorGetter(def.kind), device, plan.cfg, false, mServices.sources);
    } else {
        sub = ZVMediaSubsession::createNew(sensorGetter(def.kind), device, plan.cfg, false, mServices.sources);
    }
    server.addServerMediaSession(sub);
    // Recorded so that closeSlots can later delete the session by its stream name.
    mSlots[rowOf(def).serverSlot].urls.push_back(server.rtspURL(plan.cfg.url()));
    if (def.kind == StreamKind::LeftIr && plan.cfg.getCodec() == "rle" &&
        plan.cfg.getFormat() == "y8") {
        Log::outf("url=%s\n", plan.cfg.url().c_str());
    }
}

std::vector<std::string> ZVserver::urls(int slot) const {
    std::lock_guard<std::mutex> lock(mMutex);
    // An out-of-range slot yields an empty list; the copy is made under mMutex.
    return slot >= 0 && slot < static_cast<int>(mSlots.size()) ? mSlots[slot].urls : std::vector<std::string>{};
}

void ZVserver::Exit(int sig) {
    std::lock_guard<std::recursive_mutex> lifecycle(mLifecycleMutex);
    Log::outf("[%d] Exit enter ! sig = %d\n", 340, sig);
    // Threads are joined before closeSlots, so no set-up runs while servers are deleted.
    stopSlotThreads();
    closeSlots();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Queued set-ups whose loop quit first never decrement the count, so it is cleared here.
        mPendingSetUps = 0;  // set-ups that never ran went with their loops
    }
    Log::out("server stop !\n");
    Log::outf("[%d] Exit success!\n", 348);
}

// Runs under mLifecycleMutex.
void ZVserver::stopSlotThreads() {
    // Stored before the quits are posted, so a thread that has not reached its check skips its
    // loop.
    mQuit.store(1);
    for (Slot& slot : mSlots) {
        if (slot.env && slot.scheduler) {
            postQuit(slot.env.get(), slot.scheduler.get());
        }
    }
    for (Slot& slot : mSlots) {
        // Skips the caller's own thread, since a thread cannot join itself.
        if (slot.thread.joinable() && slot.thread.get_id() != std::this_thread::get_id()) {
            slot.thread.join();
        }
    }
}

// Runs under mLifecycleMutex, after the slot threads ended.
void ZVserver::closeSlots() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Slot& slot : mSlots) {
        if (!slot.server) {
            continue;
        }
        Log::outf("[%d] urlStringVec:%d \n", 374, static_cast<int>(slot.urls.size()));
        for (const std::string& url : slot.urls) {
            // rtsp://address:port/<stream name>
            size_t slash = url.find('/', url.find("://") + 3);
            slot.server->deleteServerMediaSession(slash == std::string::npos ? url : url.substr(slash + 1));
        }
        Log::outf("[%d] close mServer \n", 380);
        // Each slot's server is released before any context or loop.
        slot.server.reset();
    }
    // Contexts and loops go last. An unrun quit source may still hold a loop reference until its
    // context is freed.
    for (Slot& slot : mSlots) {
        if (slot.env) {
            Log::outf("[%d] clear env \n", 385);
            slot.env.reset();
        }
    }
    for (Slot& slot : mSlots) {
        if (slot.scheduler) {
            Log::outf("[%d] delete task \n", 391);
            slot.scheduler.reset();
        }
        slot.urls.clear();
    }
}
