// SPDX-License-Identifier: MIT
// The loader's size limit.
#include "common/load_limit.h"

#include "common/errors.h"

namespace bandlauf {

void CheckLoadSize(std::int64_t size, const std::string& path) {
  if (size > MaxLoadSize) throw Exception(FormatMessage("Datei %s ist zu groß", {path}));
}

}  // namespace bandlauf
