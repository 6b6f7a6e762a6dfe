#include "standin_data.h"

#include <Foundation/Foundation.h>

CFDataRef CreateBridgedData(const std::vector<uint8_t>& bytes) {
    return (CFDataRef)[[NSData alloc] initWithBytes:bytes.data() length:bytes.size()];
}

void ReleaseBridgedData(CFDataRef data) {
    [(NSData*)data release];
}

unsigned long BridgedDataReferences(CFDataRef data) {
    return static_cast<unsigned long>([(NSData*)data retainCount]);
}
