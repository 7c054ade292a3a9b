/*
 * Turns JSON text into a tree of values and writes such a tree back as text. read_value picks a
 * branch from the first byte and recurses through read_array and read_object, while write_value
 * walks the finished tree the same way. Object keeps its vector sorted by name without duplicates,
 * and the binary searches in find and insert_or_assign depend on that. kind() and unexpected()
 * switch on the variant index, so their case labels must follow the order of the alternatives in
 * v_.
 */
#include "json/value.hpp"

#include <algorithm>

namespace quarvel::json {

namespace {

bool key_less(const Member& m, std::string_view key) { return m.key < key; }

}  // namespace

// Members that already arrive in strictly ascending order cost one linear scan; anything else is
// sorted and then thinned out in place.
Object::Object(std::vector<Member> members) : members_(std::move(members)) {
  // Uses >= so that two equal neighbours also count as disorder and reach the duplicate removal
  // below.
  const auto not_increasing = [](const Member& a, const Member& b) { return a.key >= b.key; };
  if (std::adjacent_find(members_.begin(), members_.end(), not_increasing) == members_.end()) {
    return;
  }
  // The sort must be stable: equal names keep their given order, so the last of each run is the
  // latest one.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of equal names the last one given stays, as if each had been inserted in turn.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    // For b=1, a=1, b=2 the sorted order is a=1, b=1, b=2: index 1 is skipped because its
    // successor has the same name, b=2 moves to slot 1, and kept ends at 2.
    if (i + 1 < members_.size() && members_[i + 1].key == members_[i].key) continue;
    // Until the first duplicate is dropped kept equals i, and the test avoids moving a member onto
    // itself.
    if (kept != i) members_[kept] = std::move(members_[i]);
    ++kept;
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(kept), members_.end());
}

// The returned reference, like a pointer from find, lasts only until an insertion shifts or
// reallocates the members.
Value& Object::insert_or_assign(std::string key, Value value) {
  // Yields the first member not below the key: either the match itself or the place where
  // inserting keeps the order.
  const auto at = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (at != members_.end() && at->key == key) {
    at->value = std::move(value);
    return at->value;
  }
  return members_.insert(at, Member{std::move(key), std::move(value)})->value;
}

Value* Object::find(std::string_view key) {
  const auto at = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  return at != members_.end() && at->key == key ? &at->value : nullptr;
}

const Value* Object::find(std::string_view key) const {
  return const_cast<Object*>(this)->find(key);
}

// Since both sides are sorted, the order in which members were given does not affect equality.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

Value::Kind Value::kind() const {
  switch (v_.index()) {
    case 0:
      return Kind::null;
    case 1:
      return Kind::boolean;
    case 2:
    case 3:
    case 4:
      return Kind::number;
    case 5:
      return Kind::string;
    case 6:
      return Kind::array;
    default:
      return Kind::object;
  }
}

Value::NumberKind Value::number_kind() const {
  if (as_i64() != nullptr) return NumberKind::i64;
  if (as_f64() != nullptr) return NumberKind::f64;
  // Also the answer for a value that is no number, so callers check kind() first.
  return NumberKind::u64;
}

bool Value::number(Number& out) const {
  // Clears fields left from an earlier use; a false return therefore leaves a default Number in
  // `out`.
  out = Number{};
  if (const auto* u = as_u64()) {
    out.kind = Number::Kind::u64;
    out.u = *u;
  } else if (const auto* i = as_i64()) {
    out.kind = Number::Kind::i64;
    // The signed alternative holds only values below zero, because the integer constructor stores
    // all others as unsigned.
    out.negative = true;
    out.i = *i;
  } else if (const auto* f = as_f64()) {
    out.kind = Number::Kind::f64;
    out.negative = *f < 0;
    out.f = *f;
  } else {
    return false;
  }
  return true;
}

Unexpected Value::unexpected() const {
  Unexpected found;
  switch (v_.index()) {
    case 0:
      found.kind = Unexpected::Kind::null;
      break;
    case 1:
      found.kind = Unexpected::Kind::boolean;
      found.boolean = std::get<bool>(v_);
      break;
    case 2:
      found.kind = Unexpected::Kind::unsigned_int;
      found.u = std::get<std::uint64_t>(v_);
      break;
    case 3:
      found.kind = Unexpected::Kind::signed_int;
      found.i = std::get<std::int64_t>(v_);
      break;
    case 4:
      found.kind = Unexpected::Kind::floating;
      found.f = std::get<double>(v_);
      break;
    case 5:
      found.kind = Unexpected::Kind::string;
      found.text = std::get<std::string>(v_);
      break;
    case 6:
      found.kind = Unexpected::Kind::seq;
      break;
    default:
      found.kind = Unexpected::Kind::map;
      break;
  }
  return found;
}

