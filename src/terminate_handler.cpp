// The C++ runtime's default handler for an uncaught exception prints the
// exception's demangled type name, and so links in a full C++ demangler: close
// to half of the program's own size. quillet throws nothing itself; if the
// runtime ever terminates (say, out of memory), ending at once is enough.

#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

} // namespace __gnu_cxx
