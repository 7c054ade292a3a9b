/*
 * Brings the web server up in one blocking call: leftover state is cleared first, then settings
 * read once shape both the application and the listen plan.
 */
#include "startup/run_server.hpp"

#include "firmware/image.hpp"
#include "server/services.hpp"
#include "startup/certificate.hpp"
#include "startup/router.hpp"
#include "startup/settings.hpp"
#include "switch_access/switch_access.hpp"
#include "transport/server.hpp"

namespace quarvel::webui {

void run_server() {
  (void)switch_access::remove_flag(switch_access::Flag::ApplyingUpdates);
  (void)switch_access::remove_flag(switch_access::Flag::UpgradeInProgress);
  remove_stale_upgrade_image();
  const WebServerSettings settings = WebServerSettings::read();
  auto app = build_router(settings.http_port);

  ListenPlan plan;
  plan.http_port = settings.http_port;
  bool https = false;
  if (settings.https_enable) {
    auto cert = ensure_tls_certificate();
    if (cert) {
      https = true;
      plan.https_port = settings.https_port;
    } else {
      web_log("HTTPS requested but cert-gen failed (" + cert.error() +
              "); falling back to HTTP only");
    }
  }
  plan.http_address = https && !settings.allow_http ? "127.0.0.1" : "0.0.0.0";
  WebServer server(std::move(app));
  server.start(plan);
  server.wait();
}

}  // namespace quarvel::webui
