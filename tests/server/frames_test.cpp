#include <gtest/gtest.h>

#include <string>

#include "server/frames.h"

namespace {

// Each length bound is inclusive: 125 still takes the one-byte form, 65535
// still the 16-bit one.
TEST(EncodeTextFrame, HeaderAtEveryLengthBound) {
    struct Case {
        std::size_t length;
        std::string header;
    };
    const Case cases[] = {
        {0, std::string("\x81\x00", 2)},
        {125, "\x81\x7D"},
        {126, std::string("\x81\x7E\x00\x7E", 4)},
        {65535, "\x81\x7E\xFF\xFF"},
        {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>(i * 7);  // bytes above 0x7F too
        const std::string frame = vantorra::EncodeTextFrame(text);
        ASSERT_EQ(frame.size(), c.header.size() + c.length) << c.length;
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.length;
        EXPECT_EQ(frame.substr(c.header.size()), text) << c.length;
    }
}

// The reused buffer of the broadcast must not keep bytes of a longer frame.
TEST(EncodeTextFrame, ReusedBufferHoldsOnlyTheNewFrame) {
    std::string frame;
    vantorra::EncodeTextFrame(std::string(70000, 'a'), frame);
    vantorra::EncodeTextFrame("hi", frame);
    EXPECT_EQ(frame, "\x81\x02hi");
}

}  // namespace
