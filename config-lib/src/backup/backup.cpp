/*
 * Builds the backup archive from a configuration document and turns such an archive back into one.
 * Import works on a JSON copy of the current document: the backup is converted to this switch's
 * ports and laid over that copy, then the SSH keys and credentials are settled and the value kinds
 * adjusted for decoding and validation. The credentials step must follow the overlay, which may
 * already have copied the backup's password members in. Failures return a text, while losses that
 * do not stop the import can become notices.
 */
#include "backup/backup.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "areas/credentials_check.hpp"
#include "backup/tar.hpp"
#include "json/writer.hpp"
#include "staging/validate.hpp"
#include "text/text.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::config_import {
namespace {

constexpr std::string_view kConfigMember = "www/config.json";
constexpr std::string_view kKeysMember = "etc/dropbear/authorized_keys";
constexpr std::string_view kNewHash = "Credentials_NewHashedPassword";
constexpr std::string_view kHash = "Credentials_HashedPassword";
constexpr std::string_view kPassword = "Credentials_Password";

// Used by the export only; restore_credentials makes the same two tests separately, because each
// way of failing has its own notice.
bool usable_hash(std::string_view hash) {
  return hash != kShippedExportPasswordHash && credentials::is_valid_password_hash(hash);
}

// The result points into `members`, so the vector must outlive it. Of several entries with the
// same name the first counts.
const qcfg::TarMember* first_member(const std::vector<qcfg::TarMember>& members,
                                    std::string_view name) {
  const auto found = std::ranges::find(members, name, &qcfg::TarMember::name);
  return found != members.end() ? &*found : nullptr;
}

// Null stands alike for a value that is no object, a missing member and a member that is no
// string.
const std::string* text_member(const json::Value& doc, std::string_view key) {
  const json::Value* v = doc.as_object() != nullptr ? doc.as_object()->find(key) : nullptr;
  return v != nullptr ? v->as_string() : nullptr;
}

// Lays `s` over `d`: objects member by member (members `d` lacks are ignored), lists
// element by element (new elements built on `d`'s first one), anything else replaced.
void overlay(json::Value& d, const json::Value& s) {
  if (d.as_object() != nullptr && s.as_object() != nullptr) {
    json::Object& target = *d.as_object();
    for (const json::Member& m : s.as_object()->members()) {
      if (json::Value* existing = target.find(m.key)) overlay(*existing, m.value);
    }
    return;
  }
  if (d.as_array() != nullptr && s.as_array() != nullptr) {
    const json::Array& source = *s.as_array();
    json::Array& list = *d.as_array();
    // Copied before the loop, because overlay changes list[0] and push_back may move the elements.
    // With 2 elements in `d` and 3 in `s`, the third becomes a copy of the original first with
    // s[2] laid over it.
    const std::optional<json::Value> first =
        list.empty() ? std::nullopt : std::optional<json::Value>(list.front());
    // A shorter source shortens the list, and an empty one empties it.
    list.resize(std::min(list.size(), source.size()));
    for (std::size_t k = 0; k < source.size(); ++k) {
      if (k < list.size()) {
        overlay(list[k], source[k]);
      } else if (first) {
        list.push_back(*first);
        overlay(list.back(), source[k]);
      } else {
        list.push_back(source[k]);
      }
    }
    return;
  }
  // The kinds may differ here, such as a text replacing a boolean; coerce settles that later from
  // the template.
  d = s;
}

// Any other word, the empty text included, counts as false.
bool truthy(std::string_view text) {
  const std::string word = text::ascii_lower(text::trim_unicode(text));
  return word == "1" || word == "on" || word == "yes" || word == "true" || word == "enabled";
}

// A text that reads as a number: a signed 64-bit integer, else a finite float.
std::optional<json::Value> number_from_text(std::string_view text) {
  const std::string_view t = text::trim_unicode(text);
  std::string_view digits = t.starts_with('+') ? t.substr(1) : t;
  // from_chars takes no plus sign, so it is cut off above; without this test "+-5" would then pass
  // as -5.
  if (digits.empty() || (digits.front() == '-' && t.front() == '+')) return std::nullopt;
  std::int64_t i = 0;
  const char* end = digits.data() + digits.size();
  if (auto [p, ec] = std::from_chars(digits.data(), end, i); ec == std::errc() && p == end) {
    return json::Value(i);
  }
  // Reached by "1.5" and by integers beyond 64 bits; "inf" and "nan" parse here but fail isfinite.
  double f = 0;
  if (auto [p, ec] = std::from_chars(digits.data(), end, f, std::chars_format::general);
      ec == std::errc() && p == end && std::isfinite(f)) {
    return json::Value(f);
  }
  return std::nullopt;
}

// Gives `v` the kinds of the template `t` where a text, boolean or number stands for
// the other.
void coerce(const json::Value& t, json::Value& v) {
  const json::Value::Kind tk = t.kind();
  if (const std::string* s = v.as_string()) {
    if (tk == json::Value::Kind::boolean) {
      v = json::Value(truthy(*s));
    } else if (tk == json::Value::Kind::number) {
      // A text that is no number stays a text, which leaves the decision to deserialize.
      if (auto n = number_from_text(*s)) v = std::move(*n);
    }
    return;
  }
  if (tk == json::Value::Kind::string) {
    if (const bool* b = v.as_bool()) {
      v = json::Value(*b ? "true" : "false");
    } else if (v.kind() == json::Value::Kind::number) {
      v = json::Value(json::to_text(v));
    }
    return;
  }
  if (const json::Array* ta = t.as_array(); ta != nullptr && !ta->empty() && v.as_array()) {
    // The template's first element stands for the whole list; under an empty template list the
    // elements keep their kinds.
    for (json::Value& e : *v.as_array()) coerce(ta->front(), e);
    return;
  }
  if (const json::Object* to = t.as_object(); to != nullptr && v.as_object() != nullptr) {
    json::Object& obj = *v.as_object();
    for (const json::Member& m : to->members()) {
      if (json::Value* member = obj.find(m.key)) coerce(m.value, *member);
    }
  }
}

// The first bytes of `s`, at most three, ending at a character boundary.
std::string_view quoted_prefix(std::string_view s) {
  // With "a" followed by a three-byte character, a cut at 3 would split that character, so `n`
  // steps back to 1.
  std::size_t n = std::min<std::size_t>(3, s.size());
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The admin password hash of the restore. A hash is installed only in a form the login
// check verifies, and never the shipped export hash; otherwise the switch's own
// credentials stay.
void restore_credentials(const json::Value& backup, json::Value& base,
                         const std::string& current_hash, const std::string& current_password,
                         std::vector<std::string>& notices) {
  std::string candidate;
  const std::string* fresh = text_member(backup, kNewHash);
  const std::string* hashed = text_member(backup, kHash);
  // The export writes "" here when it has no usable hash; that fails the prefix test, and the
  // other member gets its turn.
  if (fresh != nullptr && fresh->starts_with("$2") && *fresh != kShippedExportPasswordHash) {
    candidate = *fresh;
  } else if (hashed != nullptr && *hashed != kShippedExportPasswordHash) {
    candidate = *hashed;
  }
  // A login digest is compared as the lower-case hex this system writes.
  if (candidate.size() == 64 &&
      std::ranges::all_of(candidate, [](char c) { return std::isxdigit(c & 0xFF) != 0; })) {
    candidate = text::ascii_lower(candidate);
  }
  json::Object& doc = *base.as_object();
  const auto set_credentials = [&](const std::string& hash, const std::string& password) {
    // Only members the document already has are set, so no new one appears in it.
    if (doc.find(kHash) != nullptr) doc.insert_or_assign(std::string(kHash), hash);
    if (doc.find(kPassword) != nullptr) doc.insert_or_assign(std::string(kPassword), password);
  };
  if (candidate.empty()) {
    set_credentials(current_hash, current_password);
    notices.emplace_back(
        "backup carries no usable web-UI password hash; kept the device's current admin "
        "password");
  } else if (credentials::is_valid_password_hash(candidate)) {
    // The plain password is emptied so that none stays beside a hash it may not match.
    set_credentials(candidate, "");
  } else {
    set_credentials(current_hash, current_password);
    notices.push_back("backup password hash format '" + std::string(quoted_prefix(candidate)) +
                      "\u2026' is not verifiable on ZP8; kept the device's current admin "
                      "password");
  }
}

// The keys of an authorized_keys file: one per line, blanks around them and empty
// lines dropped.
json::Array keys_from_file(std::string_view data) {
  // The views below point into `content`, so it must live until the loop ends; each key is copied
  // out of it.
  const std::string content = text::lossy_utf8(data);
  json::Array keys;
  std::string_view rest = content;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view key = text::trim_unicode(rest.substr(0, end));
    if (!key.empty()) keys.emplace_back(std::string(key));
    // Tested after the key is stored, so a last line without a line feed counts too.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return keys;
}

// The pretty text of a document with the member `key`: `value` added where a JSON value
// would hold it: the document's members are written in byte order of their names, one per
// line indented by two blanks (deeper lines are indented further).
std::string with_top_member(std::string text, std::string_view key, std::string_view value) {
  std::string member;
  json::Writer quoted(member);
  quoted.string(key);
  member += ": ";
  quoted.string(value);
  // Matches only a name exactly two blanks in: a deeper line has a further blank where the quote
  // is expected.
  static constexpr std::string_view kTop = "\n  \"";
  for (std::size_t at = text.find(kTop); at != std::string::npos; at = text.find(kTop, at + 1)) {
    const std::size_t name = at + kTop.size();
    const std::size_t end = text.find('"', name);
    // The first greater name marks the place: "Credentials_NewHashedPassword" goes before
    // "Credentials_Password", as N sorts before P. An equal name is not noticed, so the document
    // must not hold `key` already.
    if (std::string_view(text).substr(name, end - name) > key) {
      text.insert(at, "\n  " + member + ",");
      return text;
    }
  }
  // No name is greater, so the member goes behind the last one, whose line has no comma yet. The
  // document must have at least one member.
  text.insert(text.rfind("\n}"), ",\n  " + member);
  return text;
}

}  // namespace

std::string export_backup(const ConfigDataJson& doc) {
  std::string hash;
  if (usable_hash(doc.credentials_hashed_password)) hash = doc.credentials_hashed_password;
  std::string text;
  json::Writer writer(text, json::Layout::pretty);
  doc.write_json(writer);
  std::vector<qcfg::TarMember> members;
  members.push_back({std::string(kConfigMember), with_top_member(std::move(text), kNewHash, hash)});
  if (!doc.ssh_keys.empty()) {
    std::string keys;
    // One line feed per key, the form keys_from_file splits again.
    for (const std::string& key : doc.ssh_keys) keys += key + "\n";
    members.push_back({std::string(kKeysMember), std::move(keys)});
  }
  return qcfg::tar_write_members(members);
}

std::expected<ImportedBackup, std::string> import_backup(std::string_view archive,
                                                         PortLayout device,
                                                         const ConfigDataJson& current) {
  // `base` is overwritten step by step, while type_template keeps the current document, both for
  // ports without a source and for the kinds coerce restores.
  json::Value base = current.serialize();
  const json::Value type_template = base;

  auto members = qcfg::tar_read_members(archive);
  if (!members) return std::unexpected(members.error());
  const qcfg::TarMember* config = first_member(*members, kConfigMember);
  if (config == nullptr) return std::unexpected("backup has no www/config.json");
  auto parsed = json::parse_value(config->data);
  if (!parsed) return std::unexpected("config.json parse: " + parsed.error().to_string());
  json::Value backup = std::move(*parsed);

  const json::Value* ports =
      backup.as_object() != nullptr ? backup.as_object()->find("Ports") : nullptr;
  // Past this test `backup` is known to be an object, which the loop over its members relies on.
  // `ports` points into it and must not be used after the move below.
  if (ports == nullptr || ports->as_array() == nullptr) {
    return std::unexpected("config.json has no Ports array");
  }
  auto source = source_layout(ports->as_array()->size());
  if (!source) return std::unexpected(source.error());
  ImportedBackup out;
  if (source->notice) out.notices.push_back(*source->notice);

  // Must come before the overlay, which pairs list elements by index: only after the conversion
  // does entry k of "Ports" belong to port k + 1 of this switch.
  ConvertedDocument converted =
      convert_port_layout(std::move(backup), source->layout, device, &type_template);
  backup = std::move(converted.document);

  const std::string* hash = text_member(base, kHash);
  const std::string* password = text_member(base, kPassword);
  // Copies, because the overlay may overwrite the strings both pointers refer to.
  const std::string current_hash = hash != nullptr ? *hash : std::string();
  const std::string current_password = password != nullptr ? *password : std::string();

  std::size_t dropped = 0;
  json::Object& doc = *base.as_object();
  for (const json::Member& m : backup.as_object()->members()) {
    if (json::Value* existing = doc.find(m.key)) {
      overlay(*existing, m.value);
    } else {
      // Only top-level members are counted; overlay ignores unknown nested ones without a notice.
      ++dropped;
    }
  }
  if (dropped > 0) {
    out.notices.push_back(std::to_string(dropped) +
                          " source key(s) not present on ZP8 were dropped");
  }
  out.notices.insert(out.notices.end(), converted.notices.begin(), converted.notices.end());

  // The key file replaces the whole list the overlay left; without that file the list stays.
  if (const qcfg::TarMember* keys = first_member(*members, kKeysMember)) {
    doc.insert_or_assign("SSH_Keys", keys_from_file(keys->data));
  }
  // Reads the hashes from `backup`, since the overlay ignores a new-hash member the current
  // document lacks.
  restore_credentials(backup, base, current_hash, current_password, out.notices);
  coerce(type_template, base);

  auto decoded = ConfigDataJson::deserialize(std::move(base));
  if (!decoded) return std::unexpected("import -> ConfigDataJson: " + decoded.error());
  // The validator gets the numbers from 1 to count(), such as 1 to 10 for 8 copper and 2 SFP
  // ports.
  std::vector<std::int32_t> port_numbers(device.count());
  for (std::uint32_t i = 0; i < device.count(); ++i) {
    port_numbers[i] = static_cast<std::int32_t>(i + 1);
  }
  if (auto valid = bidir_data::validate_config_json(*decoded, port_numbers); !valid) {
    return std::unexpected("backup refused: " + valid.error().to_string());
  }
  out.document = std::move(*decoded);
  return out;
}

}  // namespace quarvel::config_import
