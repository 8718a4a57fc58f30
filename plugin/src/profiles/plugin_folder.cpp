// Where this plugin's file lies, from the system rather than the host: the
// host's own answer (XPLMGetPluginInfo) would be two more host calls for
// every host to provide, and the system knows as well.
#include "profiles/profiles.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <dlfcn.h>
#else
#include <link.h>
#endif

#include <cstdint>
#include <cstring>

namespace vantorra {

namespace {

// The folder of a file's path, and above it when that folder is the one of
// the platform's files in a plugin folder (VantorraBridge/lin_x64/…).
std::string FolderOf(std::string path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    path.resize(cut);
    const std::size_t up = path.find_last_of("/\\");
    const std::string last = up == std::string::npos ? path : path.substr(up + 1);
    if (last == "lin_x64" || last == "win_x64" || last == "mac_x64" || last == "64") {
        path = up == std::string::npos ? std::string(".") : path.substr(0, up);
    }
    return path;
}

#if !defined(_WIN32) && !defined(__APPLE__)
// dl_iterate_phdr, not dladdr: glibc moved dladdr into libc in 2.34 under a
// new symbol version, which an older system would refuse to load the
// plugin for; dl_iterate_phdr has been in libc since 2.2.4.
struct Search {
    std::uintptr_t address = 0;
    std::string path;
};

int Visit(struct dl_phdr_info* info, std::size_t, void* data) {
    Search* s = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (s->address >= start && s->address < start + ph.p_memsz) {
            s->path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            return 1;
        }
    }
    return 0;
}
#endif

}  // namespace

std::string PluginFolder() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&PluginFolder), &self)) {
        return std::string();
    }
    wchar_t wide[4096];
    const DWORD n = GetModuleFileNameW(self, wide, sizeof wide / sizeof wide[0]);
    if (n == 0 || n >= sizeof wide / sizeof wide[0]) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), &path[0], bytes, nullptr, nullptr);
    return FolderOf(path);
#elif defined(__APPLE__)
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    return FolderOf(info.dli_fname);
#else
    Search s;
    s.address = reinterpret_cast<std::uintptr_t>(&PluginFolder);
    dl_iterate_phdr(Visit, &s);
    // The main program's own name is empty: a test binary, not a plugin.
    if (s.path.empty()) return std::string();
    return FolderOf(s.path);
#endif
}

}  // namespace vantorra
