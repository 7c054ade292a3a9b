#pragma once

namespace quarvel::webui {

// The start-up sequence: clears the flags an earlier run left, reads the settings,
// builds the application (after the boot apply), starts the listeners by the settings
// and the certificate step, and returns when every listener has ended. Throws when the
// start cannot go on.
void run_server();

}  // namespace quarvel::webui
