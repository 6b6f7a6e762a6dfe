// The effect's one parameter table: every control in declaration order, with its disk id,
// UI name, type, range, default and popup choices. Parameter setup declares exactly this.
#pragma once

#include "common/param_indices.h"
#include "pf_host.h"

struct ParamEntry {
    int index;              // parameter index; position in the table + 1
    int diskId;             // the id under which projects store the value
    const char* name;       // UI name; empty for group ends
    PF_ParamType type;      // slider, checkbox, colour, popup, group start or group end
    int minimum;            // slider: valid and slider minimum
    int maximum;            // slider: valid and slider maximum
    int defaultValue;       // slider value, 1-based popup choice, or checkbox 0/1
    const char* choices;    // popup: choices separated by '|'; null otherwise
    PF_Pixel defaultColor;  // colour: alpha, red, green, blue
};

// The declared parameters, indices 1 to kParamCount - 1 (the input layer is the host's).
constexpr int kDeclaredParamCount = kParamCount - 1;
extern const ParamEntry g_param_table[kDeclaredParamCount];

// Number of '|'-separated choices in a popup's choice string; 0 for null or empty.
int PopupChoiceCount(const char* choices);

// Clears def and fills it from entry, as parameter setup hands it to the host. The choice
// strings and the empty checkbox label point at static text; the name is copied,
// truncated to the name field.
void FillParamDef(const ParamEntry& entry, PF_ParamDef* def);
