// The host's time model: a time scale (units per second) and a frame duration in those
// units, so that frame N starts at N x time step.
#pragma once

#include <string>

#include "pf_host.h"

namespace refhost {

struct TimeModel {
    A_u_long timeScale = 25;
    A_long timeStep = 1;
};

// Exact integers for whole rates (scale = rate x 1000, step 1000) and for the NTSC rates
// k x 1000/1001 such as 23.976, 29.97 and 59.94 (scale k x 1000, step 1001); any other rate
// is rounded to a thousandth of a frame per second. False for rates that are not positive
// and finite or outside 0.001 .. 1000.
bool TimeModelForRate(double fps, TimeModel& out, std::string& error);

// "25", "29.97" or a ratio such as "30000/1001".
bool ParseFrameRate(const std::string& text, TimeModel& out, std::string& error);

// Frames per second of the model.
double FrameRate(const TimeModel& model);

// Start time of frame N; false when it does not fit the host's 32-bit time.
bool TimeOfFrame(const TimeModel& model, long long frame, A_long& time);

// The frame a time falls in: floor(time / step); 0 when the step is 0.
long long FrameAtTime(const TimeModel& model, A_long time);

}  // namespace refhost
