#pragma once

#include <string>

namespace tandri {

// The one error of every storage operation.
struct DatabaseError {
  enum class Kind { Sqlite, Io, Lock };

  Kind kind;
  std::string message;  // the engine's or the system's text; empty for Lock

  static DatabaseError sqlite(std::string text) { return {Kind::Sqlite, std::move(text)}; }
  static DatabaseError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static DatabaseError lock() { return {Kind::Lock, {}}; }

  // "SQLite error: …", "IO error: …" or "Lock error": what commands show.
  std::string display() const;
  // Sqlite("…"), Io("…") or Lock: what the fatal start-up messages show.
  std::string diagnostic() const;
};

}  // namespace tandri
