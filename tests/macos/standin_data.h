// Foundation data for the stand-in tests, passed on as the CFDataRef it bridges to.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <vector>

// A new NSData holding a copy of bytes, owned by the caller (one reference).
CFDataRef CreateBridgedData(const std::vector<uint8_t>& bytes);
// Drops the caller's reference.
void ReleaseBridgedData(CFDataRef data);
// Foundation's reference count of the data.
unsigned long BridgedDataReferences(CFDataRef data);
