/*
 * Narrows a 64-bit column to int32. A value outside that range records the first error and reads
 * as 0; for example, 3000000000 fails the row.
 */
#include "database/query.h"

#include <limits>

#include <fmt/format.h>

namespace tandri {

std::int32_t RowReader::integer32(int column) {
  const std::int64_t value = integer(column);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    if (!error_)
      error_ =
          DatabaseError::sqlite(fmt::format("Integer {} out of range at index {}", value, column));
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace tandri
