#include "cli/colour.h"

namespace quillet::cli {

namespace {

bool set_non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

Rendering coloured(const std::optional<std::string>& term, os::StreamKind kind) {
    if (kind == os::StreamKind::legacy_console && (!term || term == "dumb" || term == "cygwin")) {
        return Rendering::console_attributes;
    }
    return Rendering::escapes;
}

} // namespace

Rendering choose_rendering(const EnvironmentLookup& environment, const StreamKindQuery& stream_kind) {
    if (set_non_empty(environment(k_no_color.name))) {
        return Rendering::plain;
    }
    const auto term = environment(k_term.name);
    if (set_non_empty(environment(k_clicolor_force.name))) {
        return coloured(term, stream_kind());
    }
    const auto clicolor = environment(k_clicolor.name);
    if (clicolor == "0") {
        return Rendering::plain;
    }
    // TERM=dumb without CLICOLOR or CI is plain on any stream. Deciding it before
    // the query matters: asking about a console switches it to escape processing.
    if (term == "dumb" && !clicolor && !environment(k_ci.name)) {
        return Rendering::plain;
    }
    const os::StreamKind kind = stream_kind();
    if (kind == os::StreamKind::not_a_terminal) {
        return Rendering::plain;
    }
    return coloured(term, kind);
}

} // namespace quillet::cli
