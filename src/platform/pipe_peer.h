#pragma once
// Who is at the other end of a named pipe: the server's process and the
// account that process runs as, so a client can tell the service it means
// from a program that made the pipe first.
#include <windows.h>

#include <string>

#include "core/result.h"

namespace marsolin::platform {

// The id of the process serving a pipe the client opened.
Result<unsigned long> pipe_server_process(HANDLE pipe);

// The account a process runs as, as SID text ("S-1-5-18" for LocalSystem).
Result<std::string> process_account(unsigned long process_id);

}  // namespace marsolin::platform
