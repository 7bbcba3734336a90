# Release builds carry the protections Debian's build flags give its packages:
# a stack protector, fortified libc calls, stack-clash probes, control-flow
# protection and read-only relocations bound at start-up. MinGW-w64 offers the
# stack protector (libssp, linked statically with -static) and fortified calls;
# ASLR with high entropy and NX are already its linker's defaults, and Windows
# probes every large stack frame on its own.
#
# Debug and RelWithDebInfo builds, which the sanitizer and fuzz presets use,
# are left alone: _FORTIFY_SOURCE would route libc calls past the sanitizers'
# interceptors.

# 1 in the configurations that get the protections, 0 in the others.
set(QUILLET_HARDENED "$<CONFIG:Release,MinSizeRel>")

if(WIN32)
  set(QUILLET_HARDENING_COMPILE_OPTIONS -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  set(QUILLET_HARDENING_LINK_OPTIONS -fstack-protector-strong)
else()
  set(QUILLET_HARDENING_COMPILE_OPTIONS
      -fstack-protector-strong -fstack-clash-protection -fcf-protection -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
      -Wformat -Werror=format-security)
  set(QUILLET_HARDENING_LINK_OPTIONS -Wl,-z,relro -Wl,-z,now)
endif()

# Hardens the code of TARGET, and the link of TARGET and of whatever links it:
# on Windows the stack protector and fortified calls need libssp at link time.
function(quillet_harden target)
  target_compile_options(${target} PRIVATE "$<${QUILLET_HARDENED}:${QUILLET_HARDENING_COMPILE_OPTIONS}>")
  target_link_options(${target} PUBLIC "$<${QUILLET_HARDENED}:${QUILLET_HARDENING_LINK_OPTIONS}>")
endfunction()
