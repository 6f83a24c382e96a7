#include "system_slim/extended_cache_rules.h"

#include "core/json_fields.h"
#include "core/json_read.h"
#include "core/strfmt.h"

namespace marsolin::system_slim {
namespace {

constexpr const char* k_file = "struct RuleFile";
constexpr const char* k_rule = "struct Rule";
constexpr const char* k_entry = "struct RuleEntry";

// Keys of the top-level object sit at depth 1, a rule's at 3, an entry's at 5.
std::string struct_at(int depth) {
  switch (depth) {
    case 1: return k_file;
    case 3: return k_rule;
    case 5: return k_entry;
    default: return {};
  }
}

template <class T>
Result<T> in_struct(Result<T> r, const char* type) {
  if (r) return r;
  return err(strfmt("{} in {}", r.error(), type));
}

Result<const Json*> field_array(const Json& obj, const char* name, const char* type) {
  auto it = obj.find(name);
  if (it == obj.end()) return err(strfmt("missing field `{}` in {}", name, type));
  if (!it->is_array()) return err(strfmt("{} in {}", type_mismatch(*it, "a sequence"), type));
  return &*it;
}

Result<RuleEntry> read_entry(const Json& v) {
  if (!v.is_object()) return err(type_mismatch(v, k_entry));
  auto dir = in_struct(field_text(v, "dir"), k_entry);
  if (!dir) return std::move(dir).take_error();
  auto pattern = in_struct(field_text(v, "pattern"), k_entry);
  if (!pattern) return std::move(pattern).take_error();
  return RuleEntry{std::move(*dir), std::move(*pattern)};
}

Result<Rule> read_rule(const Json& v) {
  if (!v.is_object()) return err(type_mismatch(v, k_rule));
  auto name = in_struct(field_text(v, "name"), k_rule);
  if (!name) return std::move(name).take_error();
  auto entries = field_array(v, "entries", k_rule);
  if (!entries) return std::move(entries).take_error();
  Rule rule{std::move(*name), {}};
  for (const auto& e : **entries) {
    auto entry = read_entry(e);
    if (!entry) return std::move(entry).take_error();
    rule.entries.push_back(std::move(*entry));
  }
  return rule;
}

}  // namespace

Result<RuleFile> parse_cache_rules(std::string_view text) {
  auto doc = parse_json_document(text, struct_at);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return err(type_mismatch(*doc, k_file));
  auto rules = field_array(*doc, "rules", k_file);
  if (!rules) return std::move(rules).take_error();
  RuleFile file;
  file.rules.reserve((*rules)->size());
  for (const auto& r : **rules) {
    auto rule = read_rule(r);
    if (!rule) return std::move(rule).take_error();
    file.rules.push_back(std::move(*rule));
  }
  return file;
}

}  // namespace marsolin::system_slim
