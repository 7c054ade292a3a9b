/*
 * Reads a script of canned replies line by line and hands each finished one to the switch. A
 * header line opens a reply, the lines after it are collected, and a lone "." registers it.
 */
#include <fstream>

#include <fmt/format.h>

#include "fake_switch/fake_switch.hpp"

namespace quarvel::fake_switch {

// Returns nothing on success and the error text otherwise. Replies completed before the faulty
// line stay registered.
std::optional<std::string> load_script(FakeSwitch& sw, const std::string& path) {
  std::ifstream in(path);
  if (!in) return "cannot open " + path;
  std::string line;
  std::optional<Match> match;
  std::string output;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (match) {
      if (line == ".") {
        sw.script(std::move(*match), std::move(output));
        match.reset();
        output.clear();
      } else {
        // Inside a reply, empty lines and lines starting with "#" are ordinary output.
        output += line + "\n";
      }
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("= ")) {
      match = Match::exact(line.substr(2));
    } else if (line.starts_with("^ ")) {
      match = Match::prefix(line.substr(2));
    } else {
      return fmt::format("{}:{}: expected \"= <command>\" or \"^ <prefix>\"", path, number);
    }
  }
  if (match) return fmt::format("{}: the last reply has no closing \".\" line", path);
  return std::nullopt;
}

}  // namespace quarvel::fake_switch
