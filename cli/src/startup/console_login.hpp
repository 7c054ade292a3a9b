#pragma once

namespace quarvel::cli {

enum class LoginOutcome { LoggedIn, InputEnded, OutputFailed };

// Asks for the user name and the password (echo off) until the credentials check
// passes, writing the check's error text after each failed attempt. No limit on the
// attempts. Ends early when the input ends or the prompt cannot be written.
LoginOutcome console_login();

}  // namespace quarvel::cli
