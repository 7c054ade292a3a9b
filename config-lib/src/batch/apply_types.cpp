/*
 * Keeps a batch of lines as one text plus the byte offset where each line starts, and holds the
 * two in step through every edit. Adding a line writes its bytes and then records its start;
 * inserting or erasing changes the text first, then the starts, and shifts each later start by the
 * bytes gained or lost. Positions are line indexes, turned into byte offsets through start_of,
 * which gives the text's length for the position past the last line.
 */
#include "batch/apply_types.hpp"

#include <cstring>
#include <ostream>
#include <utility>

#include "text/text.hpp"

namespace quarvel {

IcliLines::IcliLines(std::initializer_list<std::string_view> lines) {
  // One byte more per line for its "\n", so the adds below need no further growth.
  std::size_t bytes = 0;
  for (const auto line : lines) bytes += line.size() + 1;
  reserve(lines.size(), bytes);
  for (const auto line : lines) add_line({line});
}

void IcliLines::add_line(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 1;
  for (const auto piece : pieces) length += piece.size();
  const std::size_t at = text_.size();
  // A piece may point into text_: on growth the old text lives until the pieces are in.
  std::string old;
  if (text_.capacity() - at < length) {
    std::string grown;
    // At least doubling keeps the copying cost low over many adds; the floor is 16 * 32 = 512
    // bytes.
    grown.reserve(std::max({2 * text_.capacity(), at + length, 16 * kTypicalLine}));
    grown.append(text_);
    old = std::exchange(text_, std::move(grown));
  }
  // Within the capacity: nothing is moved nor filled before it is written.
  text_.resize_and_overwrite(at + length, [&](char* data, std::size_t size) {
    char* out = data + at;
    for (const auto piece : pieces) {
      if (piece.empty()) continue;  // its data() may be null
      std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
    }
    *out = '\n';
    return size;
  });
  // Recorded even when all pieces are empty: such a line is a lone "\n" in the text.
  starts_.push_back(at);
}

IcliLines::const_iterator IcliLines::insert(const_iterator pos, const_iterator first,
                                            const_iterator last) {
  if (first == last) return {this, pos.index_};
  // Inserting from this same batch would shift the source while it is being read, so the lines go
  // through a copy, whose different owner ends the recursion after one step.
  if (first.owner_ == this) {
    IcliLines copy;
    copy.insert(copy.end(), first, last);
    return insert(pos, copy.begin(), copy.end());
  }
  const IcliLines& from = *first.owner_;
  const std::size_t lines = last.index_ - first.index_;
  const std::size_t from_begin = from.start_of(first.index_);
  const std::size_t bytes = from.start_of(last.index_) - from_begin;
  const std::size_t line_at = pos.index_;
  const std::size_t byte_at = start_of(line_at);
  text_.insert(byte_at, from.text_, from_begin, bytes);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(line_at), lines, 0);
  for (std::size_t i = 0; i < lines; ++i) {
    starts_[line_at + i] = from.starts_[first.index_ + i] - from_begin + byte_at;
  }
  for (std::size_t i = line_at + lines; i < starts_.size(); ++i) starts_[i] += bytes;
  return {this, line_at};
}

IcliLines::const_iterator IcliLines::insert(const_iterator pos,
                                            std::initializer_list<std::string_view> lines) {
  const IcliLines more(lines);
  return insert(pos, more.begin(), more.end());
}

void IcliLines::append(IcliLines&& more) {
  // A full VLAN table's megabytes stay where they are: this batch's lines go in front.
  if (more.text_.size() > text_.size()) {
    more.insert(more.begin(), begin(), end());
    *this = std::move(more);
    return;
  }
  // `more` has a name and so is an lvalue: this picks the copying overload, not this one again.
  append(more);
}

IcliLines::const_iterator IcliLines::erase(const_iterator first, const_iterator last) {
  if (first == last) return {this, first.index_};
  const std::size_t byte_begin = start_of(first.index_);
  const std::size_t bytes = start_of(last.index_) - byte_begin;
  text_.erase(byte_begin, bytes);
  const auto from = starts_.begin() + static_cast<std::ptrdiff_t>(first.index_);
  const auto rest = starts_.erase(from, starts_.begin() + static_cast<std::ptrdiff_t>(last.index_));
  for (auto it = rest; it != starts_.end(); ++it) *it -= bytes;
  return {this, first.index_};
}

std::size_t IcliLines::first_unsafe(std::size_t from) const {
  // A negative result means no such line and becomes size(), which callers can use as an end
  // index.
  const long bad = text::first_with_control(text_, starts_, from);
  return bad < 0 ? size() : static_cast<std::size_t>(bad);
}

void PrintTo(const IcliLines& lines, std::ostream* out) {
  *out << '{';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    *out << (i == 0 ? " " : ", ") << text::debug_quoted(lines[i]);
  }
  *out << (lines.empty() ? "}" : " }");
}

}  // namespace quarvel
