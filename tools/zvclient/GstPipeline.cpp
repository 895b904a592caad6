// Owns one GStreamer pipeline built from a fixed description: stopped and released on destruction.
#include "zvclient/GstPipeline.h"

#include <gst/app/gstappsink.h>

namespace zvclient {

GstPipeline::GstPipeline(const std::string& description) {
    // Called on every construction with no arguments; gst_init may be called repeatedly.
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    mPipeline = gst_parse_launch(description.c_str(), &error);
    // The parse message is discarded; valid() and error() go by whether a pipeline came back.
    g_clear_error(&error);
    // gst_bin_get_by_name returns a new reference, kept until the destructor so pull needs no
    // lookup.
    if (mPipeline != nullptr) mSink = gst_bin_get_by_name(GST_BIN(mPipeline), "sink");
}

GstPipeline::~GstPipeline() {
    if (mSink != nullptr) gst_object_unref(mSink);
    if (mPipeline != nullptr) {
        // The pipeline is brought to the NULL state before its last reference is dropped.
        gst_element_set_state(mPipeline, GST_STATE_NULL);
        gst_object_unref(mPipeline);
    }
}

void GstPipeline::setString(const char* name, const char* property, const std::string& value) {
    if (GstElement* e = element(name); e != nullptr) g_object_set(e, property, value.c_str(), nullptr);
}

GstElement* GstPipeline::element(const char* name) {
    if (mPipeline == nullptr) return nullptr;
    GstElement* e = gst_bin_get_by_name(GST_BIN(mPipeline), name);
    // The lookup's reference is dropped at once, so the returned pointer is borrowed and stays
    // valid only while the pipeline holds the element.
    if (e != nullptr) gst_object_unref(e);  // the bin keeps its own reference
    return e;
}

bool GstPipeline::play() {
    // Requires the sink too, so a pipeline without an element named "sink" never plays.
    return mPipeline != nullptr && mSink != nullptr &&
           gst_element_set_state(mPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

std::string GstPipeline::error() {
    if (mPipeline == nullptr) return "the pipeline could not be built (GStreamer plugins missing?)";
    GstBus* bus = gst_element_get_bus(mPipeline);
    // text aliases mError, so the first message seen persists across calls.
    std::string& text = mError;
    // gst_bus_pop_filtered does not block; the loop drains every queued error, keeping only the
    // first message and dropping the rest.
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        if (text.empty() && error != nullptr) text = error->message;
        g_clear_error(&error);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text;
}

int64_t GstPipeline::runningTimeNs() {
    if (mPipeline == nullptr) return -1;
    GstClock* clock = gst_element_get_clock(mPipeline);
    if (clock == nullptr) return -1;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(mPipeline);
    // Running time is the clock's time minus the pipeline's base time; a clock behind the base
    // gives -1.
    return now >= base ? static_cast<int64_t>(now - base) : -1;
}

GstSample* GstPipeline::pull(std::chrono::milliseconds wait) {
    if (mSink == nullptr) return nullptr;
    // wait is converted from milliseconds to nanoseconds, e.g. 50 ms becomes 50,000,000 ns.
    return gst_app_sink_try_pull_sample(GST_APP_SINK(mSink), static_cast<GstClockTime>(wait.count()) * GST_MSECOND);
}

}  // namespace zvclient
