// The process's one instance of a class, owned by the app; getInstance() accessors read it here.
#pragma once

#include <atomic>
#include <cassert>

template <typename T>
class InstanceSlot {
public:
    // Publishes owner as the process instance for the lifetime of this slot.
    explicit InstanceSlot(T& owner) { slot().store(&owner); }
    ~InstanceSlot() { slot().store(nullptr); }
    InstanceSlot(const InstanceSlot&) = delete;
    InstanceSlot& operator=(const InstanceSlot&) = delete;

    // The published instance; only valid while its owner lives.
    static T& get() {
        T* instance = slot().load();
        assert(instance != nullptr && "no process instance published");
        return *instance;
    }
    static bool published() { return slot().load() != nullptr; }

private:
    static std::atomic<T*>& slot() {
        static std::atomic<T*> instance{nullptr};
        return instance;
    }
};
