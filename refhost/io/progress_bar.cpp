/*
 * Draws a progress line on standard error, redrawn in place while frames are rendered. Update
 * throttles the redraws, Done draws the closing line and ends it with a newline, and the
 * destructor supplies that newline if Done was never reached. The text is built by a separate
 * function that depends on its arguments alone and touches no terminal. When standard error is not
 * a terminal, nothing is drawn.
 */
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "io/frame_io.h"
#include "io/progress_line.h"

namespace pwio {
namespace {

std::string Clock(double seconds) {
    // The limit is 99:59:59; anything longer, negative or not finite shows as unknown. 3725
    // seconds gives 1:02:05, and 26 gives 0:26.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 359999.0) return "--:--";
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string FormatProgressLine(int done, int total, double seconds, int barWidth) {
    std::string line;
    if (total > 0 && barWidth > 0) {
        const int clamped = done < 0 ? 0 : (done > total ? total : done);
        // Multiplied in 64 bits, since a large frame count times the bar width can overflow an
        // int. 12 of 100 frames on a bar of 30 fills 360 / 100 = 3 cells.
        const int filled = static_cast<int>(static_cast<long long>(clamped) * barWidth / total);
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
        // "literal" + std::string temporaries.
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(barWidth - filled), '-');
        line += "] ";
    }
    line += std::to_string(done);
    if (total > 0) {
        line += '/';
        line += std::to_string(total);
    }
    line += " frames";
    // Guards both divisions below, by seconds for the rate and by done for the time left.
    const bool rateKnown = done > 0 && seconds > 0.0 && std::isfinite(seconds);
    char rate[32];
    if (rateKnown)
        std::snprintf(rate, sizeof rate, "  %.1f fps", static_cast<double>(done) / seconds);
    else
        std::snprintf(rate, sizeof rate, "  -- fps");
    line += rate;
    if (total > 0) {
        // The time left assumes the average pace so far: 12 of 100 frames in 3.5 seconds leaves 88
        // * 3.5 / 12, about 26 seconds.
        if (done >= total)
            line += "  done in " + Clock(seconds);
        else
            line += "  " + (rateKnown ? Clock(static_cast<double>(total - done) * seconds / done) : "--:--") +
                    " left";
    }
    return line;
}

struct ProgressBar::State {
    int total = 0;
    int lastDone = 0;
    bool enabled = false;
    // Until this is set, lastDraw holds no real time and the destructor has no line to end.
    bool drawn = false;
    bool finished = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
};

namespace {

void Draw(int done, int total, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Carriage return, the line, then clear whatever a longer earlier line left.
    std::fprintf(stderr, "\r%s\x1b[K", FormatProgressLine(done, total, seconds, 30).c_str());
    std::fflush(stderr);
}

}  // namespace

ProgressBar::ProgressBar(int totalFrames) : state_(std::make_unique<State>()) {
    state_->total = totalFrames;
    state_->enabled = isatty(STDERR_FILENO) == 1;
    state_->start = std::chrono::steady_clock::now();
}

ProgressBar::~ProgressBar() {
    // Ends a line left open by an early exit, so later output starts on a fresh one.
    if (state_->enabled && state_->drawn && !state_->finished) std::fputc('\n', stderr);
}

void ProgressBar::SetTotal(int totalFrames) {
    state_->total = totalFrames;
}

void ProgressBar::Update(int framesDone) {
    if (!state_->enabled || state_->finished) return;
    // Recorded before the throttle can return, because Done falls back on it when the total is
    // unknown.
    state_->lastDone = framesDone;
    const auto now = std::chrono::steady_clock::now();
    // A redraw at most ten times a second, and always for the last frame.
    if (state_->drawn && now - state_->lastDraw < std::chrono::milliseconds(100) &&
        framesDone < state_->total)
        return;
    Draw(framesDone, state_->total, state_->start);
    state_->drawn = true;
    state_->lastDraw = now;
}

void ProgressBar::Done() {
    if (!state_->enabled || state_->finished) return;
    Draw(state_->total > 0 ? state_->total : state_->lastDone, state_->total, state_->start);
    std::fputc('\n', stderr);
    state_->finished = true;
}

}  // namespace pwio
