// The control dispatcher's hooks as the box provides them.
#include "app/ControlServerHooks.h"

#include "camera/CameraDevice.h"
#include "control/InterfaceMac.h"

// Each lambda captures camera or leds by reference and calls it at use time, so the dispatcher
// always sees the current camera state; the property handler is moved in as given.
control::ControlDispatcher::Hooks ControlServerHooks::forBox(CameraDevice& camera, LedSink& leds,
                                                             PropertyHandlerFn property) {
    control::ControlDispatcher::Hooks hooks;
    hooks.property = std::move(property);
    hooks.device = [&camera] { return camera.getDevice(); };
    hooks.cameraReady = [&camera] { return camera.isCameraReady(); };
    hooks.linkStates = [&camera] {
        const CameraDevice::LinkStates states = camera.linkStates();
        // The camera's LinkStates is flattened into a (previous, current) pair for the dispatcher.
        return std::pair<int32_t, int32_t>{states.previous, states.current};
    };
    hooks.setLinkStates = [&camera](int32_t previous, int32_t current) { camera.setLinkStates(previous, current); };
    hooks.setLedState = [&leds](LedState state) { leds.setLedState(state); };
    // The MAC of interface "ra0" is read anew on every call.
    hooks.boxMac = [] { return control::InterfaceMac::read("ra0"); };
    return hooks;
}
