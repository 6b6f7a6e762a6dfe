// The effect's string table: its name and description, read by the About text.
#pragma once

#include "pf_host.h"

enum StringId : int { kStrNone = 0, kStrName = 1, kStrDescription = 2, kStrCount = 3 };

struct TableString {
    A_u_long index;
    A_char str[256];
};

// Entry i has index i; the table is read-only.
extern const TableString g_strs[kStrCount];

// Text of entry id, static and never freed. An id outside the table yields the empty
// entry 0 rather than reading past the array.
const A_char* GetStringPtr(int id);
