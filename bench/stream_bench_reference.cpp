// The benchmark's reference: a plain gst-rtsp-server whose appsrc pipelines push recorded frames at
// the camera's rate, or encode raw grey frames as the server encodes its JPEG and RLE streams.
#include "stream_bench_reference.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "codec/RawFrameDecoder.h"
#include "codec/RawFrameHeader.h"

namespace {

// Level thresholds and dark/middle/bright tolerances a camera starts with until a client sets others.
constexpr int kRleDefaults[5] = {40, 60, 4, 6, 9};

struct ConfigureData {
    StreamBenchReference* self;
    size_t index;
};

// Puts each encoded frame back behind the header it was recorded with. jpegenc turns every input
// buffer into one output buffer in order, so the n-th output belongs to the n-th pushed frame.
struct HeaderProbe {
    const StreamBenchReference::Stream* stream;
    size_t next = 0;
};

size_t headerSize(const std::vector<uint8_t>& frame) {
    const RawFrameHeader h = RawFrameHeader::read(frame.data());
    return RawFrameHeader::kSize + (h.extensionLength == RawFrameHeader::kExtensionSize ? h.extensionLength : 0);
}

GstPadProbeReturn prependHeader(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<HeaderProbe*>(data);
    const std::vector<uint8_t>& frame = probe->stream->frames[probe->next];
    probe->next = (probe->next + 1) % probe->stream->frames.size();
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    const size_t size = headerSize(frame);
    GstMemory* header = gst_allocator_alloc(nullptr, size, nullptr);
    GstMapInfo map;
    if (gst_memory_map(header, &map, GST_MAP_WRITE)) {
        std::memcpy(map.data, frame.data(), size);
        if (size > RawFrameHeader::kSize) {
            RawFrameExtension ext = RawFrameExtension::read(frame.data() + RawFrameHeader::kSize);
            ext.payloadSize = static_cast<uint32_t>(gst_buffer_get_size(buffer));
            ext.write(map.data + RawFrameHeader::kSize);
        }
        gst_memory_unmap(header, &map);
    }
    gst_buffer_prepend_memory(buffer, header);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

}  // namespace

StreamBenchReference::StreamBenchReference(std::vector<Stream> streams) : mStreams(std::move(streams)) {}

StreamBenchReference::~StreamBenchReference() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [media, pusher] : mPushers) {
        release(pusher);
    }
}

void StreamBenchReference::release(Pusher& p) {
    gst_object_unref(p.src);
    if (p.pool != nullptr) {
        gst_buffer_pool_set_active(p.pool, FALSE);
        gst_object_unref(p.pool);
    }
}

bool StreamBenchReference::decodeJpeg(Stream& stream) {
    RawFrameDecoder decoder(RawFrameDecoder::Payload::Jpeg);
    DecodedRawFrame decoded;
    for (auto& frame : stream.frames) {
        if (decoder.decode(frame.data(), frame.size(), decoded) != 0) return false;
        frame.resize(headerSize(frame));
        frame.insert(frame.end(), decoded.pixels.begin(), decoded.pixels.end());
    }
    stream.encodeJpeg = true;
    return !stream.frames.empty();
}

// Layout: an index line per stream (path, h264 flag, fps, JPEG flag, RLE flag, frame count); per stream a
// file of frames, each as size and bytes.
bool StreamBenchReference::save(const std::string& dir, const std::vector<Stream>& streams) {
    std::ofstream index(dir + "/streams");
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream& s = streams[i];
        index << s.path << ' ' << s.h264 << ' ' << s.fps << ' ' << s.encodeJpeg << ' ' << s.encodeRle << ' '
              << s.frames.size() << '\n';
        std::ofstream data(dir + "/stream" + std::to_string(i), std::ios::binary);
        for (const auto& frame : s.frames) {
            const uint64_t size = frame.size();
            data.write(reinterpret_cast<const char*>(&size), sizeof size);
            data.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(size));
        }
        if (!data) return false;
    }
    return static_cast<bool>(index);
}

