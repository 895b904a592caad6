// Owning smart pointer for one GObject reference, so no bare reference outlives its owner.
#pragma once

#include <glib-object.h>

#include <utility>

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Adopts a full reference (sinks a floating one).
    explicit GObjectPtr(T* object) : mObject(object) {
        if (mObject && g_object_is_floating(mObject)) {
            g_object_ref_sink(mObject);
        }
    }
    ~GObjectPtr() { reset(); }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            mObject = std::exchange(other.mObject, nullptr);
        }
        return *this;
    }

    // Takes an additional reference on an object someone else owns.
    static GObjectPtr ref(T* object) {
        if (object) {
            g_object_ref(object);
        }
        return GObjectPtr(object);
    }

    T* get() const { return mObject; }
    T* release() { return std::exchange(mObject, nullptr); }
    explicit operator bool() const { return mObject != nullptr; }
    void reset() {
        if (mObject) {
            g_object_unref(std::exchange(mObject, nullptr));
        }
    }

private:
    T* mObject = nullptr;
};
