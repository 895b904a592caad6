// Process-wide table of frame parser creators, looked up by format name.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "encoding/FrameParser.h"

class ParserRegistry {
public:
    static ParserRegistry& instance();

    // Inserts the creator; an existing name keeps its first creator and false is returned.
    bool add(const std::string& name, ParserCreator creator);
    // A new parser from the creator registered under name, or empty (with a log line) if none.
    std::shared_ptr<FrameParser> create(const std::string& name, FrameGetter getter, const SensorCfg& cfg,
                                        void* source);
    bool contains(const std::string& name) const;

private:
    ParserRegistry() = default;

    mutable std::mutex mMutex;  // guards mCreators; never held while a creator runs
    std::map<std::string, ParserCreator> mCreators;
};
