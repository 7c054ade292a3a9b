#pragma once

// JSON replies: every answer is built as a JSON value, whose objects keep their members
// in ascending byte order of the keys (one member per key, the last put wins), and
// written compactly. Records give their value with serialize().

#include <string>
#include <vector>

#include "codecs/reply.hpp"
#include "json/value.hpp"

namespace quarvel::webui {

using JsonValue = json::Value;

// 200, "application/json", the compact text of `value`; 500 with a plain-text reason
// when the text cannot be made.
CodecReply json_reply(JsonValue value);

// An array of texts.
JsonValue string_list_to_json(const std::vector<std::string>& items);

// An array of the records' values, in list order.
template <class T>
JsonValue list_to_json(const std::vector<T>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(item.serialize());
  return JsonValue(std::move(out));
}

}  // namespace quarvel::webui
