/*
 * Answers one user name and password check for a calling program through credentials::check_login,
 * by a printed word or by the exit status.
 */
#include "startup/login_check.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "areas/credentials.hpp"
#include "terminal/line_input.hpp"
#include "terminal/terminal_output.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

int authenticate(const char* user, const char* password) {
  const bool passed = user != nullptr && password != nullptr &&
                      credentials::check_login(user, password).has_value();
  (void)write_all(STDOUT_FILENO, passed ? "success\n" : "failure\n");
  return 0;
}

int pam_auth() {
  std::string user;
  // An unset or non-UTF-8 PAM_USER leaves the name empty, and the check still runs with it.
  if (const char* value = std::getenv("PAM_USER"); value != nullptr && text::is_valid_utf8(value)) {
    user = value;
  }
  std::string password = read_line().text;
  // read_line has already taken the line feed, so input ending in CR LF still has its "\r" here.
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
    password.pop_back();
  }
  return credentials::check_login(user, password) ? 0 : 1;
}

}  // namespace quarvel::cli
