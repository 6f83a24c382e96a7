#pragma once
// The extended cache rule set: which folders of other programs hold caches,
// logs, crash dumps and downloaded packages. The program holds it as one
// JSON text built into it (extended_cache_rules.json, written by
// scripts/extract_cache_rules.py) and reads only the names and folders of
// it. No OS headers here.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::system_slim {

struct RuleEntry {
  std::string dir;  // "%LocalAppData%\…", "*" and "?" wild
  std::string pattern;
};

struct Rule {
  std::string name;
  std::vector<RuleEntry> entries;
};

struct RuleFile {
  std::vector<Rule> rules;
};

// Every field required, every other key skipped; a field missing, given
// twice or of the wrong type fails the whole text, naming the struct.
Result<RuleFile> parse_cache_rules(std::string_view text);

// The rule text built into the program.
std::string_view embedded_cache_rules();

}  // namespace marsolin::system_slim
