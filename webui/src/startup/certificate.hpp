#pragma once

#include <expected>
#include <string>

namespace quarvel::webui {

// Makes sure "/switch/webserver.crt" and "/switch/webserver.key" exist: when either is
// missing, a new self-signed ECDSA P-256 pair for the host name ("/etc/hostname", else
// "quarvel-switch") and 127.0.0.1 replaces both. The key is written to a new 0600 file
// and renamed into place. Errors carry the text of the failed step.
std::expected<void, std::string> ensure_tls_certificate();

// The host name the certificate is made for.
std::string certificate_host_name();

}  // namespace quarvel::webui
