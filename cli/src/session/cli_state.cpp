#include "session/cli_state.hpp"

#include <utility>

#include "configs/config_traits.hpp"
#include "configs/records.hpp"

namespace quarvel::cli {

std::size_t char_count(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::optional<std::string> read_switch_name(storage::ConfigDb& db) {
  auto record = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true);
  if (!record) record = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false);
  if (!record) return std::nullopt;
  return std::move(record->name);
}

CliState::CliState(storage::ConfigDb db, std::string switch_name, TerminalOutput terminal)
    : db_(std::move(db)), switch_name_(std::move(switch_name)), terminal_(terminal) {}

void CliState::show_prompt(std::string_view prompt_text) const {
  std::string text = switch_name_;
  text += prompt_text;
  text += ' ';
  text += line_;
  terminal_.put_text(text);
}

void CliState::insert_char(std::string_view utf8_char) {
  terminal_.put_text(utf8_char);
  line_ += utf8_char;
}

void CliState::delete_last_char() {
  if (line_.empty()) return;
  terminal_.erase_back(1);
  std::size_t end = line_.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(line_[end]) & 0xC0) == 0x80) --end;
  line_.resize(end);
}

void CliState::show_line(std::string text) {
  terminal_.erase_back(char_count(line_));
  line_ = std::move(text);
  terminal_.put_text(line_);
}

void CliState::history_older() {
  if (history_.empty()) return;
  const int32_t next = history_index_ + 1;
  if (static_cast<std::size_t>(next) >= history_.size()) return;
  history_index_ = next;
  show_line(history_[static_cast<std::size_t>(next)]);
}

void CliState::history_newer() {
  if (history_.empty()) {
    history_index_ = -1;
    return;
  }
  if (history_index_ == -1) return;
  --history_index_;
  show_line(history_index_ == -1 ? std::string()
                                 : history_[static_cast<std::size_t>(history_index_)]);
}

void CliState::replace_line(std::string text) { show_line(std::move(text)); }

void CliState::clear_line() {
  line_.clear();
  history_index_ = -1;
}

void CliState::record_history(std::string line) {
  history_.push_front(std::move(line));
  if (history_.size() > kHistoryLimit) history_.pop_back();
}

void CliState::reload_switch_name() {
  if (auto name = read_switch_name(db_)) switch_name_ = std::move(*name);
}

}  // namespace quarvel::cli
