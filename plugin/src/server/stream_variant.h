// Which stream a client asked for, read from its opening request's target.
// A pure function of the request's bytes, so it can be tested and fuzzed
// apart from any socket.
#pragma once

#include <cstddef>

namespace vantorra {

enum class StreamVariant : unsigned char {
    Classic,   // the 40 members, for every client that asks for nothing else
    Extended,  // the 40 members and the latest touchdown
};

// The path that asks for the extended stream, with or without a query.
constexpr char kExtendedPath[] = "/extended";

// The variant the request in data[0, len) asks for: Extended when the target
// of its request line is the path /extended, in origin form ("/extended",
// "/extended?client=x") or absolute form ("ws://127.0.0.1:49100/extended");
// Classic for any other target, and for a request line it cannot read. The
// path is compared as sent: case and percent escapes count, as RFC 3986 says
// of paths.
StreamVariant StreamForRequest(const char* data, std::size_t len);

}  // namespace vantorra
