/*
 * Prepares what the request handlers share and returns it as one Application. The configuration
 * database and the page template come first, so a template that cannot be read or parsed throws
 * before the wait for the boot configuration. The cached configuration, cookie key and login
 * throttle follow, and the routes are registered last, against the filled state.
 */
#include "startup/router.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "db/config_db.hpp"
#include "document/document_build.hpp"
#include "platform/platform.hpp"
#include "routes/route_groups.hpp"
#include "server/page_template.hpp"
#include "server/services.hpp"
#include "session/cookie.hpp"
#include "session/throttle.hpp"
#include "store/boot.hpp"

namespace quarvel::webui {

namespace {

std::shared_ptr<PageTemplates> load_templates() {
  const std::string path = platform::path(std::string(kWebRoot) + "/index.html");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read the page template " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto page = PageTemplate::parse(text.str());
  if (!page)
    throw std::runtime_error("The page template " + path + " does not parse: " + page.error());
  auto templates = std::make_shared<PageTemplates>();
  templates->add("index.html", std::move(*page));
  return templates;
}

}  // namespace

std::shared_ptr<Application> build_router(std::uint16_t http_port) {
  auto db = storage::open_config_db(false);
  auto templates = load_templates();
  // Polls once a second without a time limit; the configuration is read into the cache only
  // afterwards.
  if (!storage::boot_applied()) {
    web_log("waiting for boot config to apply before starting server");
    while (!storage::boot_applied()) std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  auto app = std::make_shared<Application>();
  app->state.page = std::make_shared<PagePart>();
  app->state.page->page_templates = std::move(templates);
  app->state.main = std::make_shared<MainPart>();
  app->state.main->config_cache =
      std::make_shared<Guarded<ConfigDataJson>>(bidir_data::build_config_json(db));
  // Each call draws a new key, so cookies sealed under an earlier call's key no longer open.
  if (!random_bytes(app->state.main->cookie_key)) {
    throw std::runtime_error("The random source failed while making the cookie key");
  }
  app->state.main->login_throttle = std::make_shared<LoginThrottle>();
  app->state.task = std::make_shared<TaskPart>();
  app->state.task->http_port = http_port;
  register_all_routes(app->routes, app->state);
  return app;
}

}  // namespace quarvel::webui
