// Frame parser registry.
#include "encoding/ParserRegistry.h"

#include "common/Log.h"

ParserRegistry& ParserRegistry::instance() {
    // A function-local static is built once, and C++ makes that first initialisation thread-safe.
    static ParserRegistry registry;
    return registry;
}

bool ParserRegistry::add(const std::string& name, ParserCreator creator) {
    std::lock_guard<std::mutex> lock(mMutex);
    // emplace does not overwrite: for a name already present, .second is false and the stored
    // creator stays.
    return mCreators.emplace(name, std::move(creator)).second;
}

std::shared_ptr<FrameParser> ParserRegistry::create(const std::string& name, FrameGetter getter,
                                                    const SensorCfg& cfg, void* source) {
    // The creator is copied out so that it can run after the lock is released.
    ParserCreator creator;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto it = mCreators.find(name);
        if (it != mCreators.end()) creator = it->second;
    }
    if (!creator) {
        Log::outf("can't create %s\n", name.c_str());
        return nullptr;
    }
    // A creator that returns null is passed on as is.
    return creator(std::move(getter), cfg, source);
}

bool ParserRegistry::contains(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCreators.count(name) != 0;
}
