// First use of a sequence on Windows: each record has its own one-time initialisation, so
// the two sequences can load at the same time while callers of one wait for its load.
#include <windows.h>

#include "assets/rect_sequence.h"

namespace {

INIT_ONCE g_rect_sequence_once = INIT_ONCE_STATIC_INIT;
INIT_ONCE g_rect_sequence_2_once = INIT_ONCE_STATIC_INIT;

void RunOnce(INIT_ONCE* once, void (*loader)()) {
    BOOL pending = FALSE;
    // Synchronous mode: a second caller blocks here until the first completes, and the
    // completion publishes the loader's writes to it.
    if (!InitOnceBeginInitialize(once, 0, &pending, nullptr)) return;
    if (!pending) return;
    // The loaders never throw, so the completion is always reached and a failure stays final.
    loader();
    InitOnceComplete(once, 0, nullptr);
}

}  // namespace

const RectSequenceCache* EnsureRectSequence(bool second) {
    if (second) {
        RunOnce(&g_rect_sequence_2_once, LoadRectSequence2Once);
        return &g_rect_sequence_2;
    }
    RunOnce(&g_rect_sequence_once, LoadRectSequenceOnce);
    return &g_rect_sequence;
}
