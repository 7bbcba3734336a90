#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::cli {

/// The looks the parser's texts use; `plain` carries no styling at all.
enum class Style { plain, heading, error_label, literal, valid, invalid };

struct Span {
    Style style;
    std::string text;
};

/// Text as a list of styled spans, built first and written in one piece.
class StyledText {
  public:
    StyledText& plain(std::string_view text) { return add(Style::plain, text); }
    StyledText& styled(Style style, std::string_view text) { return add(style, text); }
    StyledText& append(const StyledText& other);

    /// Removes white space at the very end of the text.
    void trim_trailing_whitespace();

    const std::vector<Span>& spans() const { return spans_; }

    /// The text with no escape sequences at all.
    std::string to_plain() const;

    /// The text with SGR escapes: effects, then colour, then the text, then a reset.
    std::string to_sgr() const;

  private:
    StyledText& add(Style style, std::string_view text);
    std::vector<Span> spans_;
};

} // namespace quillet::cli
