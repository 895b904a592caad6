// Owns one GStreamer pipeline built from a fixed description: stopped and released on destruction.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace zvclient {

class GstPipeline {
public:
    // description must be fixed text: outside input goes in through setProperty, never into it.
    explicit GstPipeline(const std::string& description);
    ~GstPipeline();
    GstPipeline(const GstPipeline&) = delete;
    GstPipeline& operator=(const GstPipeline&) = delete;

    bool valid() const { return mPipeline != nullptr; }
    void setString(const char* element, const char* property, const std::string& value);
    // The named element, borrowed (owned by the pipeline); nullptr when missing.
    GstElement* element(const char* name);
    bool play();
    // The first error message posted on the bus so far (kept once seen), or "".
    std::string error();
    // The pipeline's running time now (the clock of buffer timestamps); -1 before it runs.
    int64_t runningTimeNs();
    // One sample from the appsink called "sink" within wait; nullptr on time-out. Caller unrefs.
    GstSample* pull(std::chrono::milliseconds wait);

private:
    GstElement* mPipeline = nullptr;
    GstElement* mSink = nullptr;  // our own reference
    std::string mError;           // the first error seen on the bus
};

}  // namespace zvclient
