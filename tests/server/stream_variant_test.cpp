// The request target that picks a client's stream: /extended, with or
// without a query, in the forms clients send; everything else is classic.
#include <gtest/gtest.h>

#include <string>

#include "server/stream_variant.h"

namespace {

using vantorra::StreamForRequest;
using vantorra::StreamVariant;

StreamVariant For(const std::string& requestLine) {
    const std::string request = requestLine + "\r\nHost: 127.0.0.1:49100\r\nSec-WebSocket-Key: x\r\n\r\n";
    return StreamForRequest(request.data(), request.size());
}

TEST(StreamForRequest, OnlyThePathExtendedAsksForTheExtendedStream) {
    const struct {
        const char* line;
        StreamVariant expected;
    } cases[] = {
        {"GET /extended HTTP/1.1", StreamVariant::Extended},
        {"GET /extended?client=acars&v=2 HTTP/1.1", StreamVariant::Extended},
        {"GET /extended? HTTP/1.1", StreamVariant::Extended},
        {"GET ws://127.0.0.1:49100/extended HTTP/1.1", StreamVariant::Extended},
        {"GET http://localhost:49100/extended?x HTTP/1.1", StreamVariant::Extended},
        {"GET / HTTP/1.1", StreamVariant::Classic},
        {"GET /chat HTTP/1.1", StreamVariant::Classic},
        {"GET /extended/ HTTP/1.1", StreamVariant::Classic},
        {"GET /extendedx HTTP/1.1", StreamVariant::Classic},
        {"GET /Extended HTTP/1.1", StreamVariant::Classic},
        {"GET /%65xtended HTTP/1.1", StreamVariant::Classic},
        {"GET /x/extended HTTP/1.1", StreamVariant::Classic},
        {"GET /?/extended HTTP/1.1", StreamVariant::Classic},
        {"GET ws://127.0.0.1:49100 HTTP/1.1", StreamVariant::Classic},
        {"GET /a://b/extended HTTP/1.1", StreamVariant::Classic},
        {"GET extended HTTP/1.1", StreamVariant::Classic},
        {"GET", StreamVariant::Classic},
        {"", StreamVariant::Classic},
    };
    for (const auto& c : cases) EXPECT_EQ(For(c.line), c.expected) << c.line;
}

TEST(StreamForRequest, ReadsOnlyTheRequestLineAndNoByteBeyondTheData) {
    // A header naming the path is no request for it.
    const std::string header = "GET / HTTP/1.1\r\nReferer: /extended\r\n\r\n";
    EXPECT_EQ(StreamForRequest(header.data(), header.size()), StreamVariant::Classic);
    // A request cut inside its target asks for nothing but what arrived.
    const std::string cut = "GET /extended HTTP/1.1";
    EXPECT_EQ(StreamForRequest(cut.data(), 13), StreamVariant::Extended);
    EXPECT_EQ(StreamForRequest(cut.data(), 12), StreamVariant::Classic);
    EXPECT_EQ(StreamForRequest(nullptr, 0), StreamVariant::Classic);
}

}  // namespace
