// Process-wide aging-test flag.
#include "camera/ZVContext.h"

#include <cstdio>

ZVContext& ZVContext::getInstance() {
    static ZVContext instance;
    return instance;
}

ZVContext::ZVContext() { puts("ZVContext"); }

ZVContext::~ZVContext() { puts("~ZVContext"); }
