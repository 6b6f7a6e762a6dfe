// Animated parameter values: keys at host times, and the value a host hands out between
// them. Sliders move linearly from key to key; checkboxes, popups and colours hold each
// key's value until the next (a colour key may ask to blend towards the next instead).
// Before the first key the first value holds, after the last the last.
#pragma once

#include <string>
#include <vector>

#include "pf_host.h"

namespace refhost {

struct ParamKey {
    A_long time = 0;      // host time units
    PF_ParamDef value{};  // the parameter's value record at this time
    bool blend = false;   // colour only: blend per channel towards the next key
};

// The value record at time: the key's record with its value field interpolated. Keys are
// sorted by time and not empty. An interpolated slider is rounded to the nearest whole
// number (ties away from zero), since every slider of this host holds whole numbers.
PF_ParamDef ValueAtTime(const std::vector<ParamKey>& keys, A_long time);

// Empty when the keys can animate a parameter of this type; otherwise why not, naming
// the key by its position from 1 (*badKey set to that position).
std::string CheckKeys(PF_ParamType type, const std::vector<ParamKey>& keys, size_t* badKey);

}  // namespace refhost
