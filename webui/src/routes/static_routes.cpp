// The browser interface's files and directories, and the uploaded firmware image that
// the switch application fetches over the loopback interface.

#include "platform/platform.hpp"
#include "routes/route_groups.hpp"
#include "server/static_files.hpp"
#include "startup/router.hpp"

namespace quarvel::webui {

// The handlers outlive this call, so each captures its own path strings and a share of the cache
// rather than references to the locals.
void register_static_files_routes(RouteTable& routes, const AppState&) {
  const std::string root(kWebRoot);
  // The web root's files, shared by its routes.
  auto cache = std::make_shared<StaticFileCache>();
  // Open access means that admit asks for no session here, so the files load before anyone has
  // logged in.
  for (std::string_view file : {"/Frontend.js", "/I18n.js", "/favicon.ico"}) {
    routes.add({.method = "GET",
                .path = std::string(file),
                .access = Access::open,
                .read_only = true,
                .handler = [path = root + std::string(file), cache](Request& r) -> Reply {
                  return serve_file(r, platform::path(path), std::nullopt, cache.get());
                }});
  }
  for (std::string_view dir : {"/Content", "/Scripts", "/images", "/fonts"}) {
    routes.add({.method = "GET",
                .path = std::string(dir) + "/*",
                .access = Access::open,
                .read_only = true,
                .handler = [dir = std::string(dir), path = root + std::string(dir),
                            cache](Request& r) -> Reply {
                  // Cutting off the directory prefix leaves the part below it: for
                  // "/images/a/b.png" and dir "/images" the service gets "/a/b.png" and looks it
                  // up under the web root's images directory.
                  return serve_directory(r, platform::path(path),
                                         std::string_view(r.path).substr(dir.size()), cache.get());
                }});
  }
  // admit answers 403 to a client that is not on the loopback interface, and no session cookie is
  // asked for.
  routes.add({.method = "GET",
              .path = "/api/v2/icli_firmware",
              .access = Access::loopback,
              .read_only = true,
              .handler = [](Request& r) -> Reply {
                // Unlike the web root's files, the image is served without the shared cache, and
                // its content type is given outright.
                return serve_file(r, platform::path("/tmp/upgrade.mfi"),
                                  "application/octet-stream");
              }});
}

}  // namespace quarvel::webui
