// Runs our grep or glob tool once on a folder and prints its answer, for timing by
// bench/search_bench.sh. The last line printed is the number of lines of the answer.
//
//   tandri_search_bench grep FOLDER PATTERN LIMIT
//   tandri_search_bench glob FOLDER PATTERN LIMIT

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/builtin_tools.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s grep|glob FOLDER PATTERN LIMIT\n", argv[0]);
    return 2;
  }
  const std::string_view tool = argv[1];
  tandri::json input = {{"pattern", argv[3]}, {"limit", std::strtoull(argv[4], nullptr, 10)}};
  const std::optional<std::string> project = std::string(argv[2]);
  tandri::ToolResult result = tool == "grep" ? tandri::execute_grep(input, project)
                              : tool == "glob"
                                  ? tandri::execute_glob(input, project)
                                  : tandri::ToolResult(tandri::Err(std::string("unknown tool")));
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  const std::string& text = *result;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The number of lines of the answer.
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  std::printf("\n%zu\n", text.empty() ? 0 : lines + 1);
  return 0;
}
