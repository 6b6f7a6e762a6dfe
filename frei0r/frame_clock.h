// From the time a tool hands the filter to the host's frame number.
#pragma once

#include "time_model.h"

namespace pw_frei0r {

// frei0r promises seconds. libavfilter's frei0r filter hands milliseconds instead (its
// presentation time x 1000), and a time derived from an unset timestamp when it had to
// copy the input frame first.
enum class TimeUnit { kSeconds, kMilliseconds };

// The unit of the code that called the filter, known by the library it lives in.
TimeUnit UnitOfCaller(const void* returnAddress);

// Frame numbers of one instance: round(time x frame rate). A time that gives no frame the
// host can express (not a number, or beyond its 32-bit time) counts on from the frame
// before it, or is frame 0 when it comes first; frames then have to arrive in order.
class FrameClock {
public:
    // counted says that the time was unusable and the frame was counted instead.
    long long FrameFor(double time, TimeUnit unit, const refhost::TimeModel& model, bool& counted);

private:
    bool haveLast_ = false;
    long long last_ = 0;
};

}  // namespace pw_frei0r
