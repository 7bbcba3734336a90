#pragma once

#include "cli/styled_text.h"
#include "os/console.h"

namespace quillet::cli {

/// Writes styled text to a stream, coloured or plain as the environment and the
/// stream decide: SGR escapes, console attributes, or no styling at all.
void write_styled(os::Stream stream, const StyledText& text);

} // namespace quillet::cli
