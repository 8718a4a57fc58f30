// A module that asks for what the plugin must not: the floating-point
// std::to_chars of GCC 11's libstdc++, arc4random of glibc 2.36, and (by its
// link line) libutil. The ceiling check must refuse it and name each, or a
// passing check proves nothing.
#include <charconv>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int FixtureFormat(char* first, char* last, double v) {
    return static_cast<int>(std::to_chars(first, last, v, std::chars_format::fixed, 3).ptr - first) +
           static_cast<int>(arc4random() & 1);
}
