#pragma once
// cpp-httplib as the bridge builds it. Every file of the program and its
// tests includes the library through here, so all of them see one set of
// settings (its functions are inline: two settings would be two programs).
#ifdef CPPHTTPLIB_HTTPLIB_H
#error "include shell/http.h, not httplib.h"
#endif

#include <winsock2.h>

// The system's longest queue of connections waiting to be accepted: with the
// library's five, a burst of the page's calls found the queue full and was reset.
#define CPPHTTPLIB_LISTEN_BACKLOG SOMAXCONN

#include <httplib.h>
