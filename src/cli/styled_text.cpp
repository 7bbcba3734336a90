/*
 * Builds text as a list of styled spans and renders it bare or with SGR escapes. Additions pass
 * through add(), which drops empty text and merges neighbours of one style, so equal pieces in a
 * row share one escape and one reset.
 */
#include "cli/styled_text.h"

#include "text/ascii.h"

namespace quillet::cli {

namespace {

std::string_view sgr_prefix(Style style) {
    switch (style) {
    case Style::plain: return "";
    case Style::heading: return "\x1b[1m\x1b[4m";
    case Style::error_label: return "\x1b[1m\x1b[31m";
    case Style::literal: return "\x1b[1m";
    case Style::valid: return "\x1b[32m";
    case Style::invalid: return "\x1b[33m";
    }
    return "";
}

} // namespace

StyledText& StyledText::add(Style style, std::string_view text) {
    if (text.empty()) {
        return *this;
    }
    if (!spans_.empty() && spans_.back().style == style) {
        spans_.back().text += text;
    } else {
        spans_.push_back({style, std::string(text)});
    }
    return *this;
}

StyledText& StyledText::append(const StyledText& other) {
    for (const auto& span : other.spans_) {
        add(span.style, span.text);
    }
    return *this;
}

void StyledText::trim_trailing_whitespace() {
    // A span that was white space throughout is removed and trimming goes on in the one before it:
    // "ab " followed by a span of "\n" ends as "ab".
    while (!spans_.empty()) {
        std::string& text = spans_.back().text;
        text.resize(text::trim_trailing_white_space(std::string_view(text)).size());
        if (!text.empty()) {
            return;
        }
        spans_.pop_back();
    }
}

std::string StyledText::to_plain() const {
    std::string out;
    for (const auto& span : spans_) {
        out += span.text;
    }
    return out;
}

std::string StyledText::to_sgr() const {
    std::string out;
    for (const auto& span : spans_) {
        // Plain spans get no reset either, so wholly plain text comes out as from to_plain().
        if (span.style == Style::plain) {
            out += span.text;
        } else {
            out += sgr_prefix(span.style);
            out += span.text;
            out += "\x1b[0m";
        }
    }
    return out;
}

} // namespace quillet::cli
