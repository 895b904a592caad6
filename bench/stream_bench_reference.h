// The benchmark's reference: a plain gst-rtsp-server whose appsrc pipelines push recorded frames at
// the camera's rate. Runs in its own process (stream_bench --reference-server DIR PORT).
#pragma once

#include <gst/app/gstappsrc.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class StreamBenchReference {
public:
    struct Stream {
        std::string path;  // mount point, e.g. "/depth/640_400_30_y16"
        bool h264 = false;
        int fps = 30;
        std::vector<std::vector<uint8_t>> frames;
    };

    // Writes the streams where runFromDirectory reads them; false on an I/O error.
    static bool save(const std::string& dir, const std::vector<Stream>& streams);
    // The child process's body: serves the saved streams on port until SIGINT or SIGTERM; exit status.
    static int runFromDirectory(const std::string& dir, int port);

private:
    struct Pusher {
        GstAppSrc* src;  // owned reference
        size_t stream;
        size_t next = 0;
        int64_t dueUs;
    };

    explicit StreamBenchReference(std::vector<Stream> streams);
    ~StreamBenchReference();
    int run(int port);
    void mount(GstRTSPMountPoints* mounts, size_t index);
    void configure(GstRTSPMedia* media, size_t index);
    void remove(GstRTSPMedia* media);
    gboolean tick();

    std::vector<Stream> mStreams;
    std::mutex mMutex;  // media signals may come from the media's own threads
    std::vector<std::pair<GstRTSPMedia*, Pusher>> mPushers;
};
