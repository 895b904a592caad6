// Answers the discovery library's identity queries: serial number, firmware version, device kind.
#pragma once

#include <cstddef>

#include "ZVNetDiscover.h"

// The process-wide callback record, filled once; handed to ZV_NetDiscoverStart and the reconnect
// handling.
ZVC_EVENET_DISCOVER_CALLBACK_S_* discoveryCallbacks();

// The 48-byte board firmware-version string, "V0.0.1" at start. Written at most once, when empty.
char* boardFirmwareVersion();
constexpr size_t kBoardFirmwareVersionSize = 48;

// The two callbacks of the record; both return 0.
int discoveryEventCallback(void* context, ZVC_NETDISCOVER_QUERY_S* query);
int discoveryCommandCallback(void* context, ZVC_NETDISCOVER_QUERY_S* query);
