#pragma once

// The web server's shared state, in three parts bound to the route groups that use
// them. Built once at start; lives as long as the program.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "document/config_document.hpp"
#include "server/background.hpp"
#include "server/guarded.hpp"

namespace quarvel::webui {

class PageTemplates;  // server/page_template.hpp
class LoginThrottle;  // session/throttle.hpp

// Who holds the one diagnostic slot.
enum class DiagKind : std::uint8_t { Idle = 0, Ping = 1, Traceroute = 2, Upgrade = 3 };

// For "/" only.
struct PagePart {
  std::shared_ptr<const PageTemplates> page_templates;
};

// For every route except "/" and the task routes.
struct MainPart {
  // The applied configuration. Locked only inside blocking tasks that hold config_lock.
  std::shared_ptr<Guarded<ConfigDataJson>> config_cache;
  // Fresh random bytes at every start; session cookies are sealed under the first 32.
  std::array<std::uint8_t, 64> cookie_key{};
  // Sealed into every session cookie; a cookie of an earlier generation is refused.
  std::atomic<std::uint64_t> session_generation{0};
  std::shared_ptr<LoginThrottle> login_throttle;

  // Ends every session issued so far (logout; credentials applied or restored through
  // the web server).
  void revoke_sessions() { session_generation.fetch_add(1); }
};

// For the task routes (backup, ping, traceroute, firmware upgrade, the cancels). Lock
// order: the member order below; hold each for a short synchronous step only.
struct TaskPart {
  Guarded<std::shared_ptr<BackgroundTask>> upgrade_task;
  Guarded<std::shared_ptr<LineChannel>> upgrade_output;
  Guarded<std::shared_ptr<BackgroundTask>> diag_task;
  Guarded<std::shared_ptr<LineChannel>> diag_output;
  Guarded<DiagKind> diag_kind{DiagKind::Idle};
  std::uint16_t http_port = 3000;  // the plain HTTP listener's port
};

struct AppState {
  std::shared_ptr<PagePart> page;
  std::shared_ptr<MainPart> main;
  std::shared_ptr<TaskPart> task;
};

}  // namespace quarvel::webui
