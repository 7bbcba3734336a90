/*
 * Scores the likeness of two texts in two passes over their code points. The first pairs equal
 * characters that stand close enough together and marks both; the second walks the marks in order
 * to count pairs that are out of sequence. The score is the mean of three ratios built from those
 * counts.
 */
#include "cli/jaro.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace quillet::cli {

double jaro_similarity(std::string_view first_text, std::string_view second_text) {
    const std::u32string a = text::utf8_to_code_points(first_text);
    const std::u32string b = text::utf8_to_code_points(second_text);
    if (a.empty() && b.empty()) {
        return 1.0;
    }
    if (a.empty() || b.empty()) {
        return 0.0;
    }
    const std::size_t longest = std::max(a.size(), b.size());
    // The test stops the unsigned subtraction from wrapping when the longer text has one
    // character; a length of 7 gives a window of 2.
    const std::size_t window = longest / 2 > 0 ? longest / 2 - 1 : 0;

    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t low = i > window ? i - window : 0;
        std::size_t high = std::min(i + window + 1, b.size());
        for (std::size_t j = low; j < high; ++j) {
            // A character of b can be claimed once, so "aa" against "a" has one match.
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) {
        return 0.0;
    }
    // Matched characters that stand in a different order in the two texts.
    std::size_t out_of_order = 0;
    for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_matched[i]) {
            continue;
        }
        // Needs no bounds check, as both texts have equally many marks.
        while (!b_matched[j]) {
            ++j;
        }
        if (a[i] != b[j]) {
            ++out_of_order;
        }
        ++j;
    }
    const double m = static_cast<double>(matches);
    // Half of them, as a real number: an odd count must not round down.
    const double t = static_cast<double>(out_of_order) / 2.0;
    // For "hlep" and "help", m is 4 and t is 1: (1 + 1 + 3/4) / 3 = 0.917.
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

} // namespace quillet::cli
