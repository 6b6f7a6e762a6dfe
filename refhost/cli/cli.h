// The pleatwise program's commands, each given a loaded host. They print results on
// stdout, one-line errors on stderr, and return the process exit code.
#pragma once

#include <string>
#include <vector>

#include "host.h"
#include "settings.h"

namespace pleatwise_cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the effect, the host or a file failed
constexpr int kExitUsage = 2;   // the command line is wrong

// Prints an error line "pleatwise: text" on stderr.
void PrintError(const std::string& text);

// The About text with its carriage returns shown as line breaks.
std::string AboutForTerminal(const std::string& about);

// A JSON array of the declared parameters (index 0, the input layer, is left out), each
// with its current "value" as a setting takes it back (keys' times in frames of time).
std::string ParamsJson(const refhost::Host& host, const refhost::TimeModel& time);
// The parameters as a table, groups indented under their headings, each control's
// explanation under it.
std::string ParamsTable(const refhost::Host& host);
// The effect's controls with their explanations, for --help (needs no module).
std::string ControlsHelp();

struct RenderArgs {
    std::string input;
    std::string output;
    bool framesGiven = false;
    long long firstFrame = 0;
    long long lastFrame = 0;
    std::string fps = "25";
    int depth = 8;
    refhost::RenderPath path = refhost::RenderPath::kSmart;
    std::vector<Setting> settings;  // from --set and --params, in command-line order
    int threads = 0;                // 0: one per core
};

int RunRender(refhost::Host& host, const RenderArgs& args);

struct Frei0rParamsArgs {
    std::vector<Setting> settings;  // from --set and --params, constant values only
    std::string fps = "25";
    bool mlt = false;  // MLT's name=value properties instead of ffmpeg's filter_params
};

// Prints the frei0r filter's settings for these values: every position of ffmpeg's
// filter_params, '|'-separated, or with mlt the frame rate and each value set as MLT
// name=value properties, shell-quoted.
int RunFrei0rParams(refhost::Host& host, const Frei0rParamsArgs& args);

}  // namespace pleatwise_cli
