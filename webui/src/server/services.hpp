#pragma once

// Services every handler may use: the switch log writer and the ICLI session opener.

#include <chrono>
#include <expected>
#include <string>

#include "server/route.hpp"
#include "switch_access/icli_session.hpp"

namespace quarvel::webui {

// Appends "<time> WEBSERVER <message>" to the switch log; a failed write prints one line
// on standard output. Any thread.
void web_log(std::string message);

// How long open_icli_session keeps trying.
inline constexpr std::chrono::seconds kIcliOpenDeadline{30};

// Opens an ICLI session as "admin" (its debug lines go to web_log). Each failed attempt
// logs "Error opening the ICLI session: <e>" and is retried a second later, until
// `deadline` has passed: then the error "The switch application did not accept an ICLI
// session within <n> s (<last error>)". Blocking tasks only; open it before taking
// config_lock (run_blocking_locked_with_icli does so).
std::expected<IcliSession, IcliSessionError> open_icli_session(
    std::chrono::milliseconds deadline = kIcliOpenDeadline);

using IcliWork = std::move_only_function<Response(IcliSession&)>;
using IcliFailure = std::move_only_function<Response(const IcliSessionError&)>;

// The named blocking task run with an open ICLI session: the session is opened first
// (open_icli_session); when it cannot be, `on_failure` makes the answer.
Reply run_blocking_with_icli(std::string name, IcliWork work, IcliFailure on_failure);

// The same, the session opened before config_lock is taken and `work` run under it.
Reply run_blocking_locked_with_icli(std::string name, IcliWork work, IcliFailure on_failure);

}  // namespace quarvel::webui
