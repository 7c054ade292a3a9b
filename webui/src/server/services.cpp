/*
 * Writes to the switch log and supplies handlers with an open ICLI session. Work that needs a
 * session becomes a two-step blocking task: the first step opens the session, with retries, and
 * the second runs the work on it.
 */
#include "server/services.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "logging/switch_log.hpp"

namespace quarvel::webui {

void web_log(std::string message) {
  auto written = logging::log_event(logging::log_file_path(), "WEBSERVER", message);
  // The failure goes to standard output, since logging it would take the same failing path again.
  if (!written) {
    std::fputs(fmt::format("{}\n", written.error().to_string()).c_str(), stdout);
    std::fflush(stdout);
  }
}

// Makes at least one attempt, even with a zero deadline. The deadline is tested only between
// attempts, so a slow attempt is not cut short.
std::expected<IcliSession, IcliSessionError> open_icli_session(std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (true) {
    auto session =
        icli_session::open("admin", [](std::string_view line) { web_log(std::string(line)); });
    if (session) return session;
    web_log("Error opening the ICLI session: " + session.error().to_string());
    // Counts the coming sleep in, so that no retry starts after the deadline: with 30 s, a failure
    // at 29.5 s gives up at once.
    if (std::chrono::steady_clock::now() + std::chrono::seconds(1) > give_up) {
      return std::unexpected(IcliSessionError{
          fmt::format("The switch application did not accept an ICLI session within {} s ({})",
                      std::chrono::duration_cast<std::chrono::seconds>(deadline).count(),
                      session.error().to_string())});
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

namespace {

Reply with_icli(std::string name, bool locked, IcliWork work, IcliFailure on_failure) {
  // Filled by the first step, used by the second; both run one after the other.
  auto session = std::make_shared<std::optional<IcliSession>>();
  BlockingTask task{.name = std::move(name), .locked = locked};
  // An answer returned here ends the request, so `work` runs only once the session has been filled
  // in; it dereferences the optional without a test. The shared pointer lets both closures reach
  // the one session and keeps it alive as long as either exists.
  task.before_lock = [session,
                      on_failure = std::move(on_failure)]() mutable -> std::optional<Response> {
    auto opened = open_icli_session();
    if (!opened) return on_failure(opened.error());
    session->emplace(std::move(*opened));
    return std::nullopt;
  };
  task.work = [session, work = std::move(work)]() mutable { return work(**session); };
  return task;
}

}  // namespace

Reply run_blocking_with_icli(std::string name, IcliWork work, IcliFailure on_failure) {
  return with_icli(std::move(name), false, std::move(work), std::move(on_failure));
}

Reply run_blocking_locked_with_icli(std::string name, IcliWork work, IcliFailure on_failure) {
  return with_icli(std::move(name), true, std::move(work), std::move(on_failure));
}

}  // namespace quarvel::webui
