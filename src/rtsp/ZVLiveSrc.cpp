// Live source element (a GstPushSrc subclass) driving one LiveFrameDriver.
#include "rtsp/ZVLiveSrc.h"

#include <fcntl.h>
#include <gst/base/gstpushsrc.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Log.h"

namespace {

// What a frame waits for on a connection that reports what it has written (TCP): its packet list
// written to the socket, and the socket's earlier bytes delivered (a queue in the network in front
// of a weak link holds as much as the socket lets it). Shared with the reporter the connection
// calls, which may outlive the element.
class SendWindow {
public:
    ~SendWindow() { setSocket(-1); }

    // `socket` is the client's connection (duplicated here), or -1.
    void startReporting(int socket) {
        setSocket(socket);
        mUnsent.store(0);
        mLastProgressUs.store(g_get_monotonic_time());
        mReporting.store(true);
    }
    void frameOut() {
        if (mUnsent.fetch_add(1) == 0) {
            mLastProgressUs.store(g_get_monotonic_time());
        }
    }
    // A report may also be for a control packet (RTCP) or a frame sent before reports began: never
    // below zero.
    void messageSent() {
        int unsent = mUnsent.load();
        while (unsent > 0 && !mUnsent.compare_exchange_weak(unsent, unsent - 1)) {
        }
        mLastProgressUs.store(g_get_monotonic_time());
    }
    bool full() const {
        if (!mReporting.load() ||
            g_get_monotonic_time() - mLastProgressUs.load() >= gint64{ZVLiveSrc::kSentReportStallMs} * 1000) {
            return false;
        }
        return mUnsent.load() >= ZVLiveSrc::kMaxUnsentFrames || queuedBytes() > ZVLiveSrc::kMaxQueuedBytes;
    }

private:
    void setSocket(int socket) {
        std::lock_guard<std::mutex> lock(mSocketMutex);
        if (mSocket >= 0) {
            close(mSocket);
        }
        mSocket = socket >= 0 ? fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1;
    }
    // Bytes in the socket not yet acknowledged by the client.
    int queuedBytes() const {
        std::lock_guard<std::mutex> lock(mSocketMutex);
        int queued = 0;
        return mSocket >= 0 && ioctl(mSocket, SIOCOUTQ, &queued) == 0 ? queued : 0;
    }

    std::atomic<bool> mReporting{false};
    std::atomic<int> mUnsent{0};
    std::atomic<gint64> mLastProgressUs{0};
    mutable std::mutex mSocketMutex;
    int mSocket = -1;  // guarded by mSocketMutex; own duplicate of the client's connection
};

struct LiveSrcState {
    LiveFrameDriverFactory factory;
    GstCaps* caps = nullptr;
    std::unique_ptr<LiveFrameDriver> driver;  // exists between start and stop
    std::atomic<bool> flushing{false};
    // Maps camera time to running time: the first frame anchors both clocks.
    bool anchored = false;
    GstClockTime anchorRunning = 0;
    uint64_t anchorCameraUs = 0;
    GstClockTime lead = 0;  // how much earlier than the anchor frames are stamped, fixed per anchor
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    unsigned firstFrameWaitMs = ZVLiveSrc::kFirstFrameWaitMs;
    bool delivered = false;  // a frame went out since start
    gint64 startedUs = 0;    // monotonic time of start
    // Frames handed downstream whose bytes are not yet all written to the client's socket; shared
    // with the memories, which may outlive the element.
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);
    int maxInFlight = ZVLiveSrc::kMaxFramesInFlight;
    std::shared_ptr<SendWindow> window = std::make_shared<SendWindow>();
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

// How far a frame's time may run ahead of the running time before the clocks are anchored anew:
// above the jitter of frame arrival, so RTP times follow the camera clock, and well below a frame
// period.
constexpr GstClockTime kMaxAheadOfRunningTime = 10 * GST_MSECOND;
// Frames are stamped this much earlier than their anchored time (the frame was taken before it
// reached us anyway). A frame that runs ahead within the bound above is then already due at the
// sink, which sends it at once instead of waiting on the clock for the difference: that wait cost
// the streaming thread two more wake-ups per frame. One constant per anchor keeps RTP times
// following the camera clock.
constexpr GstClockTime kStampLead = kMaxAheadOfRunningTime;

// Running time of a frame taken at camera time cameraUs. A frame cannot have been taken after now:
// when its time runs ahead of the running time, the clocks are anchored anew at this frame. That
// happens after a PAUSE (the running time stood still, the camera's did not), when the first
// frame was one that had waited in a queue, and when the camera clock jumps back.
GstClockTime ptsFor(GstElement* element, LiveSrcState& s, uint64_t cameraUs) {
    GstClockTime now = runningTimeNow(element);
    if (!GST_CLOCK_TIME_IS_VALID(now)) {
        return GST_CLOCK_TIME_NONE;
    }
    const bool ahead = s.anchored && cameraUs >= s.anchorCameraUs &&
                       s.anchorRunning + (cameraUs - s.anchorCameraUs) * GST_USECOND > now + kMaxAheadOfRunningTime;
    if (!s.anchored || cameraUs < s.anchorCameraUs || ahead) {
        s.anchored = true;
        s.anchorRunning = now;
        s.anchorCameraUs = cameraUs;
        s.lead = std::min(kStampLead, now);  // running time starts at 0
    }
    GstClockTime pts = s.anchorRunning - s.lead + (cameraUs - s.anchorCameraUs) * GST_USECOND;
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
    const bool full = s.inFlight->load() >= s.maxInFlight || s.window->full();
    if (!full && (!s.dropping || s.driver->lastStandsAlone())) {
        s.dropping = false;
        return true;
    }
    s.dropping = true;
    if (s.dropped++ % 100 == 0) {
        Log::outf("[ZVLiveSrc] %s: client behind, frame dropped (%llu so far)\n", GST_ELEMENT_NAME(src),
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
                Log::outf("[ZVLiveSrc] no frame within %u ms, the stream is refused\n", s.firstFrameWaitMs);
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
        s.window->frameOut();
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

std::function<void()> ZVLiveSrc::sentReporter(GstElement* mediaElement, int socket) {
    std::shared_ptr<SendWindow> window;
    if (GST_IS_BIN(mediaElement)) {
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(mediaElement));
        GValue item = G_VALUE_INIT;
        while (!window && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* element = static_cast<GstElement*>(g_value_get_object(&item));
            if (G_TYPE_CHECK_INSTANCE_TYPE(element, zv_live_src_get_type())) {
                window = stateOf(element).window;
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    } else if (mediaElement != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(mediaElement, zv_live_src_get_type())) {
        window = stateOf(mediaElement).window;
    }
    if (!window) {
        return {};
    }
    window->startReporting(socket);
    return [window] { window->messageSent(); };
}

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
