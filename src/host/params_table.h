// Declaring the table's controls to the host. The table itself, with every fact about each
// control, is common/param_table.h.
#pragma once

#include "common/param_table.h"
#include "pf_host.h"

// Number of '|'-separated choices in a popup's choice string; 0 for null or empty.
int PopupChoiceCount(const char* choices);

// Clears def and fills it from entry, as parameter setup hands it to the host. The choice
// strings and the empty checkbox label point at static text; the name is copied,
// truncated to the name field.
void FillParamDef(const ParamEntry& entry, PF_ParamDef* def);
