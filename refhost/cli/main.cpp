// pleatwise: loads the effect module as a compositing host does and shows its About text,
// lists its parameters, or renders frames through it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <charconv>
#include <cstring>
#include <iostream>
#include <string_view>

#include "cli.h"

// The module beside this program's folder; the macOS build's is its bundle, the Windows
// build's the .aex.
#if defined(_WIN32)
#define PLEATWISE_PARENT_DIR "..\\"
#ifndef PLEATWISE_DEFAULT_MODULE
// A string literal, so that it can be pasted to its neighbours at compile time, both in the help
// text and in DefaultModulePath. The #ifndef lets a build define another path first.
#define PLEATWISE_DEFAULT_MODULE "Pleatwise\\Pleatwise.aex"
#endif
#else
// Ends with its separator because the module path is pasted straight after it.
#define PLEATWISE_PARENT_DIR "../"
#ifndef PLEATWISE_DEFAULT_MODULE
#define PLEATWISE_DEFAULT_MODULE "Pleatwise/Pleatwise.so"
#endif
#endif

namespace pleatwise_cli {
namespace {

// Adjacent literals joined at compile time, with the preprocessor choosing the platform's lines.
// The defaults and ranges are plain text here, so a change to RenderArgs or to the checks in Main
// has to be repeated in these lines.
const char kUsage[] =
    "usage: pleatwise COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  about                  print the effect's About text\n"
    "  params [--json]        list the effect's parameters as a table, or as a JSON array\n"
    "  render INPUT -o OUTPUT render frames of INPUT through the effect into OUTPUT\n"
    "  frei0r-params [--mlt]  print the frei0r filter's settings for the --set values and\n"
    "                         --fps: ffmpeg's filter_params, or MLT properties with --mlt\n"
    "\n"
#if defined(_WIN32)
    "INPUT is a demo layer: demo:standard, demo:greenscreen, demo:alpha or demo:text,\n"
    "optionally sized as demo:text@640x360. OUTPUT is a numbered pattern ending in .raw,\n"
    "such as out_%04d.raw (the output world's bytes as rendered).\n"
    "This Windows build reads and writes no PNG, JPEG or video files: those need libpng,\n"
    "libjpeg and ffmpeg, which the Linux build has.\n"
#else
    "INPUT is an image file (PNG, JPEG), a numbered pattern such as in_%04d.png, a video\n"
    "file (needs ffmpeg), a demo layer: demo:standard, demo:greenscreen, demo:alpha or\n"
    "demo:text, optionally sized as demo:text@640x360, or - for a video stream on standard\n"
    "input (any container ffmpeg reads, e.g. NUT; read to its end, or as far as --frames\n"
    "needs, before rendering).\n"
    "OUTPUT is a numbered PNG pattern such as out_%04d.png, a pattern ending in .raw, a\n"
    "video or GIF file (needs ffmpeg; .mov, .webm, .nut and .gif keep alpha), or - for a\n"
    "NUT stream of raw RGBA on standard output, which ffmpeg reads without options:\n"
    "  ffmpeg -i in.mp4 -c:v rawvideo -pix_fmt rgba -f nut - | pleatwise render - -o - |\n"
    "      ffmpeg -i - out.mp4\n"
#endif
    "\n"
    "Options:\n"
    "  -o, --output OUTPUT    where render writes its frames\n"
    "  --frames A-B | N       frames A to B, or frame N alone (default: every frame of a\n"
    "                         sequence or video, frame 0 of a still or demo layer)\n"
    "  --fps RATE             frame rate: 24, 25, 30, 50, 60, 23.976, 29.97, 59.94, any\n"
    "                         other number, or a ratio such as 30000/1001 (default 25)\n"
    "  --depth 8|16|32        bits per channel (default 8); 32 needs the smart path\n"
    "  --path classic|smart   the host's classic render or smart pre-render + render\n"
    "                         (default smart)\n"
    "  --set \"NAME=VALUE\"     set a parameter by its UI name; repeatable. A slider takes a\n"
    "                         whole number within its range, a checkbox on/off/true/false/1/0,\n"
    "                         a popup its choice text or 1-based number, a colour #RRGGBB.\n"
    "                         'pleatwise params' lists the names.\n"
    "  --set \"NAME=V@T,V@T..\" animate a parameter: VALUE@TIME keys, TIME a frame (24, 12.5)\n"
    "                         or seconds (2.5s), in increasing order. Sliders move linearly\n"
    "                         between keys, the others hold; a colour key followed by ~\n"
    "                         instead of , blends towards the next. Before the first key the\n"
    "                         first value holds, after the last the last.\n"
    "  --params FILE.json     settings from a file: {\"NAME\": VALUE, ...} with VALUE as --set\n"
    "                         takes it (or a number, true/false, a key list), or what\n"
    "                         'pleatwise params --json' prints. Settings apply in the order\n"
    "                         given: a later --set or --params wins.\n"
    "  --threads N            threads for rendering (default: one per core); several\n"
    "                         frames render at once when N allows\n"
#ifdef PLEATWISE_INSTALLED_MODULE
    "  --module PATH          the effect module (default: " PLEATWISE_PARENT_DIR PLEATWISE_INSTALLED_MODULE
    "\n"
    "                         from this program's folder when installed, else\n"
    "                         " PLEATWISE_PARENT_DIR PLEATWISE_DEFAULT_MODULE
    " as a build tree has it)\n"
#else
    "  --module PATH          the effect module (default: " PLEATWISE_PARENT_DIR PLEATWISE_DEFAULT_MODULE
    " beside\n"
    "                         the folder of this program)\n"
#endif
    "  --json                 params: print JSON instead of a table, with each parameter's\n"
    "                         value after --set and --params (save it as a look)\n"
    "  -h, --help             print this help\n";

// Builds the module's path from where the program itself lies, so that it can be started from any
// working directory. The last path is returned without a check that it exists; a wrong one shows
// up when the host loads it.
std::string DefaultModulePath() {
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // A result of 0 is a failure and one of MAX_PATH a path cut short. Both fall back to a name in
    // the current directory, which makes dir "." below.
    std::string self = n > 0 && n < MAX_PATH ? std::string(buf, n) : std::string(".\\pleatwise.exe");
    // Windows paths may use either separator, so the last of both kinds ends the folder.
    const size_t slash = self.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    return dir + "\\" PLEATWISE_PARENT_DIR PLEATWISE_DEFAULT_MODULE;
#else
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // failure n is -1 and the relative name makes the current directory the starting point.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string("./pleatwise");
    // For /opt/x/bin/pleatwise dir is /opt/x/bin, and the default module becomes
    // /opt/x/bin/../Pleatwise/Pleatwise.so. A program directly under / gives an empty dir, which
    // still yields a path from the root.
    const size_t slash = self.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
#ifdef PLEATWISE_INSTALLED_MODULE
    // Installed, the program is <prefix>/bin/pleatwise and the module folder lies under
    // <prefix>/lib; in a build tree the folder is beside bin/.
    const std::string installed = dir + "/" PLEATWISE_PARENT_DIR PLEATWISE_INSTALLED_MODULE;
    // Tests only that the path exists, not that it loads. An installed module wins; without one
    // the build tree's place is used.
    if (access(installed.c_str(), F_OK) == 0) return installed;
#endif
    return dir + "/" PLEATWISE_PARENT_DIR PLEATWISE_DEFAULT_MODULE;
#endif
}

// Accepts a whole decimal number and nothing else: from_chars takes no leading space or plus sign,
// and overflow is an error. "12x" returns false but has already set v to 12, so callers must go by
// the result and not by v.
bool ParseInt(std::string_view s, long long& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Reads "A-B" or "N" into an inclusive range. args is changed only once everything has been
// checked.
bool ParseFrames(const std::string& text, RenderArgs& args) {
    // Searching from the second character keeps a leading minus sign with its number: "-5" is read
    // as the single frame -5 and refused below, while "10-20" splits at 2 into 10 and 20. Empty
    // text finds no dash and fails in ParseInt.
    const size_t dash = text.find('-', 1);
    long long a = 0;
    long long b = 0;
    if (dash == std::string::npos) {
        if (!ParseInt(text, a)) return false;
        b = a;
    } else if (!ParseInt(std::string_view(text).substr(0, dash), a) ||
               !ParseInt(std::string_view(text).substr(dash + 1), b)) {
        return false;
    }
    // A equal to B is one frame. The upper limit keeps frame numbers well within a 32-bit int,
    // which the layer reader casts them to.
    if (a < 0 || b < a || b > 100000000) return false;
    // Tells "--frames 0" from no option at all, since both leave the first and last frame at 0.
    args.framesGiven = true;
    args.firstFrame = a;
    args.lastFrame = b;
    return true;
}

// Reads the whole command line before loading the module, so mistakes in its form are reported
// without one. Setting names and values can only be judged against the loaded effect, so they are
// collected first and applied later. Exceptions are left to main.
int Main(int argc, char** argv) {
    std::string command;
    std::string modulePath;
    bool json = false;
    bool mlt = false;
    RenderArgs render;
    std::vector<std::string> positional;
    std::string error;
    // Options may stand before or after the command: the first bare word is the command, later
    // ones are positional. A repeated single-value option keeps its last value, while settings add
    // up in order.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it looks like, so "-o -" stores "-". It advances the
        // loop's own i, which keeps the value from being read again as an option, and prints its
        // own error, so callers just return.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                PrintError(arg + " needs a value");
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            // Answers at once, before any module is loaded. A faulty option earlier on the line
            // has already ended the run by then.
            std::cout << kUsage << ControlsHelp();
            return kExitOk;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--mlt") {
            mlt = true;
        } else if (arg == "--module") {
            if (!value(modulePath)) return kExitUsage;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(render.output)) return kExitUsage;
        } else if (arg == "--frames") {
            if (!value(v)) return kExitUsage;
            if (!ParseFrames(v, render)) {
                PrintError("--frames takes A-B or N with 0 <= A <= B, not \"" + v + "\"");
                return kExitUsage;
            }
        } else if (arg == "--fps") {
            if (!value(render.fps)) return kExitUsage;
        } else if (arg == "--depth") {
            if (!value(v)) return kExitUsage;
            // Compared as text, so stoi below only sees one of these three numbers and cannot
            // throw; "08" is refused.
            if (v != "8" && v != "16" && v != "32") {
                PrintError("--depth takes 8, 16 or 32, not \"" + v + "\"");
                return kExitUsage;
            }
            render.depth = std::stoi(v);
        } else if (arg == "--path") {
            if (!value(v)) return kExitUsage;
            if (v == "classic") {
                render.path = refhost::RenderPath::kClassic;
            } else if (v == "smart") {
                render.path = refhost::RenderPath::kSmart;
            } else {
                PrintError("--path takes classic or smart, not \"" + v + "\"");
                return kExitUsage;
            }
        } else if (arg == "--set") {
            if (!value(v)) return kExitUsage;
            Setting setting;
            if (!ParseSetOption(v, setting, error)) {
                PrintError(error);
                return kExitUsage;
            }
            // Order matters: a later setting of the same parameter wins, so --set and --params
            // share this one list.
            render.settings.push_back(std::move(setting));
        } else if (arg == "--params") {
            if (!value(v)) return kExitUsage;
            if (!ReadSettingsFile(v, render.settings, error)) {
                PrintError(error);
                return kExitUsage;
            }
        } else if (arg == "--threads") {
            long long n = 0;
            if (!value(v)) return kExitUsage;
            // The default 0, one thread per core, cannot be asked for by number. The limit also
            // makes the cast to int below lossless.
            if (!ParseInt(v, n) || n < 1 || n > 1024) {
                PrintError("--threads takes a number from 1 to 1024, not \"" + v + "\"");
                return kExitUsage;
            }
            render.threads = int(n);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here, because the length test lets it through as the INPUT
            // for standard input. Values must be separate words: "--fps=25" matches no option and
            // ends here.
            PrintError("unknown option " + arg + " (see --help)");
            return kExitUsage;
        } else if (command.empty()) {
            command = arg;
        } else {
            positional.push_back(arg);
        }
    }
    if (command.empty()) {
        // Goes to stderr, unlike --help, so that a script reading stdout gets nothing from a
        // failed call.
        std::cerr << kUsage;
        return kExitUsage;
    }
    // Keep this list in step with the branches below. The last statement of Main renders without
    // testing the name, so a command added here alone would run as render.
    if (command != "about" && command != "params" && command != "render" && command != "frei0r-params") {
        PrintError("unknown command \"" + command + "\" (see --help)");
        return kExitUsage;
    }
    if (command == "render") {
        if (positional.size() != 1 || render.output.empty()) {
            PrintError("render needs one INPUT and -o OUTPUT (see --help)");
            return kExitUsage;
        }
        render.input = positional[0];
    } else if (!positional.empty()) {
        PrintError("unexpected argument \"" + positional[0] + "\" for " + command);
        return kExitUsage;
    }

