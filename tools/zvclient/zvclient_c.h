/* The client library's C interface, for apps in C and for bindings (C#, Java, Python): opaque
 * handles, integer error codes, buffers the caller owns. No C++ exception crosses it. */
#ifndef ZVCLIENT_C_H
#define ZVCLIENT_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every function returns one of these (0 or a negative number) unless it says otherwise. */
enum zvc_error {
    ZVC_OK = 0,
    ZVC_ERR_ARGUMENT = -1,   /* a null handle or pointer, or a value out of range */
    ZVC_ERR_CONNECT = -2,    /* the address did not accept the connection */
    ZVC_ERR_SILENT = -3,     /* the box did not answer in time (still silent after probing) */
    ZVC_ERR_CLOSED = -4,     /* the box closed the connection */
    ZVC_ERR_REFUSED = -5,    /* the box answered with a failure status; see zvc_last_status */
    ZVC_ERR_BUFFER = -6,     /* the caller's buffer is too small; the needed size is returned */
    ZVC_ERR_NOT_FOUND = -7,  /* no box answered, or no such property name */
    ZVC_ERR_FORMAT = -8,     /* the box's data is not of the expected form */
    ZVC_ERR_CANCELLED = -9,  /* the caller's callback asked to stop */
    ZVC_ERR_UNSUPPORTED = -10, /* this build of the library cannot do it */
    ZVC_ERR_INTERNAL = -11,  /* out of memory or another failure inside the library */
    ZVC_ERR_STREAM = -12     /* the stream failed or a frame did not decode; zvc_stream_error says why */
};

/* A short English text for an error code; never NULL, owned by the library. */
const char* zvc_error_text(int error);

/* ---- Discovery ---- */

typedef struct zvc_box_identity {
    char address[16];  /* dotted IPv4 */
    char serial[65];
    char firmware[65];
    char kind[65];
} zvc_box_identity;

/* Sends one discovery probe to address (NULL: 255.255.255.255) on port (0: ZV_DISCOVER_PORT or
 * 18090) and fills up to capacity identities with the answers that come within timeout_ms.
 * *found gets the number of answers (which may exceed capacity). ZVC_ERR_NOT_FOUND when none came,
 * ZVC_ERR_CONNECT when the probe could not be sent. */
int zvc_discover(const char* address, uint16_t port, int timeout_ms, zvc_box_identity* boxes, size_t capacity,
                 size_t* found);

/* ---- The control channel ---- */

typedef struct zvc_box zvc_box;

/* Connects to the box's control channel at a dotted IPv4 address (port 0: 8090) and makes sure it
 * answers, probing a paused box. *out is NULL on failure. */
int zvc_connect(const char* address, uint16_t port, int timeout_ms, zvc_box** out);
/* Closes the connection and frees the handle; NULL is allowed. */
void zvc_close(zvc_box* box);
/* The status word of the box's last answer (0 success, 0xFFFF refused). */
uint16_t zvc_last_status(const zvc_box* box);
/* One line on what the box did with the last failed request. Copies at most capacity bytes
 * (NUL included); the whole length without NUL is returned. */
size_t zvc_last_problem(const zvc_box* box, char* text, size_t capacity);

int zvc_heartbeat(zvc_box* box);
/* The pause probe: sends a discovery probe and waits for the box to answer a heartbeat again. */
int zvc_resume(zvc_box* box);

/* A property id from its catalogue name ("depth_work_mode") or a number ("1043"). */
int zvc_property_id(const char* name, uint32_t* id);

int zvc_get_bool(zvc_box* box, uint32_t id, int* value);
int zvc_set_bool(zvc_box* box, uint32_t id, int value);
int zvc_get_int(zvc_box* box, uint32_t id, int32_t* value);
int zvc_set_int(zvc_box* box, uint32_t id, int32_t value);
/* Copies the record into buffer; *size gets its length (also on ZVC_ERR_BUFFER). */
int zvc_get_struct(zvc_box* box, uint32_t id, uint8_t* buffer, size_t capacity, size_t* size);
int zvc_set_struct(zvc_box* box, uint32_t id, const uint8_t* record, size_t size);
/* A camera command (an opcode the box passes to the camera): the camera's answer after the
 * 10-byte header and status goes into reply, *size its length. */
