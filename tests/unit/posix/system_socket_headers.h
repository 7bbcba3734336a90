#pragma once

// The system's socket structures, for tests of the conversions that use them.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
