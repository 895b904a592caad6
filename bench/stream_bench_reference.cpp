// The benchmark's reference: a plain gst-rtsp-server whose appsrc pipelines push recorded frames at
// the camera's rate.
#include "stream_bench_reference.h"

#include <glib-unix.h>

#include <cstdio>
#include <fstream>

namespace {

constexpr guint kTickMs = 2;

struct ConfigureData {
    StreamBenchReference* self;
    size_t index;
};

}  // namespace

StreamBenchReference::StreamBenchReference(std::vector<Stream> streams) : mStreams(std::move(streams)) {}

StreamBenchReference::~StreamBenchReference() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [media, pusher] : mPushers) {
        gst_object_unref(pusher.src);
    }
}

// Layout per stream file: path line, h264 flag, fps, frame count, then each frame as size and bytes.
bool StreamBenchReference::save(const std::string& dir, const std::vector<Stream>& streams) {
    std::ofstream index(dir + "/streams");
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream& s = streams[i];
        index << s.path << ' ' << s.h264 << ' ' << s.fps << ' ' << s.frames.size() << '\n';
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
    while (index >> s.path >> s.h264 >> s.fps >> count) {
        std::ifstream data(dir + "/stream" + std::to_string(streams.size()), std::ios::binary);
        s.frames.clear();
        for (size_t i = 0; i < count; ++i) {
            uint64_t size = 0;
            data.read(reinterpret_cast<char*>(&size), sizeof size);
            std::vector<uint8_t> frame(size);
            data.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size));
            if (!data) return 2;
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
    g_timeout_add(kTickMs, [](gpointer self) { return static_cast<StreamBenchReference*>(self)->tick(); }, this);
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
    const std::string launch =
        s.h264 ? "( appsrc name=src is-live=true format=time do-timestamp=true "
                 "caps=video/x-h264,stream-format=byte-stream,alignment=au ! rtph264pay name=pay0 pt=96 )"
               : "( appsrc name=src is-live=true format=time do-timestamp=true caps=application/x-zv-frame "
                 "! rtpgstpay name=pay0 pt=96 mtu=8192 )";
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
    gst_object_unref(element);
    if (src == nullptr) return;
    g_signal_connect(media, "unprepared", G_CALLBACK(+[](GstRTSPMedia* m, gpointer self) {
                         static_cast<StreamBenchReference*>(self)->remove(m);
                     }),
                     this);
    std::lock_guard<std::mutex> lock(mMutex);
    mPushers.emplace_back(media, Pusher{GST_APP_SRC(src), index, 0, g_get_monotonic_time()});
}

void StreamBenchReference::remove(GstRTSPMedia* media) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mPushers.begin(); it != mPushers.end(); ++it) {
        if (it->first == media) {
            gst_object_unref(it->second.src);
            mPushers.erase(it);
            return;
        }
    }
}

// Pushes every frame that is due, keeping each stream on its own fixed schedule.
gboolean StreamBenchReference::tick() {
    const int64_t now = g_get_monotonic_time();
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [media, p] : mPushers) {
        const Stream& s = mStreams[p.stream];
        const int64_t period = 1000000 / s.fps;
        if (now < p.dueUs) continue;
        p.dueUs = now - p.dueUs > period ? now + period : p.dueUs + period;
        const auto& frame = s.frames[p.next];
        p.next = (p.next + 1) % s.frames.size();
        gst_app_src_push_buffer(p.src, gst_buffer_new_memdup(frame.data(), frame.size()));
    }
    return G_SOURCE_CONTINUE;
}
