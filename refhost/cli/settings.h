// Control settings as the user writes them, on the command line and in a settings file,
// and how they reach the host's parameters. A setting is a constant ("Size=120") or keys
// ("Size=70@0,120@24"): VALUE@TIME pairs, TIME a frame number (24, 12.5) or seconds (2.5s).
// Keys joined by "," move as the control's kind does (sliders linearly, the rest hold);
// a "~" after a colour key blends it per channel towards the next.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace pleatwise_cli {

struct SettingKey {
    std::string value;   // as a constant is written
    std::string at;      // empty for a constant; else the key's time as written
    bool blend = false;  // "~" follows this key
};

struct Setting {
    std::string name;
    std::vector<SettingKey> keys;
    std::string origin;  // where it was written, for messages; may be empty
};

// "NAME=VALUE" or "NAME=V@T,V@T,...", as --set takes it.
bool ParseSetOption(const std::string& text, Setting& out, std::string& error);
// The part after "=": one constant, or keys.
bool ParseValueText(const std::string& text, std::vector<SettingKey>& keys, std::string& error);

// Applies the settings in order (a later one for a control replaces an earlier one).
// Stops at the first that does not fit, with one line naming the control and the key.
bool ApplySettings(refhost::Host& host, const std::vector<Setting>& settings, const refhost::TimeModel& time,
                   std::string& error);

// A parameter's value written as a setting takes it back: the constant, or the keys with
// their times in frames.
std::string SettingText(const refhost::Host& host, int index, const refhost::TimeModel& time);

// Settings from a JSON file: an object of "UI name": value, or the array that
// `pleatwise params --json` prints (each entry's "value", else its "default").
bool ReadSettingsFile(const std::string& path, std::vector<Setting>& out, std::string& error);

}  // namespace pleatwise_cli
