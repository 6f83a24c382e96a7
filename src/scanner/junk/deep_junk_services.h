#pragma once
// The deep scan's sessions and rules, as the deep-junk delete asks for them.
#include <memory>

#include "cleaner/cleaner_services.h"

namespace marsolin::scanner::junk {

std::shared_ptr<cleaner::DeepJunkServices> make_deep_junk_services();

}  // namespace marsolin::scanner::junk
