#pragma once
// What the command bodies hand down to the engines, built once at start-up
// and fixed for the life of the application handle that carries it. Tests
// build their own; a default value answers the safe way everywhere.
#include "cleaner/cleaner_services.h"

namespace marsolin::ipc {

struct Services {
  cleaner::CleanerServices cleaner;
};

}  // namespace marsolin::ipc
