/*
 * Builds JSON replies in two passes over the value: text_size measures the compact text, then the
 * writer fills a body reserved to that size. The measure has to follow the writer's format to be
 * of use, but it serves only as a reservation, so a wrong count costs memory or a reallocation and
 * does not change the text.
 */
#include "codecs/json_reply.hpp"

#include <exception>

#include "json/number_text.hpp"
#include "json/writer.hpp"

namespace quarvel::webui {

namespace {

// Starts from the two quotes and one byte per character, then adds what escaping needs.
std::size_t quoted_size(std::string_view s) {
  std::size_t n = 2 + s.size();
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      // A two-character escape such as \n adds one byte.
      n += 1;
    } else if (c < 0x20) {
      n += 5;
    }
  }
  return n;
}

// The length of the compact text of `v`, so that the body is made in one allocation:
// a large reply grown by doubling copies itself and touches twice the memory.
std::size_t text_size(const JsonValue& v) {
  char digits[json::kNumberTextSize];
  switch (v.kind()) {
    case JsonValue::Kind::null:
      return 4;
    case JsonValue::Kind::boolean:
      return *v.as_bool() ? 4 : 5;
    case JsonValue::Kind::number:
      if (const auto* u = v.as_u64()) return json::format_uint(*u, digits);
      if (const auto* i = v.as_i64()) return json::format_int(*i, digits);
      if (const std::size_t n = json::format_double(*v.as_f64(), digits); n != 0) return n;
      // A zero length means the double has no number text; it is counted as the four letters of
      // null.
      return 4;
    case JsonValue::Kind::string:
      return quoted_size(*v.as_string());
    case JsonValue::Kind::array: {
      const json::Array& items = *v.as_array();
      // Two brackets and size - 1 commas make size + 1, so three items add 4; the empty array is a
      // case of its own because it has no comma to subtract.
      std::size_t n = items.empty() ? 2 : 1 + items.size();
      for (const JsonValue& item : items) n += text_size(item);
      return n;
    }
    case JsonValue::Kind::object: {
      const json::Object& object = *v.as_object();
      std::size_t n = object.empty() ? 2 : 1 + object.size();
      for (const json::Member& m : object.members()) {
        // The 1 is the colon.
        n += quoted_size(m.key) + 1 + text_size(m.value);
      }
      return n;
    }
  }
  return 0;
}

}  // namespace

CodecReply json_reply(JsonValue value) {
  CodecReply reply{200, kJsonType, {}};
  // The reservation is inside the try block, as it is the likeliest place for an allocation to
  // fail.
  try {
    reply.body.reserve(text_size(value));
    json::Writer writer(reply.body);
    json::write_value(writer, value);
  } catch (const std::exception& e) {  // the buffer could not grow
    return CodecReply{500, kPlainTextType, e.what()};
  }
  return reply;
}

JsonValue string_list_to_json(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const std::string& item : items) out.emplace_back(item);
  return JsonValue(std::move(out));
}

}  // namespace quarvel::webui
