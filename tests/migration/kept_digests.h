#pragma once
// Where an elevated run keeps digests only administrators may change, as
// the tests hand it in (Wine lets any process write HKLM).
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/key_security.h"

namespace marsolin::migration::testing {

class KeptDigests final : public platform::AdminDigests {
 public:
  Result<void> add(const std::string& digest) override {
    kept.insert(digest);
    return ok();
  }
  bool has(const std::string& digest) const override { return kept.contains(digest); }
  void remove(const std::string& digest) override { kept.erase(digest); }
  Result<void> set(const std::string& name, const std::vector<std::string>& digests) override {
    named[name] = digests;
    return ok();
  }
  std::vector<std::string> under(const std::string& name) const override {
    auto it = named.find(name);
    return it == named.end() ? std::vector<std::string>{} : it->second;
  }
  void clear(const std::string& name) override { named.erase(name); }

  std::set<std::string> kept;
  std::map<std::string, std::vector<std::string>> named;
};

}  // namespace marsolin::migration::testing
