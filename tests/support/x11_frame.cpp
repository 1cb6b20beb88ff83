/*
 * Picks the numbers out of the printed text of two X11 tools with regular expressions and combines
 * them into one outer frame.
 */
#include "support/x11_frame.hpp"

#include <regex>

namespace axb::test {

// With X 105, width 800 and extents "= 5, 5, 30, 5", x is 105 - 5 = 100 and width 800 + 5 + 5 =
// 810.
Frame frameFromXwininfo(const std::string& xwininfo, const std::string& frameExtents) {
    std::smatch m;
    const auto number = [&](const char* label) {
        const std::regex pattern(std::string(label) + R"(:\s+(-?\d+))");
        return std::regex_search(xwininfo, m, pattern) ? std::stod(m[1]) : -1;
    };
    double left = 0, right = 0, top = 0, bottom = 0;
    if (std::regex_search(frameExtents, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) {
        left = std::stod(m[1]);
        right = std::stod(m[2]);
        top = std::stod(m[3]);
        bottom = std::stod(m[4]);
    }
    return {number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
            number("Width") + left + right, number("Height") + top + bottom};
}

}  // namespace axb::test
