/*
 * Compiles a glob text into per-component token lists and walks the file system to report paths
 * that match. compile splits the base and the pattern at "/", turning base parts into literal
 * components and parsing pattern parts into Literal, Star, AnyChar and Class tokens. walk hands
 * the list to a Walker that starts at "/" or ".". Walker::expand either looks up a plain name with
 * lstat or lists a folder, and visit and match test each entry's name before recursing into the
 * next component. Results reach the caller through yield, and a false return from the callback
 * unwinds every level of the recursion.
 */
#include "tools/glob_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <set>

#include <fmt/format.h>

namespace tandri {

struct GlobPattern::Token {
  // Star and AnyChar use neither text nor ranges; Class ranges hold decoded code points, so they
  // compare whole UTF-8 characters.
  enum Kind { Literal, AnyChar, Star, Class } kind;
  std::string text;                                   // Literal: the bytes to match
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class: inclusive ranges
  bool negated = false;                               // Class: "[!...]"
};

struct GlobPattern::Component {
  bool recursive = false;  // "**"
  bool literal = false;    // no wildcard: looked up directly, never listed
  std::string text;        // the component as written (for literal lookups)
  // Empty for a "**" component, which is recognized by `recursive` alone.
  std::vector<Token> tokens;
};

namespace {

using Token = GlobPattern::Token;
using Component = GlobPattern::Component;

constexpr char32_t kInvalidByte = 0xFFFFFFFF;  // a byte that is not UTF-8: matches no range

// Decodes the character at text[i]; `length` gets its size in bytes (1 for a stray byte).
char32_t decode_char(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte gives the sequence length: 0xC3 gives 2, 0xE2 gives 3, and a continuation byte
  // (0x80 to 0xBF) gives 0, which is a stray byte.
  std::size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // A truncated sequence at the end of the text is one stray byte, so callers always advance by at
  // least 1 and never read past the end.
  if (need == 0 || i + need > text.size()) {
    length = 1;
    return lead < 0x80 ? lead : kInvalidByte;
  }
  // The mask keeps the lead's payload bits. For "é" (C3 A9): need is 2, the mask is 0x1F and value
  // is 0x03; the loop then gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t value = need == 1 ? lead : lead & (0x7F >> need);
  for (std::size_t k = 1; k < need; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if ((byte & 0xC0) != 0x80) {
      length = 1;
      return kInvalidByte;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  length = need;
  return value;
}

// Used by "?" and by star backtracking, so both consume a whole UTF-8 character rather than one
// byte.
std::size_t char_length(std::string_view text, std::size_t i) {
  std::size_t length;
  decode_char(text, i, length);
  return length;
}

bool class_matches(const Token& token, char32_t c) {
  bool in = false;
  for (const auto& [low, high] : token.ranges) {
    if (c >= low && c <= high) {
      in = true;
      break;
    }
  }
  // Comparing with `negated` flips the result for "[!...]".
  return in != token.negated;
}

// Iterative matching with one backtrack point, the last Star seen. For [Star, Literal "c"] against
// "abc", the literal fails at "a" and then "b", the star takes one character each time, and "c"
// finally matches.
bool matches(const std::vector<Token>& tokens, std::string_view name) {
  std::size_t ti = 0, ni = 0;
  std::size_t star_ti = std::string_view::npos, star_ni = 0;
  while (ni < name.size()) {
    if (ti < tokens.size()) {
      const Token& token = tokens[ti];
      switch (token.kind) {
        case Token::Star:
          star_ti = ti++;
          star_ni = ni;
          continue;
        case Token::Literal:
          if (name.substr(ni).starts_with(token.text)) {
            ni += token.text.size();
            ++ti;
            continue;
          }
          break;
        case Token::AnyChar:
          ni += char_length(name, ni);
          ++ti;
          continue;
        case Token::Class: {
          std::size_t length;
          if (class_matches(token, decode_char(name, ni, length))) {
            ni += length;
            ++ti;
            continue;
          }
          break;
        }
      }
    }
    // A mismatch, or tokens used up with name left over, fails outright when no star came before.
    if (star_ti == std::string_view::npos) return false;
    // Let the last star take one more character and try again from there.
    star_ni += char_length(name, star_ni);
    ni = star_ni;
    ti = star_ti + 1;
  }
  while (ti < tokens.size() && tokens[ti].kind == Token::Star) ++ti;
  return ti == tokens.size();
}

// `position` counts from the start of base + "/" + pattern.
std::string syntax_error(std::size_t position, std::string_view message) {
  return fmt::format("Pattern syntax error near position {}: {}", position, message);
}

// Parses one component; `offset` is its position in the whole pattern text for messages.
Result<Component, std::string> parse_component(std::string_view text, std::size_t offset) {
  Component component;
  component.text = std::string(text);
  // "**" is recursive only as a whole component. "a**" fails below, and so does "***", each with
  // its own message.
  if (text == "**") {
    component.recursive = true;
    return component;
  }
  auto add_literal = [&](std::string_view bytes) {
    if (!component.tokens.empty() && component.tokens.back().kind == Token::Literal) {
      component.tokens.back().text.append(bytes);
    } else {
      component.tokens.push_back({Token::Literal, std::string(bytes), {}, false});
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      if (i + 1 < text.size() && text[i + 1] == '*') {
        if (i + 2 < text.size() && text[i + 2] == '*') {
          return Err(
              syntax_error(offset + i, "wildcards are either regular `*` or recursive `**`"));
        }
        return Err(
            syntax_error(offset + i, "recursive wildcards must form a single path component"));
      }
      component.tokens.push_back({Token::Star, {}, {}, false});
      ++i;
    } else if (c == '?') {
      component.tokens.push_back({Token::AnyChar, {}, {}, false});
      ++i;
    } else if (c == '[') {
      Token token{Token::Class, {}, {}, false};
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        token.negated = true;
        ++j;
      }
      bool closed = false;
      bool first = true;
      while (j < text.size()) {
        // A "]" right after "[" or "[!" is a member, so "[]a]" holds "]" and "a".
        if (text[j] == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        std::size_t length;
        const char32_t low = decode_char(text, j, length);
        j += length;
        char32_t high = low;
        // A "-" before "]" is literal, so "[a-]" holds "a" and "-".
        if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
          high = decode_char(text, j + 1, length);
          j += 1 + length;
        }
        token.ranges.emplace_back(low, high);
      }
      // An unclosed "[" is an error reported at the bracket's position.
      if (!closed) return Err(syntax_error(offset + i, "invalid range pattern"));
      component.tokens.push_back(std::move(token));
      i = j + 1;
    } else {
      // Plain characters are copied whole, and add_literal merges neighbours, so "abc" becomes one
      // Literal token.
      std::size_t length = char_length(text, i);
      add_literal(text.substr(i, length));
      i += length;
    }
  }
  // A component with no wildcard is looked up by name rather than found by listing its folder.
  component.literal = component.tokens.size() == 1 && component.tokens[0].kind == Token::Literal;
  return component;
}

// Base parts keep wildcard characters as literal bytes.
Component literal_component(std::string_view text) {
  Component component;
  component.literal = true;
  component.text = std::string(text);
  component.tokens.push_back({Token::Literal, std::string(text), {}, false});
  return component;
}

std::string join(const std::string& folder, std::string_view name) {
  // Under "." the name stands alone, so relative results carry no "./" prefix.
  if (folder == ".") return std::string(name);
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  // Avoids "//" when the folder is "/".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string_view file_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

bool is_dir_following_links(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DirEntry {
  std::string name;
  FileKind kind;  // Unknown for links and types readdir did not give
};

// Device and inode identify a folder whatever path reached it. The defaulted comparison orders it
// in std::set.
struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

// One walk over the file system for a compiled pattern.
class Walker {
 public:
  // Holds references to the components and the callback, so it lives only for one walk call.
  Walker(const std::vector<Component>& components, bool require_dir,
         const std::function<bool(const GlobMatch&)>& visit)
      : components_(components), require_dir_(require_dir), visit_(visit) {}

  // Returns false once the visitor asked to stop.
  bool expand(const std::string& path, std::size_t index) {
    const Component& component = components_[index];
    if (component.literal) {
      // The presence of "." and ".." is judged by whether `path` is a folder (links followed), not
      // by lstat of the joined name.
      const bool special = component.text == "." || component.text == "..";
      std::string next = join(path, component.text);
      struct stat info {};
      const bool present =
          special ? is_dir_following_links(path) : ::lstat(next.c_str(), &info) == 0;
      if (!present) return true;
      if (index + 1 == components_.size()) return yield(next, FileKind::Unknown);
      return expand(next, index + 1);
    }
    std::vector<DirEntry> entries;
    std::optional<FolderId> id;
    // list returns true only after setting `id`, so the dereference below relies on that.
    if (!list(path, entries, id)) return true;
    // A "**" component that starts a folder's walk enters that folder only once.
    if (component.recursive && !first_entry(*id, index)) return true;
    return visit_entries(path, entries, index);
  }

 private:
  bool visit_entries(const std::string& folder, std::vector<DirEntry>& entries, std::size_t index) {
    for (auto& entry : entries) {
      if (!visit(join(folder, entry.name), entry.kind, index)) return false;
    }
    return true;
  }

  // `path` is a candidate for components_[index].
  bool visit(const std::string& path, FileKind kind, std::size_t index) {
    const Component& component = components_[index];
    if (!component.recursive) return match(path, kind, index);

    std::size_t last = index;
    while (last + 1 < components_.size() && components_[last + 1].recursive) ++last;
    const bool ends_pattern = last + 1 == components_.size();
    // Links and entries without a d_type are resolved with stat, so a link to a folder is
    // descended.
    if (kind == FileKind::Unknown) kind = resolve_kind(path);
    if (kind != FileKind::Directory) {
      // A non-folder can only match the component after the run. When the run ends the pattern, it
      // yields folders only.
      return ends_pattern ? true : match(path, kind, last + 1);
    }
    // A folder: it may be where the rest of the pattern starts, and its contents are
    // candidates for "**" again. Its own matches come before its contents'.
    std::vector<DirEntry> entries;
    std::optional<FolderId> id;
    const bool listed = list(path, entries, id);
    if (ends_pattern) {
      if (!yield(path, kind)) return false;
    } else if (!match(path, kind, last + 1)) {
      return false;
    }
    if (!listed || !first_entry(*id, index)) return true;
    return visit_entries(path, entries, index);
  }

  // True the first time "**" at `index` enters the folder. Links may lead into one folder
  // by many paths, or round in a cycle (/proc/*/root leads back to "/"): its contents are
  // walked once per search.
  bool first_entry(const FolderId& id, std::size_t index) {
    // `second` is false when the pair is already present. The key includes the index, so separate
    // "**" components each walk a folder once.
    return walked_folders_.emplace(id, index).second;
  }

  bool match(const std::string& path, FileKind kind, std::size_t index) {
    // A name mismatch prunes only this branch, so it returns true and the walk goes on.
    if (!matches(components_[index].tokens, file_name(path))) return true;
    if (index + 1 == components_.size()) return yield(path, kind);
    const bool known_not_folder = kind == FileKind::RegularFile || kind == FileKind::Other;
    // A known non-folder is not listed for a wildcard next component; a literal next component is
    // still looked up.
    if (known_not_folder && !components_[index + 1].literal) return true;
    return expand(path, index + 1);
  }

  bool yield(const std::string& path, FileKind kind) {
    // Set when the pattern ended with "/": only folders are reported.
    if (require_dir_) {
      if (kind == FileKind::Unknown) kind = resolve_kind(path);
      if (kind != FileKind::Directory) return true;
    }
    return visit_(GlobMatch{path, kind});
  }

  static FileKind resolve_kind(const std::string& path) {
    struct stat info {};
    // A failing stat, such as on a dangling link, counts as Other, so the entry is neither
    // descended nor reported as a folder.
    if (::stat(path.c_str(), &info) != 0) return FileKind::Other;
    if (S_ISDIR(info.st_mode)) return FileKind::Directory;
    if (S_ISREG(info.st_mode)) return FileKind::RegularFile;
    return FileKind::Other;
  }

  // Reads a folder's entries sorted by name; false when it cannot be read.
  static bool list(const std::string& path, std::vector<DirEntry>& entries,
                   std::optional<FolderId>& id) {
    // O_DIRECTORY makes open fail on non-folders, so "listing" a file reads as an unreadable
    // folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0) id = FolderId{info.st_dev, info.st_ino};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      FileKind kind = FileKind::Unknown;
      switch (entry->d_type) {
        case DT_DIR:
          kind = FileKind::Directory;
          break;
        case DT_REG:
          kind = FileKind::RegularFile;
          break;
        // Links stay Unknown so that a later stat decides by their target.
        case DT_LNK:
        case DT_UNKNOWN:
          kind = FileKind::Unknown;
          break;
        default:
          kind = FileKind::Other;
          break;
      }
      entries.push_back({std::string(name), kind});
    }
    ::closedir(dir);
    // std::string comparison orders names by byte value, giving the walk order.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return id.has_value();
  }

  const std::vector<Component>& components_;
  const bool require_dir_;
  const std::function<bool(const GlobMatch&)>& visit_;
  // Pairs of folder and "**" index already entered during this walk.
  std::set<std::pair<FolderId, std::size_t>> walked_folders_;
};

}  // namespace

// Defined here, where Token and Component are complete types.
GlobPattern::GlobPattern(GlobPattern&&) noexcept = default;
GlobPattern& GlobPattern::operator=(GlobPattern&&) noexcept = default;
GlobPattern::~GlobPattern() = default;

Result<GlobPattern, std::string> GlobPattern::compile(std::optional<std::string_view> base,
                                                      std::string_view pattern) {
  GlobPattern compiled;
  const std::string_view first = base ? *base : pattern;
  // An empty base stands for "/". Otherwise the text that comes first decides whether the walk
  // starts at "/" or ".".
  compiled.absolute_ = (base && base->empty()) || (!first.empty() && first[0] == '/');
  // A pattern text that ends with "/" (so also a base with an empty pattern) names folders.
  compiled.require_dir_ = pattern.empty() ? base.has_value() : pattern.back() == '/';

  // Empty parts are skipped, so a leading "/" or "a//b" adds no component. Each part is passed
  // with its offset in `text`.
  auto split = [](std::string_view text, auto&& each) -> Status<std::string> {
    std::size_t i = 0;
    while (i <= text.size()) {
      std::size_t end = text.find('/', i);
      if (end == std::string_view::npos) end = text.size();
      if (end > i) {
        if (auto done = each(text.substr(i, end - i), i); !done) return done;
      }
      i = end + 1;
    }
    return Unit{};
  };
  std::size_t offset = 0;
  if (base) {
    (void)split(*base, [&](std::string_view part, std::size_t) -> Status<std::string> {
      compiled.components_.push_back(literal_component(part));
      return Unit{};
    });
    // The + 1 accounts for the "/" joining base and pattern, so error positions index the combined
    // text.
    offset = base->size() + 1;
  }
  auto parsed = split(pattern, [&](std::string_view part, std::size_t at) -> Status<std::string> {
    auto component = parse_component(part, offset + at);
    if (!component) return Err(std::move(component.error()));
    compiled.components_.push_back(std::move(*component));
    return Unit{};
  });
  if (!parsed) return Err(std::move(parsed.error()));
  return compiled;
}

void GlobPattern::walk(const std::function<bool(const GlobMatch&)>& visit) const {
  const std::string scope = absolute_ ? "/" : ".";
  // A pattern with no components, such as "/", reports "/" itself when absolute and nothing
  // otherwise.
  if (components_.empty()) {
    if (absolute_) visit(GlobMatch{scope, FileKind::Directory});
    return;
  }
  Walker walker(components_, require_dir_, visit);
  // The result is ignored: a stop request only needs to end the recursion.
  walker.expand(scope, 0);
}

}  // namespace tandri
