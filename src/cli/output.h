#pragma once

#include "cli/styled_text.h"
#include "os/console.h"

namespace quillet::cli {

/// Writes styled text to a stream, coloured or plain as the environment and the
/// stream decide: SGR escapes, console attributes, or no styling at all.
void write_styled(os::Stream stream, const StyledText& text);

/// Writes styled text to a console through its text attributes: the error
/// label red, valid pieces green, invalid ones yellow; bold and underline are
/// dropped. For a console that refused escape processing. Declared here only
/// for tests/windows/console_attributes.cpp: Wine's console never refuses, so
/// the tests cannot reach this writer through write_styled.
void write_with_attributes(os::Stream stream, const StyledText& text);

} // namespace quillet::cli
