// Live source element (a GstPushSrc subclass) driving one LiveFrameDriver.
#include "rtsp/ZVLiveSrc.h"

#include <gst/base/gstpushsrc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct LiveSrcState {
    LiveFrameDriverFactory factory;
    GstCaps* caps = nullptr;
    std::unique_ptr<LiveFrameDriver> driver;  // exists between start and stop
    std::atomic<bool> flushing{false};
    // Maps camera time to running time: the first frame anchors both clocks.
    bool anchored = false;
    GstClockTime anchorRunning = 0;
    uint64_t anchorCameraUs = 0;
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    unsigned firstFrameWaitMs = ZVLiveSrc::kFirstFrameWaitMs;
    bool delivered = false;  // a frame went out since start
    gint64 startedUs = 0;    // monotonic time of start
    // Frames handed downstream whose bytes are not yet all written to the client's socket; shared
    // with the memories, which may outlive the element.
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);
    int maxInFlight = ZVLiveSrc::kMaxFramesInFlight;
    bool dropping = false;    // frames are being dropped: resume only with one that stands alone
    uint64_t dropped = 0;     // frames dropped since start
};

// Counts one frame in flight for as long as any of its memories lives.
class FrameTicket {
public:
    explicit FrameTicket(std::shared_ptr<std::atomic<int>> inFlight) : mInFlight(std::move(inFlight)) { ++*mInFlight; }
    ~FrameTicket() { --*mInFlight; }
    FrameTicket(const FrameTicket&) = delete;
    FrameTicket& operator=(const FrameTicket&) = delete;

private:
    std::shared_ptr<std::atomic<int>> mInFlight;
};

// What one memory keeps alive: the block's bytes (its own or its owner's) and the frame's ticket.
struct MemoryHolder {
    FrameDelivery::Block block;
    std::shared_ptr<FrameTicket> ticket;
};

struct ZvLiveSrc {
    GstPushSrc parent;
    LiveSrcState* state;
};

struct ZvLiveSrcClass {
    GstPushSrcClass parent_class;
};

GType zv_live_src_get_type();
G_DEFINE_TYPE(ZvLiveSrc, zv_live_src, GST_TYPE_PUSH_SRC)

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

LiveSrcState& stateOf(gpointer object) { return *reinterpret_cast<ZvLiveSrc*>(object)->state; }

GstClockTime runningTimeNow(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (clock == nullptr) {
        return GST_CLOCK_TIME_NONE;
    }
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(element);
    return now > base ? now - base : 0;
}

// How far a frame's time may run ahead of the pipeline's running time before the two clocks are
// anchored anew. The running time stands still while the media is paused and the camera's does not:
// without this, every frame after a PAUSE and PLAY would wait in the sink for as long as the pause.
constexpr GstClockTime kMaxAheadOfRunningTime = 100 * GST_MSECOND;

// Running time of a frame taken at camera time cameraUs; re-anchors when the camera clock jumps back
// or runs ahead of the running time.
GstClockTime ptsFor(GstElement* element, LiveSrcState& s, uint64_t cameraUs) {
    GstClockTime now = runningTimeNow(element);
    if (!GST_CLOCK_TIME_IS_VALID(now)) {
        return GST_CLOCK_TIME_NONE;
    }
    const bool ahead =
        s.anchored && cameraUs >= s.anchorCameraUs &&
        s.anchorRunning + (cameraUs - s.anchorCameraUs) * GST_USECOND > now + kMaxAheadOfRunningTime;
    if (!s.anchored || cameraUs < s.anchorCameraUs || ahead) {
        s.anchored = true;
        s.anchorRunning = now;
        s.anchorCameraUs = cameraUs;
    }
    GstClockTime pts = s.anchorRunning + (cameraUs - s.anchorCameraUs) * GST_USECOND;
    if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && pts < s.lastPts) {
        pts = s.lastPts;  // parts of one frame share the time; never go backwards
    }
    s.lastPts = pts;
    return pts;
}

std::atomic<uint64_t> sFrames{0};
std::atomic<uint64_t> sCopiedBytes{0};
std::atomic<uint64_t> sReferencedBytes{0};

void releaseHolder(gpointer holder) { delete static_cast<MemoryHolder*>(holder); }

// One memory per block, each holding the frame's ticket: the parser's own small bytes travel in
// the holder, views are wrapped in place and keep their owner (camera frame, encoder block) alive
// until sent. A view without an owner is copied.
GstBuffer* toBuffer(const FrameDelivery& delivery, const std::shared_ptr<FrameTicket>& ticket) {
    GstBuffer* buffer = gst_buffer_new();
    for (const FrameDelivery::Block& block : delivery.blocks()) {
        auto* holder = new MemoryHolder{block, ticket};
        const bool copied = block.view == nullptr || !block.owner;
        if (copied && block.view != nullptr) {
            auto copy = std::make_shared<std::vector<uint8_t>>(block.view, block.view + block.size);
            holder->block.view = copy->data();
            holder->block.owner = copy;
        }
        (copied ? sCopiedBytes : sReferencedBytes) += block.size;
        const uint8_t* bytes = holder->block.bytes();
        gst_buffer_append_memory(buffer, gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(bytes),
                                                                block.size, 0, block.size, holder, releaseHolder));
    }
    ++sFrames;
    return buffer;
}

