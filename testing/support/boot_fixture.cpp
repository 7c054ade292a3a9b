/*
 * Supplies the expected side of boot tests. Golden transcripts are read with the day's New York
 * offset filled in, and a comparison reports the first line that differs.
 */
#include "boot_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace quarvel::testing {

int new_york_hours(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // The year is taken in UTC. Near New Year it can differ from the local one, but both days lie in
  // winter, so the result is the same.
  const year y = year_month_day(floor<days>(at)).year();
  // Clocks change at 02:00 local time, which is 07:00 UTC at offset -5 in March and 06:00 UTC at
  // offset -4 in November.
  const sys_time<hours> summer_from = sys_days(y / March / Sunday[2]) + hours(7);
  const sys_time<hours> summer_until = sys_days(y / November / Sunday[1]) + hours(6);
  return (at >= summer_from && at < summer_until) ? -4 : -5;
}

std::vector<std::string> golden_boot_lines(const std::string& dir, const std::string& model,
                                           int hours) {
  std::ifstream in(dir + "/" + model + ".txt");
  if (!in) throw std::runtime_error("no golden transcript for " + model);
  const std::string token = "{new_york_hours}";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // One token is replaced per line, the first.
    if (auto at = line.find(token); at != std::string::npos) {
      line.replace(at, token.size(), std::to_string(hours));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string first_difference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& received) {
  const std::size_t common = std::min(expected.size(), received.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != received[i]) {
      return "line " + std::to_string(i + 1) + ": expected \"" + expected[i] + "\", received \"" +
             received[i] + "\"";
    }
  }
  if (expected.size() == received.size()) return {};
  return "line " + std::to_string(common + 1) + ": expected " +
         (common < expected.size() ? "\"" + expected[common] + "\"" : "the end") + ", received " +
         (common < received.size() ? "\"" + received[common] + "\"" : "the end") + " (" +
         std::to_string(expected.size()) + " lines expected, " + std::to_string(received.size()) +
         " received)";
}

}  // namespace quarvel::testing