int StreamBenchReference::runFromDirectory(const std::string& dir, int port) {
    std::vector<Stream> streams;
    std::ifstream index(dir + "/streams");
    Stream s;
    size_t count = 0;
    while (index >> s.path >> s.h264 >> s.fps >> s.encodeJpeg >> s.encodeRle >> count) {
        std::ifstream data(dir + "/stream" + std::to_string(streams.size()), std::ios::binary);
        s.frames.clear();
        for (size_t i = 0; i < count; ++i) {
            uint64_t size = 0;
            data.read(reinterpret_cast<char*>(&size), sizeof size);
            std::vector<uint8_t> frame(size);
            data.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size));
            if (!data) return 2;
            if ((s.encodeJpeg || s.encodeRle) && size < RawFrameHeader::kSize) return 2;
            s.frames.push_back(std::move(frame));
        }
        if (s.frames.empty()) return 2;
        streams.push_back(s);
    }
    if (streams.empty()) return 2;
    gst_init(nullptr, nullptr);
    StreamBenchReference reference(std::move(streams));
    return reference.run(port);
}

int StreamBenchReference::run(int port) {
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    for (size_t i = 0; i < mStreams.size(); ++i) {
        mount(mounts, i);
    }
    g_object_unref(mounts);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const guint attached = gst_rtsp_server_attach(server, nullptr);
    auto quit = [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    int status = 1;
    if (attached != 0) {
        std::printf("reference server on port %d\n", port);
        std::fflush(stdout);
        g_main_loop_run(loop);
        status = 0;
    }
    g_main_loop_unref(loop);
    g_object_unref(server);
    return status;
}

void StreamBenchReference::mount(GstRTSPMountPoints* mounts, size_t index) {
    const Stream& s = mStreams[index];
    std::string launch;
    if (s.h264) {
        launch = "( appsrc name=src is-live=true format=time do-timestamp=true "
                 "caps=video/x-h264,stream-format=byte-stream,alignment=au ! rtph264pay name=pay0 pt=96 )";
    } else if (s.encodeJpeg) {
        // islow is the DCT TurboJPEG uses without its fast-DCT flag, as the server calls it.
        const RawFrameHeader h = RawFrameHeader::read(s.frames.front().data());
        launch = "( appsrc name=src is-live=true format=time do-timestamp=true caps=video/x-raw,format=GRAY8,width=" +
                 std::to_string(h.width) + ",height=" + std::to_string(h.height) + ",framerate=" +
                 std::to_string(s.fps) + "/1 ! jpegenc name=enc quality=98 idct-method=islow "
                 "! rtpgstpay name=pay0 pt=96 mtu=8192 )";
    } else {
        launch = "( appsrc name=src is-live=true format=time do-timestamp=true caps=application/x-zv-frame "
                 "! rtpgstpay name=pay0 pt=96 mtu=8192 )";
    }
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    g_signal_connect_data(
        factory, "media-configure",
        G_CALLBACK(+[](GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
            auto* d = static_cast<ConfigureData*>(data);
            d->self->configure(media, d->index);
        }),
        new ConfigureData{this, index}, [](gpointer data, GClosure*) { delete static_cast<ConfigureData*>(data); },
        GConnectFlags(0));
    gst_rtsp_mount_points_add_factory(mounts, s.path.c_str(), factory);
}

void StreamBenchReference::configure(GstRTSPMedia* media, size_t index) {
    GstElement* element = gst_rtsp_media_get_element(media);
    GstElement* src = gst_bin_get_by_name_recurse_up(GST_BIN(element), "src");
    GstElement* enc = gst_bin_get_by_name_recurse_up(GST_BIN(element), "enc");
    gst_object_unref(element);
    if (enc != nullptr) {
        GstPad* pad = gst_element_get_static_pad(enc, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, prependHeader, new HeaderProbe{&mStreams[index]},
                          [](gpointer probe) { delete static_cast<HeaderProbe*>(probe); });
        gst_object_unref(pad);
        gst_object_unref(enc);
    }
    if (src == nullptr) return;
    g_signal_connect(media, "unprepared", G_CALLBACK(+[](GstRTSPMedia* m, gpointer self) {
                         static_cast<StreamBenchReference*>(self)->remove(m);
                     }),
                     this);
    Pusher pusher{GST_APP_SRC(src), index, 0, g_get_monotonic_time(), nullptr, nullptr};
    if (mStreams[index].encodeRle) startRle(pusher);
    std::lock_guard<std::mutex> lock(mMutex);
    mPushers.emplace_back(media, std::move(pusher));
    if (!mTicking) {
        mTicking = true;
        scheduleTick(g_get_monotonic_time());
    }
}

void StreamBenchReference::remove(GstRTSPMedia* media) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mPushers.begin(); it != mPushers.end(); ++it) {
        if (it->first == media) {
            release(it->second);
            mPushers.erase(it);
            return;
        }
    }
}

