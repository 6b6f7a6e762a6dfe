// ParsePipl on arbitrary bytes: never reads outside them, explains every refusal, and
// reads the same list the same way twice.
#include <string>

#include "fuzz_targets.h"
#include "pipl_reader.h"

namespace pwfuzz {

int FuzzPipl(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes) return 0;
    refhost::PiplInfo info;
    std::string error;
    const bool ok = refhost::ParsePipl(data, size, info, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // Every property has a 16-byte header inside the bytes.
    FUZZ_CHECK(size_t(info.propertyCount) <= size / 16);
    FUZZ_CHECK(info.skippedCount <= info.propertyCount);
    for (const auto& [key, entry] : info.entryPoints) FUZZ_CHECK(entry.size() < size);
    // The entry point is one of the codes read (a code may hold an empty name).
    const std::string entry = info.EntryPoint();
    bool known = info.entryPoints.empty() && entry.empty();
    for (const auto& [key, name] : info.entryPoints) known = known || name == entry;
    FUZZ_CHECK(known);

    refhost::PiplInfo again;
    std::string error2;
    FUZZ_CHECK(refhost::ParsePipl(data, size, again, error2));
    FUZZ_CHECK(again.propertyCount == info.propertyCount && again.name == info.name &&
               again.matchName == info.matchName && again.outFlags == info.outFlags &&
               again.outFlags2 == info.outFlags2 && again.entryPoints == info.entryPoints);
    return 0;
}

}  // namespace pwfuzz

PLEATWISE_FUZZ_ENTRY(pwfuzz::FuzzPipl)
