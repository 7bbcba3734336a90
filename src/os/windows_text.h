#pragma once

// Pure pieces of the Windows side, kept portable so the tests reach them on
// every build.

#include <string>
#include <string_view>
#include <vector>

namespace quillet::os {

/// Splits a command line the way the C runtime builds argv: argument zero ends
/// at the first blank outside quotes; later arguments honour quotes, "" inside
/// quotes, and backslashes that escape a quote.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

/// Whether a pipe's name (as GetFileInformationByHandleEx gives it) is the
/// pseudo-terminal of an MSYS or Cygwin terminal: \msys-HEX-ptyN-to-master,
/// \cygwin-HEX-ptyN-from-master, and both with "-nat" after them.
bool is_msys_or_cygwin_pty_name(std::u16string_view pipe_name);

} // namespace quillet::os
