#pragma once
// Records keep their declared field order in JSON.
#include <nlohmann/json.hpp>

namespace marsolin {
using Json = nlohmann::ordered_json;
}