// Variants compare the alternative first, so the unsigned integer 1 and the double 1.0 are
// unequal.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

namespace {

bool read_array(Reader& r, Value& out) {
  Array items;
  bool first = true;
  for (;;) {
    const int e = r.next_element(first);
    if (e < 0) return false;
    if (e == 0) break;
    // The element is filled in place; nested arrays collect into vectors of their own, so this
    // reference stays valid during the recursion.
    if (!read_value(r, items.emplace_back())) return false;
  }
  if (!r.end_seq()) return false;
  // Assigned only once the closing bracket is taken, so a failure inside the array leaves `out` as
  // it was.
  out = Value(std::move(items));
  return true;
}

bool read_object(Reader& r, Value& out) {
  std::vector<Member> members;
  bool first = true;
  for (;;) {
    std::string_view key;
    const int k = r.next_key(first, key);
    if (k < 0) return false;
    if (k == 0) break;
    auto& m = members.emplace_back();
    // The key must be copied before the value is read: the view lasts only until the next string
    // is parsed.
    m.key.assign(key);
    if (!r.parse_object_colon() || !read_value(r, m.value)) return false;
  }
  if (!r.end_map()) return false;
  // Repeated names are settled here by the Object constructor: {"a":1,"a":2} keeps 2.
  out = Value(Object(std::move(members)));
  return true;
}

}  // namespace

bool read_value(Reader& r, Value& out) {
  const int c = r.skip_whitespace();
  switch (c) {
    case -1:
      return r.fail(ErrorCode::EofWhileParsingValue);
    case 'n':
      r.eat();
      if (!r.parse_ident("ull")) return false;
      out = Value();
      return true;
    case 't':
    case 'f':
      r.eat();
      if (!r.parse_ident(c == 't' ? "rue" : "alse")) return false;
      out = Value(c == 't');
      return true;
    case '"': {
      r.eat();
      std::string_view s;
      if (!r.parse_string(s)) return false;
      out = Value(s);
      return true;
    }
    case '[':
    case '{': {
      // The budget bounds the recursion of this function; leave() below runs even when the
      // contents failed, which keeps the two calls paired.
      if (!r.enter()) return false;
      r.eat();
      const bool ok = c == '[' ? read_array(r, out) : read_object(r, out);
      r.leave();
      return ok;
    }
    default:
      break;
  }
  // parse_number expects to start at a minus sign or a digit, so input such as +1 or .5 is turned
  // away here.
  if (c != '-' && (c < '0' || c > '9')) return r.fail(ErrorCode::ExpectedSomeValue);
  Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case Number::Kind::u64:
      out = Value(n.u);
      break;
    case Number::Kind::i64:
      out = Value(n.i);
      break;
    case Number::Kind::f64:
      out = Value(n.f);
      break;
  }
  return true;
}

std::expected<Value, DecodeError> parse_value(std::string_view text) {
  Reader r(text);
  Value out;
  // A failed read skips expect_end; after a good one, further text such as the 2 in "1 2" makes
  // the whole parse fail.
  if (!read_value(r, out) || !r.expect_end()) return std::unexpected(r.take_error());
  return out;
}

void write_value(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      w.null();
      return;
    case Value::Kind::boolean:
      w.boolean(*v.as_bool());
      return;
    case Value::Kind::number:
      if (const auto* u = v.as_u64()) {
        w.number(*u);
      } else if (const auto* i = v.as_i64()) {
        w.number(*i);
      } else {
        // Safe to dereference, as a number that is neither unsigned nor signed holds a double.
        w.number(*v.as_f64());
      }
      return;
    case Value::Kind::string:
      w.string(*v.as_string());
      return;
    case Value::Kind::array:
      w.begin_array();
      for (const auto& e : *v.as_array()) write_value(w, e);
      w.end_array();
      return;
    case Value::Kind::object:
      w.begin_object();
      for (const auto& m : v.as_object()->members()) {
        w.key(m.key);
        write_value(w, m.value);
      }
      w.end_object();
      return;
  }
}

std::string to_text(const Value& v, Layout layout) {
  std::string out;
  // The writer appends straight to `out`, so the text is complete as soon as write_value returns.
  Writer w(out, layout);
  write_value(w, v);
  return out;
}

}  // namespace quarvel::json
