// First use of a sequence on Linux and macOS: each record has its own pthread_once flag, so
// the two sequences can load at the same time while callers of one wait for its single load.
#include <pthread.h>

#include "assets/rect_sequence.h"

namespace {

pthread_once_t g_rect_sequence_once = PTHREAD_ONCE_INIT;
pthread_once_t g_rect_sequence_2_once = PTHREAD_ONCE_INIT;

}  // namespace

const RectSequenceCache* EnsureRectSequence(bool second) {
    // The loaders never throw, so the once call always completes and a failure stays final.
    if (second) {
        pthread_once(&g_rect_sequence_2_once, LoadRectSequence2Once);
        return &g_rect_sequence_2;
    }
    pthread_once(&g_rect_sequence_once, LoadRectSequenceOnce);
    return &g_rect_sequence;
}
