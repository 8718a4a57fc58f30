#include "server/stream_variant.h"

#include <cstring>
#include <string_view>

namespace vantorra {

StreamVariant StreamForRequest(const char* data, std::size_t len) {
    const std::string_view request(data, len);
    // The request line: method, one space, the target, one space, the version.
    const std::size_t lineEnd = request.find_first_of("\r\n");
    const std::string_view line = request.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return StreamVariant::Classic;
    std::string_view target = line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    // Absolute form: the path begins at the first "/" after the authority.
    const std::size_t scheme = target.find("://");
    if (scheme != std::string_view::npos && target.substr(0, scheme).find('/') == std::string_view::npos) {
        const std::size_t path = target.find('/', scheme + 3);
        if (path == std::string_view::npos) return StreamVariant::Classic;
        target.remove_prefix(path);
    }
    const std::string_view path = target.substr(0, target.find('?'));
    return path == kExtendedPath ? StreamVariant::Extended : StreamVariant::Classic;
}

}  // namespace vantorra
