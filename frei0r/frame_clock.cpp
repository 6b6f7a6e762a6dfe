/*
 * Turns the time a tool hands in into a frame number, with the unit judged by the library that
 * made the call and the last frame remembered for times that cannot be used.
 */
#include "frame_clock.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

namespace pw_frei0r {

TimeUnit UnitOfCaller(const void* returnAddress) {
    Dl_info info{};
    if (returnAddress == nullptr || dladdr(returnAddress, &info) == 0 || info.dli_fname == nullptr)
        return TimeUnit::kSeconds;
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* base = slash ? slash + 1 : info.dli_fname;
    // Comparing only the first 11 characters lets any suffix of the library's file name match.
    return std::strncmp(base, "libavfilter", 11) == 0 ? TimeUnit::kMilliseconds : TimeUnit::kSeconds;
}

long long FrameClock::FrameFor(double time, TimeUnit unit, const refhost::TimeModel& model, bool& counted) {
    const double seconds = unit == TimeUnit::kMilliseconds ? time / 1000.0 : time;
    const double frames = seconds * refhost::FrameRate(model);
    A_long hostTime = 0;
    // Anything past 2^53 is far outside the host's time; the bound keeps llround defined.
    if (std::isfinite(frames) && std::fabs(frames) < 9.0e15) {
        // At rate 25, 480 milliseconds are 0.48 seconds and give frame 12.
        const long long frame = std::llround(frames);
        if (refhost::TimeOfFrame(model, frame, hostTime)) {
            counted = false;
            haveLast_ = true;
            last_ = frame;
            return frame;
        }
    }
    counted = true;
    long long frame = haveLast_ ? last_ + 1 : 0;
    // When counting on also leaves the host's time range, numbering restarts at 0.
    if (!refhost::TimeOfFrame(model, frame, hostTime)) frame = 0;
    haveLast_ = true;
    last_ = frame;
    return frame;
}

}  // namespace pw_frei0r
