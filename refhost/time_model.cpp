/*
 * Turns a frame rate, given as a number or as text, into an integer scale and step, and converts
 * between frame numbers and times with them. ParseFrameRate sends a plain number through
 * TimeModelForRate but keeps the two numbers of a ratio as written, without reducing them. When
 * either fails, out is left untouched and error holds the reason.
 */
#include "time_model.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace refhost {

namespace {

bool ParseDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    // The whole text must be used up, so "25fps" fails; from_chars also ignores the locale.
    return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

bool TimeModelForRate(double fps, TimeModel& out, std::string& error) {
    if (!std::isfinite(fps) || fps < 0.001 || fps > 1000.0) {
        error = "frame rate must be a number from 0.001 to 1000";
        return false;
    }
    const double whole = std::round(fps);
    if (std::fabs(fps - whole) < 1e-9) {
        out.timeScale = A_u_long(whole) * 1000u;
        out.timeStep = 1000;
        return true;
    }
    // NTSC rates are whole rates slowed by 1000/1001 and written rounded (29.97, 23.976).
    const double ntsc = std::round(fps * 1.001);
    // 29.97 x 1.001 rounds to 30, and 30000/1001 = 29.97003 is within the tolerance, so the result
    // is 30000 over 1001. Without the ntsc >= 1 test, a rate of 0.001 would match ntsc = 0 and get
    // a time scale of 0.
    if (ntsc >= 1.0 && std::fabs(fps - ntsc * 1000.0 / 1001.0) < 0.0015) {
        out.timeScale = A_u_long(ntsc) * 1000u;
        out.timeStep = 1001;
        return true;
    }
    out.timeScale = A_u_long(std::lround(fps * 1000.0));
    out.timeStep = 1000;
    return true;
}

bool ParseFrameRate(const std::string& text, TimeModel& out, std::string& error) {
    const size_t slash = text.find('/');
    double fps = 0.0;
    if (slash == std::string::npos) {
        if (!ParseDouble(text, fps)) {
            error = "frame rate \"" + text + "\" is not a number";
            return false;
        }
        return TimeModelForRate(fps, out, error);
    }
    double num = 0.0;
    double den = 0.0;
    // The upper limits keep num within 32 unsigned bits and den within 32 signed bits for the
    // casts below. NaN fails the floor comparison, infinity the limits.
    if (!ParseDouble(text.substr(0, slash), num) || !ParseDouble(text.substr(slash + 1), den) || den <= 0.0 ||
        num != std::floor(num) || den != std::floor(den) || num > 4.0e9 || den > 2.0e9) {
        error = "frame rate \"" + text + "\" is not a ratio of whole numbers";
        return false;
    }
    if (num / den < 0.001 || num / den > 1000.0) {
        error = "frame rate must be a number from 0.001 to 1000";
        return false;
    }
    out.timeScale = A_u_long(num);
    out.timeStep = A_long(den);
    return true;
}

double FrameRate(const TimeModel& model) {
    return model.timeStep == 0 ? 0.0 : double(model.timeScale) / double(model.timeStep);
}

bool TimeOfFrame(const TimeModel& model, long long frame, A_long& time) {
    if (frame > std::numeric_limits<A_long>::max() || frame < std::numeric_limits<A_long>::min())
        return false;
    const long long t = frame * (long long)model.timeStep;  // both within 32 bits: no 64-bit overflow
    if (t > std::numeric_limits<A_long>::max() || t < std::numeric_limits<A_long>::min()) return false;
    time = A_long(t);
    return true;
}

long long FrameAtTime(const TimeModel& model, A_long time) {
    if (model.timeStep == 0) return 0;
    long long q = (long long)time / model.timeStep;
    // Division truncates towards zero, so a negative quotient with a remainder is lowered by one:
    // time -1 with step 1001 is in frame -1, not 0.
    if ((long long)time % model.timeStep != 0 && ((time < 0) != (model.timeStep < 0))) --q;
    return q;
}

}  // namespace refhost
