#pragma once

namespace quarvel::cli {

// Console: sets up the database and does the boot work first, and asks for a login
// when the account wants it. Plain: "remote", "pre-authed" and "inabox".
enum class SessionStart { Console, Plain };

// Runs one interactive session; its exit status.
int start_session(SessionStart start);

}  // namespace quarvel::cli
