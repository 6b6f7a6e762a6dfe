/*
 * Looks strings up by array position, not by the stored index, so rows must follow StringId order.
 */
#include "host/Pleatwise_Strings.h"

const TableString g_strs[kStrCount] = {
    {kStrNone, ""},
    {kStrName, "Pleatwise"},
    {kStrDescription, "Animated paper-fold compositor for text, alpha, and keyed media."},
};

const A_char* GetStringPtr(int id) {
    if (id < 0 || id >= kStrCount) return g_strs[kStrNone].str;
    return g_strs[id].str;
}
