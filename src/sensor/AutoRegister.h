// Base of every concrete sensor: registers the class in SensorFactory before main runs.
#pragma once

#include <cstdlib>
#include <memory>

#include "common/Log.h"
#include "sensor/AbstractSensor.h"
#include "sensor/SensorFactory.h"

template <typename T>
class AutoRegister : public AbstractSensor, public std::enable_shared_from_this<AutoRegister<T>> {
public:
    struct register_exec {
        register_exec() {
            const bool added = SensorFactory::getInstance().registerCreator(
                T::sensorType(), [](std::shared_ptr<zv::Device> device) -> std::shared_ptr<AbstractSensor> {
                    return std::make_shared<T>(std::move(device));
                });
            // Two classes for one sensor type is a build error; stop even in release builds.
            if (!added) {
                Log::errf("Assertion `false' failed in register_exec: sensor type %d registered twice\n",
                          static_cast<int>(T::sensorType()));
                std::abort();
            }
        }
    };

    AutoRegister() {
        // Naming the static instance makes every compiled-in sensor class register itself.
        (void)&registration;
    }

protected:
    // The SDK frame function: forwards to onFrame while the sensor lives. It holds the sensor
    // weakly, so a sensor dropped without stopStream is never called after its destruction.
    // Sensors live in shared pointers (the factory makes them so).
    zv::FrameCallback frameCallback() {
        std::weak_ptr<AutoRegister<T>> self = this->weak_from_this();
        return [self](std::shared_ptr<zv::Frame> frame) {
            if (auto sensor = self.lock()) {
                sensor->onFrame(std::move(frame));
            }
        };
    }

private:
    static register_exec registration;
};

template <typename T>
typename AutoRegister<T>::register_exec AutoRegister<T>::registration;
