// Process-wide aging-test flag.
#include "camera/ZVContext.h"

#include <cstdio>

#include "common/InstanceSlot.h"

ZVContext& ZVContext::getInstance() { return InstanceSlot<ZVContext>::get(); }

ZVContext::ZVContext() { puts("ZVContext"); }

ZVContext::~ZVContext() { puts("~ZVContext"); }
