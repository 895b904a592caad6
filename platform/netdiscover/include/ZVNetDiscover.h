// The network discovery library's five functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Query record handed to the callbacks (64-bit layout).
typedef struct ZVC_NETDISCOVER_QUERY_S_ {
    int type;      // 5 for a command query
    int command;   // 300 serial number, 301 firmware version, 302 device kind
    char* buffer;  // where the answer text is written
    int length;    // in: usable length (command 300); out: answer length without terminator
} ZVC_NETDISCOVER_QUERY_S;

typedef int (*ZVC_DISCOVER_CALLBACK_FN)(void* context, ZVC_NETDISCOVER_QUERY_S* query);

typedef struct ZVC_EVENET_DISCOVER_CALLBACK_S_ {
    void* first;
    ZVC_DISCOVER_CALLBACK_FN eventCallback;
    ZVC_DISCOVER_CALLBACK_FN commandCallback;
} ZVC_EVENET_DISCOVER_CALLBACK_S_;

// Writes the library's version text (at most len bytes, terminated when it fits).
int ZV_NetDiscoverVersion(char* version, int len);
// Starts answering probes on the named interface; negative on failure.
int ZV_NetDiscoverStart(const char* interfaceName, ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks);
int ZV_NetDiscoverStop(void);
// 1 pauses the box until a client probes again.
int ZV_NetDiscoverSetPauseStatus(int paused);
// 1 while paused.
int ZV_NetDiscoverGetPauseStatus(void);

#ifdef __cplusplus
}
#endif
