// quarvel_cli: the console, SSH, web-terminal and relay CLI, and the login stack's
// credentials check. The first word says which.
#include "startup/mode_word.hpp"
#include "startup/program.hpp"

int main(int argc, char** argv) {
  using namespace quarvel::cli;
  return run_program(parse_mode_word(argc, argv), argc, argv);
}
