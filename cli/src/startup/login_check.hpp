#pragma once

namespace quarvel::cli {

// "authenticate <user> <password>": writes "success\n" or "failure\n" (also when an
// argument is missing or the account cannot be read); status 0 either way.
int authenticate(const char* user, const char* password);

// "pam-auth": the user name from PAM_USER, the password from one line of standard
// input (line feeds and carriage returns at its end removed); writes nothing. Status 0
// when the check passes, 1 otherwise.
int pam_auth();

}  // namespace quarvel::cli
