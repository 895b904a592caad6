// libFuzzer target: the control request dispatcher on arbitrary requests, with a property handler
// whose answers (result, length, bytes) come from the input too.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/ControlDispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool rawMode = in.ConsumeBool();
    const bool handlerOk = in.ConsumeBool();
    const uint32_t answerLength = in.ConsumeIntegralInRange<uint32_t>(0, 4096);
    const uint8_t fill = in.ConsumeIntegral<uint8_t>();
    const size_t received = in.ConsumeIntegralInRange<size_t>(0, 8192);
    std::vector<uint8_t> request = in.ConsumeBytes<uint8_t>(received);

    control::ControlDispatcher::Hooks hooks;
    hooks.property = [&](ZVPropertyID, ZVPropertyDataType, bool set, void* buffer, uint32_t* length,
                         uint32_t capacity, bool& ok) {
        // Reads every byte it is told it has, writes what fits, and may report a length too large.
        auto* bytes = static_cast<uint8_t*>(buffer);
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < std::min(*length, capacity); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        if (!set) {
            std::memset(bytes, fill, std::min(answerLength, capacity));
            *length = answerLength;
        }
        ok = handlerOk;
    };
    hooks.setLedState = [](LedState) {};
    control::ControlDispatcher dispatcher(hooks);

    // The slot's buffer: as large as the server's, with stale bytes past what was received.
    std::vector<uint8_t> buffer(8192, 0xEE);
    std::copy(request.begin(), request.end(), buffer.begin());
    std::array<uint8_t, 1024> reply{};
    const size_t length = dispatcher.dispatch(0, buffer, request.size(), rawMode, reply);
    if (length > reply.size()) {
        abort();
    }
    if (length != 0 && (length < 10 || reply[0] != 0x52 || reply[1] != 0x42)) {
        abort();
    }
    return 0;
}
