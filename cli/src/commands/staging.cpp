#include "commands/staging.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

std::string refusal_line(std::string_view text) { return "\n " + std::string(text) + "\n"; }

void report_insert_failure(Output& out, std::string_view insert_failure, std::string_view reason) {
  out.write(insert_failure);
  out.write(" " + std::string(reason) + "\n");
}

void print_change_list(Output& out, const ChangeRows& rows) {
  for (const auto& row : rows) {
    if (row.size() == 1) {
      out.write("\n" + text::ascii_upper(row[0]) + "\n\n--------------\n");
    } else if (row.size() == 3) {
      // The change rows come with their secrets already redacted.
      out.write("\n" + row[0] + ": " + row[1] + " => " + row[2] + "\n");
    }
  }
}

void show_changes(Output& out, const ChangeRows& rows) {
  if (rows.size() <= 1) {
    out.write("\nNo pending changes\n");
    return;
  }
  print_change_list(out, rows);
}

}  // namespace quarvel::cli
