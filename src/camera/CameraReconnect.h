// Camera reconnect handling, run from the supervision loop: rebuilds or stops the stream servers.
#pragma once

#include <functional>

#include "ZVNetDiscover.h"

// Handles a pending camera reconnection or disconnection recorded by the camera device manager.
// Runs on the main thread; blocks while a firmware upload is in progress and for 6 s after a
// disconnection. The record is accepted and not used. Always 0.
int zvc_camera_reconnect_handle(ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks);

// Runs after the stream servers were rebuilt on a newly connected camera (on the main thread),
// so that other users of the camera can move to the new device. Set once at start-up.
void setCameraReplacedHook(std::function<void()> hook);
