#include "codecs/json_reply.hpp"

#include <exception>

#include "json/writer.hpp"

namespace quarvel::webui {

CodecReply json_reply(JsonValue value) {
  CodecReply reply{200, kJsonType, {}};
  try {
    reply.body.reserve(128);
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
