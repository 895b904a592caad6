// Process-wide aging-test flag.
#include "camera/ZVContext.h"

#include "common/InstanceSlot.h"
#include "common/Log.h"

ZVContext& ZVContext::getInstance() { return InstanceSlot<ZVContext>::get(); }

// Construction and destruction are logged, so the instance's lifetime shows in the log.
ZVContext::ZVContext() { Log::line("ZVContext"); }

ZVContext::~ZVContext() { Log::line("~ZVContext"); }
