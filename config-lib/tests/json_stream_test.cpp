#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "json/codec.hpp"
#include "json/number_text.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

struct Item {
  static constexpr std::string_view kJsonName = "Item";
  std::string name;
  double value = 0;
  std::vector<std::int64_t> counts;
  static constexpr auto json_fields() {
    return std::tuple{json::field("name", &Item::name), json::field("value", &Item::value),
                      json::field("counts", &Item::counts)};
  }
  friend bool operator==(const Item&, const Item&) = default;
};

struct Items {
  static constexpr std::string_view kJsonName = "Items";
  std::vector<Item> items;
  static constexpr auto json_fields() { return std::tuple{json::field("items", &Items::items)}; }
  friend bool operator==(const Items&, const Items&) = default;
};

// Decodes `text` from a file through the buffered reader.
std::expected<Items, json::DecodeError> from_file(testing::TempRoot& root,
                                                  const std::string& text) {
  root.write_file("/tmp/items.json", text);
  const int fd = ::open(root.path("/tmp/items.json").c_str(), O_RDONLY);
  json::Reader reader(fd);
  auto result = json::decode<Items>(reader);
  ::close(fd);
  return result;
}

TEST(JsonStream, TokensAcrossBufferBoundariesDecodeAsFromMemory) {
  testing::TempRoot root;
  Items items;
  for (int i = 0; i < 900; ++i) {
    items.items.push_back({"item \"" + std::to_string(i) + "\" \xc3\xa9" + std::string(i % 37, 'x'),
                           i * 1.0625e-3,
                           {i, -i, 9223372036854775807}});
  }
  items.items.push_back({std::string(20000, 'L'), 1e300, {}});  // longer than the buffer
  const std::string text = json::encode_text(items, json::Layout::pretty);
  ASSERT_GT(text.size(), 4 * json::Reader::kBufferSize);
  auto decoded = from_file(root, text);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(*decoded, items);
  EXPECT_EQ(json::decode_text<Items>(text).value(), items);
}

TEST(JsonStream, ErrorPositionsCountLinesAcrossBuffers) {
  testing::TempRoot root;
  std::string text = "{\"items\":[\n";
  for (int i = 0; i < 2000; ++i)
    text += R"(  {"name":"n","value":1,"counts":[]},)"
            "\n";
  text += R"(  {"name":"n","value":1,"counts":[1.5]}]})";
  auto decoded = from_file(root, text);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().to_string(),
            "invalid type: floating point `1.5`, expected i64 at line 2002 column 38");
  EXPECT_EQ(json::decode_text<Items>(text).error(), decoded.error());
  // The end of the file inside a value.
  decoded = from_file(root, text.substr(0, 30000));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().category, json::ErrorCategory::eof);
}

TEST(JsonStream, UnreadableDescriptorIsAnIoFailure) {
  json::Reader reader(-1);
  auto decoded = json::decode<Items>(reader);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "EOF while parsing a value");
  testing::TempRoot root;
  const int fd = ::open(root.path("/tmp").c_str(), O_RDONLY | O_DIRECTORY);
  json::Reader dir(fd);
  decoded = json::decode<Items>(dir);
  ::close(fd);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().category, json::ErrorCategory::io);
  EXPECT_EQ(decoded.error().to_string(), "Is a directory");
}

TEST(JsonWriter, LayoutsAndValues) {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.end_array();
  w.key("b");
  w.begin_object();
  w.end_object();
  w.key("c");
  w.begin_array();
  w.number(std::int64_t{-1});
  w.begin_object();
  w.key("d");
  w.string("x\"\\/\n\x1f\x7f\xc3\xa9");
  w.end_object();
  w.end_array();
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    -1,\n    {\n      \"d\": "
            "\"x\\\"\\\\/\\n\\u001f\x7f\xc3\xa9\"\n    }\n  ]\n}");
  std::string compact;
  json::Writer c(compact);
  c.begin_array();
  for (const float f : {0.1f, 230.5f, 1.0f, NAN, -INFINITY}) c.number(f);
  for (const double d : {0.1, 5.0, 0.00042, 1500000000000000.0, 1e16, 2.5e-7, -0.0, 0.0}) {
    c.number(d);
  }
  c.number(static_cast<double>(0.1f));
  c.number(std::uint32_t{0});
  c.boolean(false);
  c.null();
  c.end_array();
  EXPECT_EQ(compact,
            "[0.1,230.5,1.0,null,null,0.1,5.0,0.00042,1500000000000000.0,1e+16,2.5e-7,-0.0,0.0,"
            "0.10000000149011612,0,false,null]");
}

}  // namespace
}  // namespace quarvel
