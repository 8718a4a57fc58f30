#include "airports/file_io.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <dirent.h>
#  include <fcntl.h>
#  include <unistd.h>

#  include <cerrno>
#endif

namespace vantorra {

#if defined(_WIN32)
namespace {

// Empty for text that is no UTF-8 (no such file can be named then).
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > 32767) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

}  // namespace

PathKind KindOfPath(const std::string& utf8) {
    const std::wstring wide = Wide(utf8);
    if (wide.empty()) return PathKind::Missing;
    const DWORD a = GetFileAttributesW(wide.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
}

std::FILE* OpenForReading(const std::string& utf8) {
    const std::wstring wide = Wide(utf8);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"rb");
}
#else
namespace {

// A descriptor of a file that can be read to its end without waiting: a
// pipe or a socket by that name would keep the reader from its stop, and
// lseek fails on those. No stat: its symbol is newer than the systems the
// plugin loads on. -1 with *kind set otherwise.
int OpenPlain(const std::string& path, PathKind* kind) {
    if (DIR* d = opendir(path.c_str())) {
        closedir(d);
        *kind = PathKind::Directory;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *kind = errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
        return -1;
    }
    if (lseek(fd, 0, SEEK_END) < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        *kind = PathKind::Other;
        return -1;
    }
    *kind = PathKind::File;
    return fd;
}

}  // namespace

PathKind KindOfPath(const std::string& utf8) {
    PathKind kind = PathKind::Missing;
    const int fd = OpenPlain(utf8, &kind);
    if (fd >= 0) close(fd);
    return kind;
}

std::FILE* OpenForReading(const std::string& utf8) {
    PathKind kind = PathKind::Missing;
    const int fd = OpenPlain(utf8, &kind);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}
#endif

}  // namespace vantorra
