// How the sheet looks in every frame of the two sequences: its areas, its crumpling and
// its tones. Kept apart from the list of file names so that either can change alone.
#pragma once

#include "folded_sheet.h"

namespace picgen {

// First sequence, frames 1..7: a flat sheet crumpling into a ball.
SheetPose FoldingPose(int frame);

// Second sequence, frames 1..13: a ball opening out into a flat sheet.
SheetPose OpeningPose(int frame);

}  // namespace picgen
