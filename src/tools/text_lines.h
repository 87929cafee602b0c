#pragma once

#include <string_view>
#include <vector>

namespace tandri {

// The lines of a text: each ends at "\n", a "\r" just before it is dropped, a final
// terminator opens no further line, a last line without one still counts, and an empty
// text has none. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The number of lines split_lines would give, without building them.
std::size_t count_lines(std::string_view text);

}  // namespace tandri