    refhost::HostOptions options;
    options.modulePath = modulePath.empty() ? DefaultModulePath() : modulePath;
    options.threads = render.threads;
    refhost::Host host;
    // From here on a failure to load is kExitFailed, while bad settings found afterwards still
    // count as kExitUsage.
    if (!host.Load(options, error)) {
        PrintError(error);
        return kExitFailed;
    }
    if (command == "about") {
        std::cout << AboutForTerminal(host.AboutText()) << "\n";
        return kExitOk;
    }
    if (command == "params") {
        // The rate is needed even for a listing: keys given in seconds or frames are converted
        // with it, and the JSON writes their times back as frames. It must therefore be parsed
        // before the settings are applied.
        refhost::TimeModel time;
        if (!refhost::ParseFrameRate(render.fps, time, error)) {
            PrintError("--fps: " + error);
            return kExitUsage;
        }
        if (!ApplySettings(host, render.settings, time, error)) {
            PrintError(error);
            return kExitUsage;
        }
        std::cout << (json ? ParamsJson(host, time) : ParamsTable(host));
        return kExitOk;
    }
    // The settings are passed on unapplied, since RunFrei0rParams applies them one by one to
    // refuse keys and to note which were given. The braces fill the struct by position: settings,
    // fps, mlt.
    if (command == "frei0r-params")
        return RunFrei0rParams(host, Frei0rParamsArgs{render.settings, render.fps, mlt});
    return RunRender(host, render);
}

}  // namespace
}  // namespace pleatwise_cli

int main(int argc, char** argv) {
    // An exception leaving main would end the process through std::terminate. Caught here, it
    // unwinds Main, destroying the host, and becomes a one-line error.
    try {
        return pleatwise_cli::Main(argc, argv);
    } catch (const std::exception& e) {
        pleatwise_cli::PrintError(e.what());
    } catch (...) {
        pleatwise_cli::PrintError("unexpected failure");
    }
    // Reached only after a caught exception; otherwise Main's own code has been returned.
    return pleatwise_cli::kExitFailed;
}
