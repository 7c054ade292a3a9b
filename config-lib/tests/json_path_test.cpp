// The member path of a failing decode: its text form, and the segments each level
// adds, also when the text comes from a file through the reader's buffer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json/path.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using SegmentKind = json::PathSegment::Kind;

json::PathSegment key(std::string k) { return {SegmentKind::key, std::move(k), 0}; }
json::PathSegment index(std::size_t i) { return {SegmentKind::index, {}, i}; }
json::PathSegment unnamed() { return {}; }

TEST(JsonPath, TextForm) {
  const std::vector<std::pair<json::MemberPath, std::string>> cases = {
      {{}, "."},
      {{{key("Ports"), index(2), key("MTU")}}, "Ports[2].MTU"},
      {{{index(0), key("a")}}, "[0].a"},
      {{{key("MSTI"), index(0), key("Ports"), index(1), index(0)}}, "MSTI[0].Ports[1][0]"},
      {{{key("Ports"), index(2), unnamed()}}, "Ports[2].?"},
      {{{key("a.b"), key("")}}, "a.b."},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(path.to_string(), text);
  EXPECT_FALSE((json::MemberPath{{unnamed(), unnamed()}}).names_a_value());
  EXPECT_FALSE(json::MemberPath{}.names_a_value());
  EXPECT_TRUE((json::MemberPath{{unnamed(), index(0)}}).names_a_value());
}

struct Leaf {
  static constexpr std::string_view kJsonName = "Leaf";
  std::vector<std::int32_t> counts;
  static constexpr auto json_fields() { return std::tuple{json::field("counts", &Leaf::counts)}; }
};

struct Tree {
  static constexpr std::string_view kJsonName = "Tree";
  std::vector<Leaf> leaves;
  static constexpr auto json_fields() { return std::tuple{json::field("leaves", &Tree::leaves)}; }
};

struct Failure {
  std::string error;
  std::string path;
};

Failure failure_from_file(testing::TempRoot& root, const std::string& text, bool track = true) {
  root.write_file("/tmp/tree.json", text);
  const int fd = ::open(root.path("/tmp/tree.json").c_str(), O_RDONLY);
  json::Reader reader(fd);
  if (track) reader.track_paths();
  auto result = json::decode<Tree>(reader);
  ::close(fd);
  if (result) return {"ok", ""};
  return {result.error().to_string(), reader.take_path().to_string()};
}

// Keys and positions survive the buffer moving under them: an unknown key's value
// longer than the buffer, and a failure deep in a long list.
TEST(JsonPath, FromAFileThroughTheBuffer) {
  testing::TempRoot root;
  std::string leaves;
  for (int i = 0; i < 2000; ++i) leaves += R"({"counts":[1,2,3]},)";
  const std::string big_key = "note " + std::string(100, 'k');
  const std::string long_value = "[\"" + std::string(3 * json::Reader::kBufferSize, 'v') + "\",]";
  Failure f = failure_from_file(
      root, R"({"leaves":[)" + leaves + R"({")" + big_key + R"(":)" + long_value + "}]}");
  EXPECT_EQ(f.path, "leaves[2000]." + big_key);
  EXPECT_TRUE(f.error.starts_with("expected value at line 1 column ")) << f.error;

  f = failure_from_file(root, R"({"leaves":[)" + leaves + R"({"counts":[1,"x"]}]})");
  EXPECT_EQ(f.path, "leaves[2000].counts[1]");
  // Off, the same failure leaves no path.
  f = failure_from_file(root, R"({"leaves":[{"counts":[1,"x"]}]})", false);
  EXPECT_EQ(f.path, ".");
  EXPECT_EQ(f.error, R"(invalid type: string "x", expected i32 at line 1 column 27)");
}

}  // namespace
}  // namespace quarvel
