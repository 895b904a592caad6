// The benchmark's reference: a plain gst-rtsp-server whose appsrc pipelines push recorded frames at
// the camera's rate, or encode raw grey frames as the server does (jpegenc for its JPEG stream, the
// server's own RLE encoder for its RLE stream, frame by frame as each is due).
// Runs in its own process (stream_bench --reference-server DIR PORT).
#pragma once

#include <gst/app/gstappsrc.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/MidRleNeonCompression.h"

class StreamBenchReference {
public:
    struct Stream {
        std::string path;  // mount point, e.g. "/depth/640_400_30_y16"
        bool h264 = false;
        int fps = 30;
        // Each frame is then its raw frame header followed by width x height grey pixels, and the
        // reference compresses the pixels itself.
        bool encodeJpeg = false;
        // Frames as with encodeJpeg, and each pushed frame's pixels are RLE-coded when it is due.
        bool encodeRle = false;
        std::vector<std::vector<uint8_t>> frames;
    };

    // Turns recorded grey JPEG frames into header plus decoded pixels and sets encodeJpeg; false
    // when a frame does not decode.
    static bool decodeJpeg(Stream& stream);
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
        std::shared_ptr<MidRleNeonCompression> rle;  // with encodeRle
        GstBufferPool* pool = nullptr;                // owned, with encodeRle: the coded frames' buffers
    };

    explicit StreamBenchReference(std::vector<Stream> streams);
    ~StreamBenchReference();
    int run(int port);
    void mount(GstRTSPMountPoints* mounts, size_t index);
    void configure(GstRTSPMedia* media, size_t index);
    void remove(GstRTSPMedia* media);
    void tick();
    GstBuffer* nextBuffer(Pusher& p);
    void startRle(Pusher& p);
    GstBuffer* encodeRle(Pusher& p, const std::vector<uint8_t>& frame);
    static void release(Pusher& p);
    void scheduleTick(int64_t atUs);

    std::vector<Stream> mStreams;  // constant after construction
    std::mutex mMutex;  // guards mPushers and mTicking: media signals may come from the media's own threads
    std::vector<std::pair<GstRTSPMedia*, Pusher>> mPushers;
    bool mTicking = false;  // a tick is scheduled; none is while no stream plays
};
