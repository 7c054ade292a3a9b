// GET "/" (the login page from its template) and GET "/main" (the application page).

#include "http/form.hpp"
#include "platform/platform.hpp"
#include "routes/route_groups.hpp"
#include "server/page_template.hpp"
#include "server/static_files.hpp"
#include "startup/router.hpp"

namespace quarvel::webui {

namespace {

// The login page takes its optional error text from the query string. An absent value stays an
// empty optional and is still handed to the template under the name "error", so the template
// decides what to show without one.
Response index_handler(const Request& request, const PagePart& page) {
  std::optional<std::string> error;
  // The false makes the field optional, so a plain visit to "/" is not refused.
  const FormField fields[] = {{"error", &error, false}};
  if (auto read = read_query(request, fields); !read) return std::move(read.error());
  // A missing template set and a missing index.html both end as a null tpl, and so in the 500
  // below.
  const PageTemplate* tpl = page.page_templates ? page.page_templates->find("index.html") : nullptr;
  if (!tpl) return Response::text(500, "template not found: index.html");
  return Response::html(tpl->render({{"error", error}}));
}

}  // namespace

void register_page_routes(RouteTable& routes, const AppState& state) {
  // Open, since this page has to be reachable before anyone has logged in.
  routes.add(
      {.method = "GET",
       .path = "/",
       .access = Access::open,
       .read_only = true,
       .handler = [page = state.page](Request& r) -> Reply { return index_handler(r, *page); }});
  routes.add({.method = "GET",
              .path = "/main",
              .access = Access::login,
              .read_only = true,
              .handler = [](Request& r) -> Reply {
                return serve_file(r, platform::path(std::string(kWebRoot) + "/main.html"));
              }});
}

}  // namespace quarvel::webui
