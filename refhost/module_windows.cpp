// Loading an effect module on Windows: LoadLibrary, the entry point by name, and the PiPL
// from the module's own resources (type "PiPL", id 16000), as a Windows host reads it.
#include <windows.h>

#include <string>

#include "host_internal.h"

namespace refhost {

namespace {

std::string LastErrorText() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

void* LoadModuleFile(const std::string& path, std::string& error) {
    // Paths arrive in UTF-8; one that is not valid UTF-8 goes to the ANSI loader as it is.
    HMODULE module = nullptr;
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (wide > 0) {
        std::wstring widePath(size_t(wide), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, widePath.data(), wide);
        module = LoadLibraryW(widePath.c_str());
    } else {
        module = LoadLibraryA(path.c_str());
    }
    if (module == nullptr) error = "cannot load " + path + ": " + LastErrorText();
    return module;
}

PF_EffectMainFunc FindModuleEntry(void* module, const std::string& name) {
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name.c_str());
    // Through void (*)(), the type GCC accepts as a stand-in for any function.
    return reinterpret_cast<PF_EffectMainFunc>(reinterpret_cast<void (*)()>(proc));
}

bool ReadModulePipl(void* module, const std::string& label, PiplInfo& out, std::string& error) {
    const HMODULE m = static_cast<HMODULE>(module);
    const HRSRC resource = FindResourceA(m, MAKEINTRESOURCEA(16000), "PiPL");
    if (resource == nullptr) {
        error = label + ": no PiPL resource 16000";
        return false;
    }
    const DWORD size = SizeofResource(m, resource);
    const HGLOBAL loaded = LoadResource(m, resource);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr || size == 0) {
        error = label + ": the PiPL resource cannot be read";
        return false;
    }
    std::string why;
    if (!ParsePipl(static_cast<const uint8_t*>(data), size, out, why)) {
        error = label + ": " + why;
        return false;
    }
    return true;
}

}  // namespace refhost
