#pragma once

// The golden texts under tests/expected, shared with the black-box tests. They
// show what the program writes when invoked as "quillet"; "@VERSION@",
// "@COPYRIGHT@" and "@ABOUT@" in them stand for the product facts of the build
// under test, so a release edits none, and "@UNUSED_LETTER@" for the letter of
// no option, so a new option edits none.

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "product/version.h"

namespace quillet::testing {

inline std::filesystem::path expected_dir() { return std::filesystem::path(QUILLET_EXPECTED_DIR); }

/// An option the command does not have: a hyphen and the letter of no option.
inline constexpr char k_not_an_option[] = {'-', cli::k_unused_letter, '\0'};

/// The placeholders, and the facts of this build they stand for.
inline constexpr std::array<std::array<std::string_view, 2>, 4> k_placeholders{
    {{"@VERSION@", product::k_version},
     {"@COPYRIGHT@", product::k_copyright},
     {"@ABOUT@", product::k_about},
     {"@UNUSED_LETTER@", k_not_an_option + 1}}};

/// A golden file's bytes with the build's product facts in place of the
/// placeholders; empty when the file cannot be read, which no comparison with
/// a real text survives.
inline std::string read_golden(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [placeholder, value] : k_placeholders) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

/// What every run writes first on standard output.
inline std::string golden_banner() { return read_golden(expected_dir() / "banner.txt"); }

/// What -V and --version write after the banner.
inline std::string golden_version_line() { return read_golden(expected_dir() / "version.txt"); }

/// The help screen, plain (help.txt) or as a terminal gets it (help.colour.txt).
inline std::string golden_help(bool coloured = false) {
    return read_golden(expected_dir() / (coloured ? "help.colour.txt" : "help.txt"));
}

/// One sample error: NAME.args holds the arguments one per line, NAME.txt the
/// text on standard error, and NAME.colour.txt that text as a terminal gets it.
struct GoldenSample {
    std::string name;
    std::vector<std::string> arguments;
    std::string text;
    std::string coloured_text;
};

/// Names a sample in a failed case's report.
inline void PrintTo(const GoldenSample& sample, std::ostream* out) { *out << sample.name; }

inline std::vector<GoldenSample> golden_sample_errors() {
    std::vector<GoldenSample> samples;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(expected_dir() / "sample_errors", error)) {
        if (entry.path().extension() != ".args") {
            continue;
        }
        GoldenSample sample;
        sample.name = entry.path().stem().string();
        const std::string arguments = read_golden(entry.path());
        for (std::size_t start = 0; start < arguments.size();) {
            std::size_t end = arguments.find('\n', start);
            sample.arguments.push_back(arguments.substr(start, end - start));
            start = end == std::string::npos ? arguments.size() : end + 1;
        }
        sample.text = read_golden(std::filesystem::path(entry.path()).replace_extension(".txt"));
        sample.coloured_text = read_golden(std::filesystem::path(entry.path()).replace_extension(".colour.txt"));
        samples.push_back(std::move(sample));
    }
    std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return samples;
}

} // namespace quillet::testing
