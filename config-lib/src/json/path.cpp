/*
 * Renders a path of keys and positions as readable text, and tells whether such a path holds at
 * least one segment that was actually read.
 */
#include "json/path.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quarvel::json {

std::string MemberPath::to_string() const {
  if (segments.empty()) return ".";
  std::string out;
  bool first = true;
  for (const PathSegment& s : segments) {
    // An index gets no dot, since its brackets already set it apart: a, 0, b gives a[0].b.
    if (!first && s.kind != PathSegment::Kind::index) out += '.';
    first = false;
    switch (s.kind) {
      case PathSegment::Kind::key:
        out += s.key;
        break;
      case PathSegment::Kind::index:
        fmt::format_to(std::back_inserter(out), "[{}]", s.index);
        break;
      case PathSegment::Kind::unnamed:
        out += '?';
        break;
    }
  }
  return out;
}

// An empty path gives false.
bool MemberPath::names_a_value() const {
  return std::any_of(segments.begin(), segments.end(),
                     [](const PathSegment& s) { return s.kind != PathSegment::Kind::unnamed; });
}

}  // namespace quarvel::json
