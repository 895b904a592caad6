// The control dispatcher's hooks as the box provides them: the camera manager, the LEDs, the
// property handler and the Wi-Fi interface's address.
#pragma once

#include "common/LedSink.h"
#include "common/PropertyHandlerFn.h"
#include "control/ControlDispatcher.h"

class CameraDevice;

class ControlServerHooks {
public:
    // Hooks that borrow camera and leds; both must outlive the control server.
    static control::ControlDispatcher::Hooks forBox(CameraDevice& camera, LedSink& leds, PropertyHandlerFn property);
};
