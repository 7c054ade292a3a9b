#pragma once

// What the configuration areas hand to an apply: ICLI lines for the switch
// application and shell steps for the board's services.

#include <algorithm>
#include <charconv>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel {

// A shell script run by sh with the text on its standard input, never as an argument.
// `carries_secret` keeps the text out of failure reports and logs.
struct ShellStep {
  std::string script;
  bool carries_secret = false;
  friend bool operator==(const ShellStep&, const ShellStep&) = default;
};

// A batch of ICLI lines kept as one text, every line followed by "\n", and where each
// line starts: a builder adding a line appends bytes instead of allocating a string. A line
// that holds "\n" itself stays one line by its start, so the line guard and the sender
// still see (and refuse) it whole; text() is sent only after that check.
class IcliLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const IcliLines* owner, std::size_t index) : owner_(owner), index_(index) {}

    std::string_view operator*() const { return (*owner_)[index_]; }
    std::string_view operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { return {owner_, index_++}; }
    const_iterator& operator--() { return --index_, *this; }
    const_iterator operator--(int) { return {owner_, index_--}; }
    const_iterator& operator+=(difference_type n) {
      index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.index_ <=> b.index_;
    }

    std::size_t index() const { return index_; }

   private:
    friend class IcliLines;
    const IcliLines* owner_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using reference = std::string_view;
  using const_reference = std::string_view;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;

  IcliLines() = default;
  IcliLines(std::initializer_list<std::string_view> lines);
  template <std::input_iterator It>
  IcliLines(It first, It last) {
    insert(end(), first, last);
  }

  // Adds one line made of the pieces in order: texts, characters and integers (written in
  // decimal). A piece may point into this batch.
  template <class... Pieces>
  requires(sizeof...(Pieces) > 0) void push_back(const Pieces&... pieces) {
    add_line({Piece(pieces).text...});
  }
  template <class Line>
  void emplace_back(const Line& line) {
    push_back(line);
  }

  // Inserts the lines before `pos`.
  const_iterator insert(const_iterator pos, const_iterator first, const_iterator last);
  const_iterator insert(const_iterator pos, std::initializer_list<std::string_view> lines);
  template <std::input_iterator It>
  const_iterator insert(const_iterator pos, It first, It last) {
    IcliLines more;
    for (; first != last; ++first) more.push_back(std::string_view(*first));
    return insert(pos, more.begin(), more.end());
  }
  // Adds the lines of `more` at the end; of a batch moved in, the larger text is kept and
  // only the smaller one is copied.
  void append(const IcliLines& more) { insert(end(), more.begin(), more.end()); }
  void append(IcliLines&& more);

  const_iterator erase(const_iterator first, const_iterator last);
  // Removes the lines from index `from` on for which `drop(line)` is true, keeping the order
  // of the others; returns how many went.
  template <class Pred>
  std::size_t remove_if(std::size_t from, Pred drop);

  void reserve(std::size_t lines, std::size_t bytes = 0) {
    starts_.reserve(lines);
    text_.reserve(bytes != 0 ? bytes : lines * kTypicalLine);
  }
  void clear() {
    text_.clear();
    starts_.clear();
  }

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](std::size_t i) const {
    return {text_.data() + starts_[i], end_of(i) - starts_[i] - 1};
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Every line followed by "\n", as the switch application reads them.
  const std::string& text() const { return text_; }
  // The index of the first line from `from` on that holds a control character (CR, LF, ...),
  // size() when none does.
  std::size_t first_unsafe(std::size_t from = 0) const;

  friend bool operator==(const IcliLines& a, const IcliLines& b) {
    return a.starts_ == b.starts_ && a.text_ == b.text_;
  }
  // For test output: { "conf t", "end" }.
  friend void PrintTo(const IcliLines& lines, std::ostream* out);

 private:
  static constexpr std::size_t kTypicalLine = 32;

  // One piece of a line as text; a number is written into the piece itself.
  struct Piece {
    Piece(std::string_view s) : text(s) {}
    Piece(const char* s) : text(s) {}
    Piece(const std::string& s) : text(s) {}
    Piece(char c) : digits{c}, text(digits, 1) {}
    Piece(bool) = delete;
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) Piece(I value) {
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      text = std::string_view(digits, static_cast<std::size_t>(end - digits));
    }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    char digits[24];
    std::string_view text;
  };

  void add_line(std::initializer_list<std::string_view> pieces);
  std::size_t end_of(std::size_t i) const {
    return i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
  }
  std::size_t start_of(std::size_t i) const {
    return i < starts_.size() ? starts_[i] : text_.size();
  }

  std::string text_;
  std::vector<std::size_t> starts_;
};

template <class Pred>
std::size_t IcliLines::remove_if(std::size_t from, Pred drop) {
  const std::size_t count = size();
  std::size_t kept = std::min(from, count);
  std::size_t at = start_of(kept);
  for (std::size_t i = kept; i < count; ++i) {
    // Lines move only towards the front: the line read here is still in place.
    const std::size_t begin = starts_[i];
    const std::size_t length = end_of(i) - begin;
    if (drop(std::string_view(text_.data() + begin, length - 1))) continue;
    if (at != begin) std::memmove(text_.data() + at, text_.data() + begin, length);
    starts_[kept++] = at;
    at += length;
  }
  starts_.resize(kept);
  text_.resize(at);
  return count - kept;
}

using ShellSteps = std::vector<ShellStep>;

// Builders read the staged rows (boot false) or the applied rows (boot true) and write
// nothing.
using IcliBuilder = IcliLines (*)(storage::ConfigDb& db, bool boot);
using SystemBuilder = ShellSteps (*)(storage::ConfigDb& db, bool boot);

}  // namespace quarvel
