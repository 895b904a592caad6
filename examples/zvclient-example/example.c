/* What an app does with the box through the client library's C interface: finds it, reads its
 * device information, grabs one depth frame and reads ten IMU records.
 * usage: zvclient-example [ADDRESS] [DEPTH_STREAM] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zvclient/zvclient_c.h>

/* Returns 1 so each step can hand it straight back as its own failure. */
static int fail(const char* what, int error) {
    fprintf(stderr, "zvclient-example: %s: %s\n", what, zvc_error_text(error));
    return 1;
}

static int discover(const char* address) {
    zvc_box_identity boxes[4];
    size_t found = 0;
    const int rc = zvc_discover(address, 0, 1000, boxes, 4, &found);
    if (rc != ZVC_OK) return fail("discovery", rc);
    /* i < 4 keeps the loop inside the array even if found is larger than it. */
    for (size_t i = 0; i < found && i < 4; ++i) {
        printf("box %s serial=%s firmware=%s kind=%s\n", boxes[i].address, boxes[i].serial, boxes[i].firmware,
               boxes[i].kind);
    }
    return 0;
}

static int deviceInformation(const char* address) {
    zvc_box* box = NULL;
    int rc = zvc_connect(address, 0, 3000, &box);
    if (rc != ZVC_OK) return fail("connect", rc);
    char json[1024];
    size_t size = 0;
    rc = zvc_device_info(box, json, sizeof(json), &size);
    if (rc != ZVC_OK) {
        char problem[256];
        /* The problem text belongs to the box handle, so it is read before zvc_close. */
        zvc_last_problem(box, problem, sizeof(problem));
        fprintf(stderr, "zvclient-example: %s\n", problem);
        zvc_close(box);
        return fail("device information", rc);
    }
    printf("device information (%zu bytes): %s\n", size, json);
    zvc_close(box);
    return 0;
}

static int depthFrame(const char* address, const char* stream) {
    zvc_stream* depth = NULL;
    int rc = zvc_stream_open(address, 0, stream, &depth);
    if (rc != ZVC_OK) return fail("opening the depth stream", rc);
    /* 640 * 400 * 2 = 512000 bytes, one Y16 frame of the default stream's size. */
    size_t capacity = 640 * 400 * 2;
    uint8_t* pixels = malloc(capacity);
    zvc_frame_info info;
    rc = 0;
    /* Up to 20 tries of 500 ms each; the loop ends on any non-zero result, and only 1 counts as a
       frame below. */
    for (int tries = 0; tries < 20 && rc == 0; ++tries) {
        rc = zvc_stream_next(depth, &info, pixels, capacity, 500);
        if (rc == ZVC_ERR_BUFFER) {
            /* The frame waits for a buffer of the size it names. */
            free(pixels);
            /* The buffer is reallocated to the size info names and the same frame is asked for
               once more. */
            capacity = info.size;
            pixels = malloc(capacity);
            rc = zvc_stream_next(depth, &info, pixels, capacity, 500);
        }
    }
    if (rc != 1) {
        char why[256];
        zvc_stream_error(depth, why, sizeof(why));
        fprintf(stderr, "zvclient-example: %s\n", why);
        free(pixels);
        zvc_stream_close(depth);
        /* A negative result is passed on; 20 tries without a frame are reported as ZVC_ERR_SILENT. */
        return fail("receiving a depth frame", rc < 0 ? rc : ZVC_ERR_SILENT);
    }
    /* Y16 depth in millimetres; the middle pixel as an example of reading it. */
    const size_t middle = ((size_t)info.height / 2 * info.width + info.width / 2) * 2;
    /* Little-endian 16-bit value; for 640x400, middle = (200 * 640 + 320) * 2 = 256640. A frame
       too small for that offset prints 0. */
    const unsigned mm = middle + 1 < info.size ? (unsigned)(pixels[middle] | pixels[middle + 1] << 8) : 0;
    printf("depth frame %llu: %ux%u, %zu bytes, time %llu ms, middle %u mm\n", (unsigned long long)info.frame_number,
           info.width, info.height, info.size, (unsigned long long)info.time_stamp, mm);
    free(pixels);
    zvc_stream_close(depth);
    return 0;
}

static int imuRecords(const char* address) {
    zvc_highfreq* stream = NULL;
    int rc = zvc_highfreq_connect(address, 0, &stream);
    if (rc != ZVC_OK) return fail("connecting to the high-frequency stream", rc);
    int imu = 0;
    /* At most 50 waits of 200 ms; timeouts and non-IMU records use up waits too. */
    for (int waits = 0; imu < 10 && waits < 50; ++waits) {
        zvc_record r;
        rc = zvc_highfreq_next(stream, &r, 200);
        if (rc < 0) break;
        if (rc == 1 && r.kind == ZVC_RECORD_IMU) {
            ++imu;
            printf("imu %u: time %llu us, accel %.3f %.3f %.3f, gyro %.3f %.3f %.3f\n", r.sequence,
                   (unsigned long long)r.time_us, r.accel[0], r.accel[1], r.accel[2], r.gyro[0], r.gyro[1], r.gyro[2]);
        }
    }
    zvc_highfreq_close(stream);
    if (imu < 10) return fail("reading ten IMU records", rc < 0 ? rc : ZVC_ERR_SILENT);
    printf("read %d IMU records\n", imu);
    return 0;
}

int main(int argc, char** argv) {
    const char* address = argc > 1 ? argv[1] : "127.0.0.1";
    const char* stream = argc > 2 ? argv[2] : "depth/640_400_30_y16";
    /* The short-circuit || runs each step only when all earlier ones succeeded. */
    if (discover(address) != 0 || deviceInformation(address) != 0 || depthFrame(address, stream) != 0 ||
        imuRecords(address) != 0) {
        return 1;
    }
    return 0;
}
