/*
 * Turns one row of the parameter table into the definition record the host reads. The fields
 * common to all types are written first, then the union member that the row's type selects; a
 * popup's choice count comes from scanning its string.
 */
#include "host/params_table.h"

#include <cstring>

namespace {

// The label beside every checkbox: none.
constexpr char kNoCheckboxLabel[] = "";

}  // namespace

int PopupChoiceCount(const char* choices) {
    if (choices == nullptr || choices[0] == '\0') return 0;
    // Choices are one more than the bars: "A|B|C" has two bars and gives 3. A trailing bar adds an
    // empty choice to the count.
    int count = 1;
    for (const char* p = choices; *p != '\0'; ++p) {
        if (*p == '|') ++count;
    }
    return count;
}

void FillParamDef(const ParamEntry& entry, PF_ParamDef* def) {
    // Clearing first matters because the caller reuses one record, and it also supplies the NUL
    // that the name loop below never writes.
    std::memset(def, 0, sizeof *def);
    def->param_type = entry.type;
    def->uu.id = entry.diskId;
    def->flags = entry.type == PF_Param_GROUP_START ? PF_ParamFlag_START_COLLAPSED : 0;

    // Truncating copy: the field keeps at most its size - 1 characters and a NUL.
    const char* name = entry.name != nullptr ? entry.name : "";
    for (std::size_t i = 0; i + 1 < sizeof def->name && name[i] != '\0'; ++i) {
        def->name[i] = name[i];
    }

    switch (entry.type) {
        case PF_Param_SLIDER:
            def->u.sd.value = entry.defaultValue;
            def->u.sd.dephault = entry.defaultValue;
            def->u.sd.valid_min = entry.minimum;
            def->u.sd.slider_min = entry.minimum;
            def->u.sd.valid_max = entry.maximum;
            def->u.sd.slider_max = entry.maximum;
            break;
        case PF_Param_POPUP:
            def->u.pd.value = entry.defaultValue;
            def->u.pd.dephault = static_cast<A_short>(entry.defaultValue);
            def->u.pd.num_choices = static_cast<A_short>(PopupChoiceCount(entry.choices));
            def->u.pd.namesptr = entry.choices;
            break;
        case PF_Param_CHECKBOX:
            def->u.bd.value = entry.defaultValue;
            def->u.bd.dephault = entry.defaultValue;
            def->u.bd.nameptr = kNoCheckboxLabel;
            break;
        case PF_Param_COLOR:
            def->u.cd.value = entry.defaultColor;
            def->u.cd.dephault = entry.defaultColor;
            break;
        // Types without a case, group starts among them, carry only the common fields.
        default:
            break;
    }
}
