#pragma once
// The stand-in's pnputil over a fixture driver store (stand_in_pnputil.cpp).
#include <filesystem>
#include <string>
#include <vector>

namespace stand_in {

// Runs one pnputil command line; what it prints goes to `out`, the exit code is returned.
int run_pnputil(const std::vector<std::string>& args, const std::filesystem::path& store,
                const std::filesystem::path& templates, std::string& out);

}  // namespace stand_in
