/*
 * Turns page text into a tree of nodes once, then renders that tree for each set of values.
 * Parsing is recursive: the body of an "if" is read by a deeper call, so the call stack tracks
 * nesting and a tag without its partner becomes an error. Rendering looks names up in the context
 * and appends to a single string; the tree stays unchanged, and copies of a template share it.
 * Names are not checked while parsing: one the context lacks prints nothing or takes the else
 * side.
 */
#include "server/page_template.hpp"

#include <fmt/format.h>

#include "text/text.hpp"

namespace quarvel::webui {

struct PageTemplate::Node {
  enum class Kind { text, value, branch } kind;
  std::string text;  // text, or the value's / condition's name
  std::vector<Node> then_nodes, else_nodes;
};

namespace {

using Node = PageTemplate::Node;

// Nested nodes() calls share `pos`, so the outer call carries on where the inner one stopped. The
// nodes own copies of their text and may outlive `src`.
struct Parser {
  std::string_view src;
  std::size_t pos = 0;

  // Parses until "{% else %}"/"{% endif %}" (returned in `stop`) or the end.
  std::expected<std::vector<Node>, std::string> nodes(std::string* stop) {
    std::vector<Node> out;
    while (pos < src.size()) {
      const auto open = src.find('{', pos);
      const bool tag = open != std::string_view::npos && open + 1 < src.size() &&
                       (src[open + 1] == '{' || src[open + 1] == '%');
      // A lone '{', as in CSS, is plain text. The brace goes into the piece so that `pos` moves
      // past it: "a{b" gives "a{" and then "b".
      if (!tag) {
        const auto end = open == std::string_view::npos ? src.size() : open + 1;
        out.push_back({Node::Kind::text, std::string(src.substr(pos, end - pos)), {}, {}});
        pos = end;
        continue;
      }
      if (open > pos)
        out.push_back({Node::Kind::text, std::string(src.substr(pos, open - pos)), {}, {}});
      const bool is_value = src[open + 1] == '{';
      const std::string_view closer = is_value ? "}}" : "%}";
      const auto close = src.find(closer, open + 2);
      if (close == std::string_view::npos) {
        return std::unexpected(fmt::format("unclosed tag at byte {}", open));
      }
      const auto words = text::split_words(src.substr(open + 2, close - open - 2));
      pos = close + 2;
      if (is_value) {
        if (words.size() != 1) return std::unexpected(fmt::format("bad value at byte {}", open));
        out.push_back({Node::Kind::value, std::string(words[0]), {}, {}});
        continue;
      }
      if (words.size() == 2 && words[0] == "if") {
        Node branch{Node::Kind::branch, std::string(words[1]), {}, {}};
        // Tells which tag ended the inner call. It is empty when the text ran out, so the endif
        // test below fails; a second else fails it too.
        std::string end;
        auto then_nodes = nodes(&end);
        if (!then_nodes) return then_nodes;
        branch.then_nodes = std::move(*then_nodes);
        if (end == "else") {
          auto else_nodes = nodes(&end);
          if (!else_nodes) return else_nodes;
          branch.else_nodes = std::move(*else_nodes);
        }
        if (end != "endif")
          return std::unexpected(fmt::format("if without endif at byte {}", open));
        out.push_back(std::move(branch));
        continue;
      }
      if (words.size() == 1 && (words[0] == "else" || words[0] == "endif") && stop) {
        *stop = std::string(words[0]);
        return out;
      }
      return std::unexpected(fmt::format("unknown tag at byte {}", open));
    }
    if (stop) *stop = "";
    return out;
  }
};

void render_nodes(const std::vector<Node>& nodes, const TemplateContext& context,
                  std::string& out) {
  for (const Node& n : nodes) {
    if (n.kind == Node::Kind::text) {
      out += n.text;
      continue;
    }
    const auto it = context.find(n.text);
    const std::optional<std::string>* value = it == context.end() ? nullptr : &it->second;
    if (n.kind == Node::Kind::value) {
      if (value && value->has_value()) out += html_escape(**value);
    } else {
      // An empty string counts as absent here, just like a missing name or a nullopt.
      const bool present = value && value->has_value() && !(*value)->empty();
      render_nodes(present ? n.then_nodes : n.else_nodes, context, out);
    }
  }
}

}  // namespace

std::expected<PageTemplate, std::string> PageTemplate::parse(std::string_view text) {
  Parser p{text};
  std::string stop;
  auto nodes = p.nodes(&stop);
  if (!nodes) return std::unexpected(nodes.error());
  // No "if" is open at the top level, so an else or endif that ended the parse has no partner.
  if (!stop.empty()) return std::unexpected("stray {% " + stop + " %}");
  PageTemplate t;
  t.nodes_ = std::make_shared<const std::vector<Node>>(std::move(*nodes));
  return t;
}

std::string PageTemplate::render(const TemplateContext& context) const {
  std::string out;
  // A default-constructed template has no tree and renders as an empty string.
  if (nodes_) render_nodes(*nodes_, context, out);
  return out;
}

// Works byte by byte; UTF-8 sequences pass through whole, as none of their bytes equals an ASCII
// character.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quarvel::webui
