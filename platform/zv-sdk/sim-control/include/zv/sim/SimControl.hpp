// Controls of the simulated camera for the simulator CLI and tests (sim builds only).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "zv/ZvTypes.h"

namespace zv::sim {

// Camera models: "default" (pid 0x0C00, all sensors), "vondel" (pid 0x06DA), "nocolor",
// "fwdefault" (current depth mode "Firmware Default"), "boot" (BootDevice, pid 1704), "none".
// The first use reads ZV_SIM_CAMERA; setModel replaces the attached camera without callbacks
// (and forgets flashed firmware); an unknown name throws zv::Error (invalid value).
void setModel(const std::string& model);
std::vector<std::string> modelNames();

// Hot-plug: each reaches every context's device-changed callback on an SDK thread.
void unplug();
void plug();          // the configured model (or "default" after a boot-mode model was flashed)
void plugBootMode();  // a camera in boot mode (pid 1704)
bool attached();

// Faults: the named operation (an SDK method name such as "start", "getIntProperty",
// "deviceUpgrade", "queryDeviceList") throws zv::Error of this type until cleared.
void injectFault(const std::string& operation, ZVExceptionType type);
void clearFaults();
// Started sensors stop delivering frames while true.
void setFramesStopped(bool stopped);

// Duration of deviceUpgrade (default 2 s); it also scales the restart that follows: a finished upgrade
// restarts the camera by itself after duration/10 unless reboot() comes first, and a restarting camera
// (upgrade or reboot) is absent for duration/4 before it enumerates again. Tests set e.g. 200 ms.
void setUpgradeDuration(std::chrono::milliseconds duration);

// Writes valid camera recovery images (with their 100-byte trailer) into dir.
bool writeRecoveryImages(const std::string& dir);

// Current value of an integer property as the camera holds it (for tests); 197/198 give the light types.
// Throws zv::Error when no camera is attached or the id is not an integer property.
int32_t intProperty(ZVPropertyID id);

}  // namespace zv::sim
