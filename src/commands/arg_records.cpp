#include "commands/arg_records.h"

#include "core/strfmt.h"
#include "ipc/args.h"

namespace marsolin {

using namespace ipc;

// Each converter stops at the first bad field and passes its description on.
#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return std::move(var).take_error();

Result<DeleteRequest> DeleteRequest::from_arg(const Json& j) {
  TAKE(paths, field_text_list(j, "paths"));
  return DeleteRequest{std::move(*paths)};
}

Result<ScanRequest> ScanRequest::from_arg(const Json& j) {
  // Also accepted as a one-element array holding the list.
  if (j.is_array()) {
    if (j.size() != 1) return err(strfmt("invalid length {}, expected struct ScanRequest with 1 element", j.size()));
    if (j[0].is_null()) return ScanRequest{};
    TAKE(list, arg_text_list(j[0]));
    return ScanRequest{std::move(*list)};
  }
  TAKE(categories, field_optional_text_list(j, "categories"));
  return ScanRequest{std::move(*categories)};
}

#undef TAKE

}  // namespace marsolin
