#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::json {

// One step from a document's top down to a value: a member key (escapes decoded), an
// element position, or a place where no key could be read.
struct PathSegment {
  enum class Kind : std::uint8_t { key, index, unnamed };
  Kind kind = Kind::unnamed;
  std::string key;
  std::size_t index = 0;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// Where in a document a value stands, from the top.
struct MemberPath {
  std::vector<PathSegment> segments;

  // "Ports[2].MTU", "MSTI[0].Ports[1][0]", "Ports[2].?"; "." for the top itself.
  std::string to_string() const;
  // Whether any segment is a key or a position (not only unread keys).
  bool names_a_value() const;
  friend bool operator==(const MemberPath&, const MemberPath&) = default;
};

}  // namespace quarvel::json