// Wakes only when a frame is due, and not at all while no stream plays: its CPU with no client is
// taken off its figures as the server's is, so a timer of its own there would wrongly shrink them.
void StreamBenchReference::scheduleTick(int64_t atUs) {
    const int64_t delayUs = std::max<int64_t>(0, atUs - g_get_monotonic_time());
    g_timeout_add(static_cast<guint>((delayUs + 999) / 1000), [](gpointer self) {
        static_cast<StreamBenchReference*>(self)->tick();
        return gboolean(G_SOURCE_REMOVE);
    }, this);
}

// Pushes every frame that is due, keeping each stream on its own fixed schedule.
void StreamBenchReference::tick() {
    const int64_t now = g_get_monotonic_time();
    int64_t next = INT64_MAX;
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [media, p] : mPushers) {
        const Stream& s = mStreams[p.stream];
        const int64_t period = 1000000 / s.fps;
        if (now >= p.dueUs) {
            p.dueUs = now - p.dueUs > period ? now + period : p.dueUs + period;
            GstBuffer* buffer = nextBuffer(p);
            if (buffer != nullptr) gst_app_src_push_buffer(p.src, buffer);
        }
        next = std::min(next, p.dueUs);
    }
    mTicking = next != INT64_MAX;
    if (mTicking) scheduleTick(next);
}

// The server sends camera bytes from where the camera left them, so the recorded frames are not
// copied either; coded frames go to pooled buffers as the server's encoder output does.
GstBuffer* StreamBenchReference::nextBuffer(Pusher& p) {
    const Stream& s = mStreams[p.stream];
    const auto& frame = s.frames[p.next];
    p.next = (p.next + 1) % s.frames.size();
    if (s.encodeRle) return encodeRle(p, frame);
    const size_t skip = s.encodeJpeg ? headerSize(frame) : 0;
    auto* data = const_cast<uint8_t*>(frame.data());  // read only: the memory is flagged so
    return gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, data, frame.size(), skip, frame.size() - skip,
                                       nullptr, nullptr);
}

// The server's encoder with the thresholds a camera starts with, and a pool of buffers each as large
// as the server's encoder block plus the frame header.
void StreamBenchReference::startRle(Pusher& p) {
    const RawFrameHeader h = RawFrameHeader::read(mStreams[p.stream].frames.front().data());
    p.rle = std::make_shared<MidRleNeonCompression>(static_cast<int>(h.width), static_cast<int>(h.height), 1);
    p.rle->setThreshold(kRleDefaults[0], kRleDefaults[1]);
    p.rle->setDiffThreshold(kRleDefaults[2], kRleDefaults[3], kRleDefaults[4]);
    const size_t size = RawFrameHeader::kSize + RawFrameHeader::kExtensionSize + size_t{h.width} * h.height * 2;
    p.pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(p.pool);
    gst_buffer_pool_config_set_params(config, nullptr, static_cast<guint>(size), 2, 0);
    gst_buffer_pool_set_config(p.pool, config);
    gst_buffer_pool_set_active(p.pool, TRUE);
}

// The frame's recorded header, then its pixels RLE-coded right behind it; nullptr on a failure.
GstBuffer* StreamBenchReference::encodeRle(Pusher& p, const std::vector<uint8_t>& frame) {
    GstBuffer* buffer = nullptr;
    if (gst_buffer_pool_acquire_buffer(p.pool, &buffer, nullptr) != GST_FLOW_OK) return nullptr;
    const size_t header = headerSize(frame);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    std::memcpy(map.data, frame.data(), header);
    int outLen = 0;
    int status = 0;
    p.rle->mcompressBuffer(frame.data() + header, static_cast<int>(frame.size() - header), map.data + header, outLen,
                           status);
    if (header > RawFrameHeader::kSize) {
        RawFrameExtension ext = RawFrameExtension::read(frame.data() + RawFrameHeader::kSize);
        ext.payloadSize = static_cast<uint32_t>(outLen);
        ext.write(map.data + RawFrameHeader::kSize);
    }
    gst_buffer_unmap(buffer, &map);
    if (status != 0 || outLen <= 0) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    gst_buffer_set_size(buffer, static_cast<gssize>(header + static_cast<size_t>(outLen)));
    return buffer;
}
