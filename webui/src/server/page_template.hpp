#pragma once

// The page template: HTML text with "{{ name }}" (the value, HTML-escaped) and
// "{% if name %} ... {% else %} ... {% endif %}" (present and not empty), nestable.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::webui {

using TemplateContext = std::map<std::string, std::optional<std::string>, std::less<>>;

class PageTemplate {
 public:
  // Errors name the problem and its byte offset.
  static std::expected<PageTemplate, std::string> parse(std::string_view text);
  std::string render(const TemplateContext& context) const;

  struct Node;

 private:
  std::shared_ptr<const std::vector<Node>> nodes_;
};

// The templates of the login page, by name ("index.html").
class PageTemplates {
 public:
  void add(std::string name, PageTemplate page) {
    pages_.emplace(std::move(name), std::move(page));
  }
  const PageTemplate* find(std::string_view name) const {
    auto it = pages_.find(name);
    return it == pages_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, PageTemplate, std::less<>> pages_;
};

// & < > " ' written as character references.
std::string html_escape(std::string_view text);

}  // namespace quarvel::webui
