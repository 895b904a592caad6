// Media factory (a GstRTSPMediaFactory subclass) building each client's pipeline from a subsession.
#include "rtsp/ZVMediaFactory.h"

namespace {

// Key under which configure stores each media's reference to the subsession; subsessionOf reads it
// back.
constexpr const char* kSubsessionKey = "zv-subsession";

struct ZvMediaFactory {
    GstRTSPMediaFactory parent;
    // GObject allocates this struct without running C++ constructors, so the shared pointer lives
    // on the heap: made empty in init, filled by create, deleted in finalize.
    std::shared_ptr<MediaSubsession>* subsession;
};

struct ZvMediaFactoryClass {
    GstRTSPMediaFactoryClass parent_class;
};

GType zv_media_factory_get_type();
G_DEFINE_TYPE(ZvMediaFactory, zv_media_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

MediaSubsession* subsessionOfFactory(GstRTSPMediaFactory* factory) {
    return reinterpret_cast<ZvMediaFactory*>(factory)->subsession->get();
}

// Each call builds a new bin holding the subsession's source linked to its payloader. After they
// are added, the bin owns both floating elements, so a failed link is cleaned up by unreffing the
// bin alone, and nullptr is returned.
GstElement* createElement(GstRTSPMediaFactory* factory, const GstRTSPUrl*) {
    MediaSubsession* sub = subsessionOfFactory(factory);
    unsigned estBitrate = 0;
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* source = sub->createNewStreamSource(estBitrate);
    GstElement* sink = sub->createNewRTPSink();
    gst_bin_add_many(GST_BIN(bin), source, sink, nullptr);
    if (!gst_element_link(source, sink)) {
        gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

// Names every stream's control "track1" and remembers the subsession for the SDP.
void configure(GstRTSPMediaFactory* factory, GstRTSPMedia* media) {
    GST_RTSP_MEDIA_FACTORY_CLASS(zv_media_factory_parent_class)->configure(factory, media);
    guint n = gst_rtsp_media_n_streams(media);
    for (guint i = 0; i < n; ++i) {
        gst_rtsp_stream_set_control(gst_rtsp_media_get_stream(media, i), "track1");
    }
    // Each media holds its own reference, so the subsession stays alive as long as any media it
    // built, even after the factory is gone; the destroy function drops that reference together
    // with the media.
    auto* keep = new std::shared_ptr<MediaSubsession>(*reinterpret_cast<ZvMediaFactory*>(factory)->subsession);
    g_object_set_data_full(G_OBJECT(media), kSubsessionKey, keep,
                           [](gpointer p) { delete static_cast<std::shared_ptr<MediaSubsession>*>(p); });
}

void finalize(GObject* object) {
    delete reinterpret_cast<ZvMediaFactory*>(object)->subsession;
    G_OBJECT_CLASS(zv_media_factory_parent_class)->finalize(object);
}

void zv_media_factory_class_init(ZvMediaFactoryClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstRTSPMediaFactoryClass* factoryClass = GST_RTSP_MEDIA_FACTORY_CLASS(klass);
    factoryClass->create_element = createElement;
    factoryClass->configure = configure;
}

void zv_media_factory_init(ZvMediaFactory* self) { self->subsession = new std::shared_ptr<MediaSubsession>(); }

}  // namespace

GstRTSPMediaFactory* ZVMediaFactory::create(std::shared_ptr<MediaSubsession> subsession) {
    auto* self = static_cast<ZvMediaFactory*>(g_object_new(zv_media_factory_get_type(), nullptr));
    *self->subsession = std::move(subsession);
    GstRTSPMediaFactory* factory = GST_RTSP_MEDIA_FACTORY(self);
    // Not shared: each client's request builds its own media and pipeline through createElement.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    return factory;
}

MediaSubsession* ZVMediaFactory::subsessionOf(GstRTSPMedia* media) {
    auto* keep = static_cast<std::shared_ptr<MediaSubsession>*>(g_object_get_data(G_OBJECT(media), kSubsessionKey));
    // A media that has no data under the key was not configured by this factory, so nullptr is
    // returned.
    return keep ? keep->get() : nullptr;
}
