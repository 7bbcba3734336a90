#pragma once

// The system's socket structures, for tests of the conversions that use them.
#include <winsock2.h>
#include <ws2tcpip.h>