int zvc_command(zvc_box* box, uint16_t opcode, uint32_t id, const uint8_t* value, size_t value_size, uint8_t* reply,
                size_t capacity, size_t* size);
/* The device-information document (JSON), NUL-terminated; *size its length without NUL. */
int zvc_device_info(zvc_box* box, char* json, size_t capacity, size_t* size);

/* Called after each upload packet; return non-zero to cancel (the connection is closed then). */
typedef int (*zvc_progress_fn)(size_t sent, size_t total, void* user);
/* Uploads a firmware image. ZVC_OK when the box took it all; ZVC_ERR_REFUSED with the refusing
 * status in zvc_last_status. */
int zvc_upload(zvc_box* box, const uint8_t* image, size_t size, zvc_progress_fn progress, void* user);
/* The upgrade status record (property 1006): status and percentage. */
int zvc_upgrade_status(zvc_box* box, int16_t* status, int16_t* percentage);

/* ---- The high-frequency stream ---- */

typedef struct zvc_highfreq zvc_highfreq;

enum zvc_record_kind { ZVC_RECORD_IMU = 1, ZVC_RECORD_KEY = 2, ZVC_RECORD_BATTERY = 3 };

typedef struct zvc_record {
    int kind; /* zvc_record_kind */
    /* IMU */
    uint32_t sequence;
    uint64_t time_us;
    float accel[3];
    float gyro[3];
    float temperature;
    /* key */
    uint16_t key_id;
    uint16_t key_code;
    /* battery */
    uint32_t percent;
    uint32_t millivolts;
} zvc_record;

/* Connects to the high-frequency port (0: 8900). */
int zvc_highfreq_connect(const char* address, uint16_t port, zvc_highfreq** out);
void zvc_highfreq_close(zvc_highfreq* stream);
/* Waits up to wait_ms for the next record: 1 one read, 0 none yet, or an error (ZVC_ERR_CLOSED,
 * ZVC_ERR_FORMAT when the stream is out of step). */
int zvc_highfreq_next(zvc_highfreq* stream, zvc_record* record, int wait_ms);

/* ---- Stream frames over RTSP ---- */

typedef struct zvc_stream zvc_stream;

enum zvc_payload {
    ZVC_PAYLOAD_AUTO = 0, /* from the stream name */
    ZVC_PAYLOAD_RAW = 1,  /* pixels as sent */
    ZVC_PAYLOAD_RLE = 2,  /* mid-value RLE, decoded to 8-bit grey */
    ZVC_PAYLOAD_JPEG = 3, /* grey JPEG, decoded to 8-bit grey */
    ZVC_PAYLOAD_H264 = 4, /* access units, Annex B */
    ZVC_PAYLOAD_LDC = 5   /* losslessly coded depth, decoded to Y16 */
};

typedef struct zvc_frame_info {
    uint64_t frame_number;
    uint64_t time_stamp; /* milliseconds */
    uint32_t width;
    uint32_t height;
    int has_extension;
    uint32_t extension_payload_size;
    int32_t light_type;
    size_t size; /* bytes of pixels (or of the access unit) */
} zvc_frame_info;

/* Receives the stream named stream_name ("depth/640_400_30_y16") from the box at address; port
 * 0: the kind's default port. ZVC_ERR_UNSUPPORTED in builds without GStreamer. */
int zvc_stream_open(const char* address, uint16_t port, const char* stream_name, zvc_stream** out);
/* The same from a whole rtsp:// URL and a payload; ZVC_PAYLOAD_AUTO reads the URL's path. */
int zvc_stream_open_url(const char* url, int payload, zvc_stream** out);
void zvc_stream_close(zvc_stream* stream);
/* Waits up to wait_ms for the next frame: 1 one copied (info and pixels), 0 none yet, or an
 * error (ZVC_ERR_STREAM: see zvc_stream_error). On ZVC_ERR_BUFFER info->size says the size
 * needed and the frame is kept for the next call. */
int zvc_stream_next(zvc_stream* stream, zvc_frame_info* info, uint8_t* pixels, size_t capacity, int wait_ms);
/* Why the stream failed, as zvc_last_problem copies text. */
size_t zvc_stream_error(const zvc_stream* stream, char* text, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