// Whether a delivered frame goes downstream: not while the client still has maxInFlight frames to
// take (a late frame is worth less than none), and after a drop only from one that stands alone.
bool admit(GstPushSrc* src, LiveSrcState& s) {
    const bool full = s.inFlight->load() >= s.maxInFlight;
    if (!full && (!s.dropping || s.driver->lastStandsAlone())) {
        s.dropping = false;
        return true;
    }
    s.dropping = true;
    if (s.dropped++ % 100 == 0) {
        printf("[ZVLiveSrc] %s: client behind, frame dropped (%llu so far)\n", GST_ELEMENT_NAME(src),
               static_cast<unsigned long long>(s.dropped));
    }
    return false;
}

GstFlowReturn create(GstPushSrc* src, GstBuffer** out) {
    LiveSrcState& s = stateOf(src);
    while (!s.flushing.load()) {
        FrameDelivery delivery;
        uint64_t cameraUs = 0;
        const unsigned size = s.driver ? s.driver->deliver(delivery, ZVLiveSrc::kMaxDeliverySize, cameraUs) : 0;
        if (size == 0 || delivery.empty()) {
            if (!s.delivered && g_get_monotonic_time() - s.startedUs > gint64{s.firstFrameWaitMs} * 1000) {
                GST_ELEMENT_ERROR(src, RESOURCE, READ, ("no frame from the camera"),
                                  ("none within %u ms of starting", s.firstFrameWaitMs));
                printf("[ZVLiveSrc] no frame within %u ms, the stream is refused\n", s.firstFrameWaitMs);
                return GST_FLOW_ERROR;
            }
            g_usleep(1000);  // an empty delivery: ask again a millisecond later
            continue;
        }
        s.delivered = true;
        if (!admit(src, s)) {
            continue;
        }
        GstBuffer* buffer = toBuffer(delivery, std::make_shared<FrameTicket>(s.inFlight));
        GST_BUFFER_PTS(buffer) = ptsFor(GST_ELEMENT(src), s, cameraUs);
        *out = buffer;
        return GST_FLOW_OK;
    }
    return GST_FLOW_FLUSHING;
}

gboolean start(GstBaseSrc* src) {
    LiveSrcState& s = stateOf(src);
    s.anchored = false;
    s.lastPts = GST_CLOCK_TIME_NONE;
    s.delivered = false;
    s.startedUs = g_get_monotonic_time();
    s.dropping = false;
    s.dropped = 0;
    s.driver = s.factory ? s.factory() : nullptr;
    if (!s.driver || !s.driver->ready()) {
        // Failing here fails the media's preparation, so its request is answered at once.
        s.driver.reset();
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("the camera stream cannot start"), (nullptr));
        return FALSE;
    }
    return TRUE;
}

gboolean stop(GstBaseSrc* src) {
    stateOf(src).driver.reset();
    return TRUE;
}

gboolean unlock(GstBaseSrc* src) {
    stateOf(src).flushing.store(true);
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* src) {
    stateOf(src).flushing.store(false);
    return TRUE;
}

gboolean negotiate(GstBaseSrc* src) { return gst_base_src_set_caps(src, stateOf(src).caps); }

void finalize(GObject* object) {
    LiveSrcState* s = reinterpret_cast<ZvLiveSrc*>(object)->state;
    if (s->caps) {
        gst_caps_unref(s->caps);
    }
    delete s;
    G_OBJECT_CLASS(zv_live_src_parent_class)->finalize(object);
}

void zv_live_src_class_init(ZvLiveSrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "ZV live source", "Source/Video",
                                          "Delivers camera frames through a frame driver", "camera server");
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    baseClass->start = start;
    baseClass->stop = stop;
    baseClass->unlock = unlock;
    baseClass->unlock_stop = unlockStop;
    baseClass->negotiate = negotiate;
    GST_PUSH_SRC_CLASS(klass)->create = create;
}

void zv_live_src_init(ZvLiveSrc* self) {
    self->state = new LiveSrcState();
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

}  // namespace

ZVLiveSrc::DeliveryStats ZVLiveSrc::deliveryStats() {
    return {sFrames.load(), sCopiedBytes.load(), sReferencedBytes.load()};
}

GstElement* ZVLiveSrc::create(LiveFrameDriverFactory factory, const char* caps, unsigned firstFrameWaitMs,
                              int maxFramesInFlight) {
    auto* self = static_cast<ZvLiveSrc*>(g_object_new(zv_live_src_get_type(), nullptr));
    self->state->maxInFlight = maxFramesInFlight;
    self->state->factory = std::move(factory);
    self->state->firstFrameWaitMs = firstFrameWaitMs;
    self->state->caps = gst_caps_from_string(caps);
    return GST_ELEMENT(self);
}
