#include "cli/colour.h"

namespace quillet::cli {

namespace {

bool set_non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

} // namespace

bool colour_enabled(const EnvironmentLookup& environment, bool stream_is_terminal) {
    if (set_non_empty(environment("NO_COLOR"))) {
        return false;
    }
    if (set_non_empty(environment("CLICOLOR_FORCE"))) {
        return true;
    }
    auto clicolor = environment("CLICOLOR");
    if (clicolor == "0") {
        return false;
    }
    if (!stream_is_terminal) {
        return false;
    }
    auto term = environment("TERM");
    if (term != "dumb") {
        return true;
    }
    return clicolor.has_value() || environment("CI").has_value();
}

} // namespace quillet::cli
