/*
 * Turns the path of a macOS bundle into the paths of its executable and resource file and its
 * identifier, using a small scanner for XML property lists. ReadBundle makes the path absolute,
 * loads Info.plist and passes the text to ParseInfoPlist, which collects the top-level string
 * entries in a map; the two required keys are then taken from it. Parse failures come back as
 * false with a message, to which ReadBundle adds the file's path. The resulting paths are only
 * composed, not checked for existence. IsBundle is a separate, cheaper test that does not read the
 * property list.
 */
#include "bundle.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace refhost {
namespace {

constexpr size_t kMaxInfoPlistBytes = 1 << 20;

// stat follows symbolic links, so a link to a directory counts as one. A failing stat gives false,
// whatever the reason.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The five predefined XML entities and numeric character references below 128.
bool Unescape(const std::string& in, std::string& out) {
    // On failure out keeps the text decoded so far, so callers must discard it.
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        const size_t end = in.find(';', i);
        if (end == std::string::npos) return false;
        const std::string name = in.substr(i + 1, end - i - 1);
        if (name == "amp") {
            out += '&';
        } else if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            // Both "#x41" and "#65" give 65, the letter A: the first leaves the digits "41" in
            // base 16, the second "65" in base 10.
            const std::string digits = name.substr(hex ? 2 : 1);
            // Checked beforehand because stoul would accept a leading sign or space and silently
            // stop at a trailing letter.
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                                      std::string::npos) {
                return false;
            }
            const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
            // XML allows no zero character, and a code above 127 would need more than one byte in
            // UTF-8.
            if (code == 0 || code > 127) return false;
            out += static_cast<char>(code);
        } else {
            return false;
        }
        // Moves to the semicolon, and the loop's increment steps past it. Decoded text is not
        // scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        i = end;
    }
    return true;
}

// Position just past the next tag at or after pos, skipping white space before it; npos
// when the next thing there is not that tag.
size_t Expect(const std::string& text, size_t pos, const std::string& tag) {
    pos = text.find_first_not_of(" \t\r\n", pos);
    // The npos test must come first, since compare throws for a position beyond the end.
    if (pos == std::string::npos || text.compare(pos, tag.size(), tag) != 0) return std::string::npos;
    return pos + tag.size();
}

}  // namespace

bool IsBundle(const std::string& path) {
    return IsDirectory(path) && IsFile(path + "/Contents/Info.plist");
}

bool ParseInfoPlist(const std::string& text, std::map<std::string, std::string>& out, std::string& error) {
    out.clear();
    if (text.compare(0, 6, "bplist") == 0) {
        error = "binary property lists are not read; the bundle's Info.plist must be XML";
        return false;
    }
    const size_t plist = text.find("<plist");
    const size_t dictOpen = plist == std::string::npos ? plist : text.find("<dict>", plist);
    // The last closing tag is taken as the end of the top-level dictionary. The loop stops before
    // it, so depth counts nested dictionaries only.
    const size_t dictClose = text.rfind("</dict>");
    if (dictOpen == std::string::npos || dictClose == std::string::npos || dictClose < dictOpen) {
        error = "Info.plist holds no <plist> with a top-level <dict>";
        return false;
    }
    // Keys of nested dictionaries are skipped by tracking the depth.
    int depth = 0;
    size_t pos = dictOpen + 6;
    while (pos < dictClose) {
        const size_t lt = text.find('<', pos);
        if (lt == std::string::npos || lt >= dictClose) break;
        // Only the exact tag counts: an empty "<dict/>" goes to the last branch and leaves the
        // depth alone, as it has no closing tag.
        if (text.compare(lt, 6, "<dict>") == 0) {
            ++depth;
            pos = lt + 6;
        } else if (text.compare(lt, 7, "</dict>") == 0) {
            --depth;
            pos = lt + 7;
        } else if (depth == 0 && text.compare(lt, 5, "<key>") == 0) {
            const size_t keyEnd = text.find("</key>", lt);
            if (keyEnd == std::string::npos) {
                error = "Info.plist: a <key> is not closed";
                return false;
            }
            std::string key;
            if (!Unescape(text.substr(lt + 5, keyEnd - lt - 5), key)) {
                error = "Info.plist: a key has an entity this reader does not know";
                return false;
            }
            pos = keyEnd + 6;
            const size_t valueStart = Expect(text, pos, "<string>");
            // pos is already past "</key>", so the loop meets the value itself next. If that is a
            // "<dict>", the depth rises to 1 and the keys inside it are passed over.
            if (valueStart == std::string::npos) continue;  // a value of another type
            const size_t valueEnd = text.find("</string>", valueStart);
            if (valueEnd == std::string::npos) {
                error = "Info.plist: the <string> of " + key + " is not closed";
                return false;
            }
            std::string value;
            if (!Unescape(text.substr(valueStart, valueEnd - valueStart), value)) {
                error = "Info.plist: the value of " + key + " has an entity this reader does not know";
                return false;
            }
            // A repeated key keeps its last value.
            out[key] = value;
            pos = valueEnd + 9;
        } else {
            // Steps past this "<" so that the search moves on. Strings inside an array end up here
            // too, as only a string right after a key is stored.
            pos = lt + 1;
        }
    }
    return true;
}

bool ReadBundle(const std::string& path, BundleFiles& out, std::string& error) {
    out = BundleFiles{};
    // Absolute, because Foundation refuses relative bundle paths.
    std::error_code failed;
    // Normalising works on the text alone: "/a/../B.app/" becomes "/B.app/", without resolving
    // links. The loop below then removes the trailing slash.
    std::string bundle = std::filesystem::absolute(path, failed).lexically_normal().string();
    if (failed || path.empty()) {
        error = "cannot make an absolute path of \"" + path + "\"";
        return false;
    }
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const std::string plistPath = bundle + "/Contents/Info.plist";
    std::ifstream in(plistPath, std::ios::binary);
    if (!in) {
        error = "cannot open " + plistPath;
        return false;
    }
    std::ostringstream text;
    // An empty file leaves text empty, which ParseInfoPlist rejects for want of a "<plist>".
    text << in.rdbuf();
    if (text.str().size() > kMaxInfoPlistBytes) {
        error = plistPath + " is larger than 1 MiB";
        return false;
    }
    std::map<std::string, std::string> keys;
    if (!ParseInfoPlist(text.str(), keys, error)) {
        error = plistPath + ": " + error;
        return false;
    }
    const auto executable = keys.find("CFBundleExecutable");
    // The name becomes the last component of one path and the stem of another below, so it may be
    // neither empty nor contain a slash.
    if (executable == keys.end() || executable->second.empty() ||
        executable->second.find('/') != std::string::npos) {
        error = plistPath + ": CFBundleExecutable must name a file in Contents/MacOS";
        return false;
    }
    const auto identifier = keys.find("CFBundleIdentifier");
    if (identifier == keys.end() || identifier->second.empty()) {
        error = plistPath + ": CFBundleIdentifier is missing";
        return false;
    }
    // Filled in only after the checks above, so a failed call leaves out in its default state. For
    // /B.app with the executable B the paths are /B.app/Contents/MacOS/B and
    // /B.app/Contents/Resources/B.rsrc.
    out.bundlePath = bundle;
    out.executablePath = bundle + "/Contents/MacOS/" + executable->second;
    out.resourceFilePath = bundle + "/Contents/Resources/" + executable->second + ".rsrc";
    out.identifier = identifier->second;
    return true;
}

}  // namespace refhost
