/*
 * Moves the per-port parts of a configuration document from one port layout to another. Two
 * opposite mappings carry the work: source_position tells where the content of a target port comes
 * from and serves lists and texts with one entry per port, while target_position tells where a
 * source port went and serves entries that name a port. Both count from 1 and use 0 for no
 * counterpart. convert_port_layout runs the converters in place, each on its own members, and
 * PortReferences reports what it drops through the result's notices.
 */
#include <algorithm>
#include <functional>
#include <string>

#include "backup/backup.hpp"
#include "text/unicode_case.hpp"
#include "text/values.hpp"

namespace quarvel::config_import {
namespace {

// The source position (from 1) of target position `i`, or 0 when it has none.
std::uint32_t source_position(std::uint32_t i, PortLayout from, PortLayout to) {
  // From 8 + 2 to 24 + 2 ports, target 9 is a copper port the source lacks and gives 0, while
  // target 25 is the first SFP port and gives 8 + 1 = 9.
  if (i <= to.copper) return i <= from.copper ? i : 0;
  const std::uint32_t j = i - to.copper;
  return j <= from.sfp ? from.copper + j : 0;
}

// The target position of source port `p`, or 0 when the target has none.
std::uint32_t target_position(std::uint32_t p, PortLayout from, PortLayout to) {
  // From 8 + 2 to 6 + 2 ports, copper ports 7 and 8 give 0, and SFP ports 9 and 10 become 7 and 8.
  if (p == 0 || p > from.count()) return 0;
  if (p <= from.copper) return p <= to.copper ? p : 0;
  const std::uint32_t j = p - from.copper;
  return j <= to.sfp ? to.copper + j : 0;
}

// The UTF-8 characters of `text`, each as its bytes.
std::vector<std::string_view> characters(std::string_view text) {
  // The views point into `text`. A character is one byte plus the continuation bytes (10xxxxxx)
  // behind it, so the pieces joined give the input again even when it is not valid UTF-8.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// A null `holder` is allowed, so callers can pass an optional target straight through.
const json::Array* list_member(const json::Value* holder, std::string_view key) {
  if (holder == nullptr || holder->as_object() == nullptr) return nullptr;
  const json::Value* v = holder->as_object()->find(key);
  return v != nullptr ? v->as_array() : nullptr;
}

// A list with one entry per target position: the source entry at the mapped position,
// else the target's entry at that position, else `fresh(i)`. Objects get their position
// in `number_key`.
json::Array remap_entries(const json::Array& source, PortLayout from, PortLayout to,
                          const json::Array* target, std::string_view number_key,
                          const std::function<json::Value(std::uint32_t)>& fresh) {
  json::Array out;
  out.reserve(to.count());
  for (std::uint32_t i = 1; i <= to.count(); ++i) {
    const std::uint32_t s = source_position(i, from, to);
    // The source list may be shorter than its layout says, so `s` is checked against its size too;
    // such a gap is filled like a position without a source.
    json::Value entry = s != 0 && s <= source.size()               ? source[s - 1]
                        : target != nullptr && i <= target->size() ? (*target)[i - 1]
                                                                   : fresh(i);
    // A source entry still carries the number of its old position. With an empty `number_key`, as
    // for the MSTI ports, entries stay as they are.
    if (auto* object = entry.as_object(); object != nullptr && !number_key.empty()) {
      object->insert_or_assign(std::string(number_key), json::Value(i));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// A port number given as a number or as decimal text.
std::optional<std::int64_t> port_number(const json::Value& v) {
  if (const auto* u = v.as_u64()) {
    // A value above INT64_MAX has no std::int64_t form and counts as no port number.
    return *u <= static_cast<std::uint64_t>(INT64_MAX) ? std::optional<std::int64_t>(*u)
                                                       : std::nullopt;
  }
  if (const auto* i = v.as_i64()) return *i;
  if (const auto* s = v.as_string()) {
    return helpers::parse_decimal<std::int64_t>(text::trim_unicode(*s));
  }
  return std::nullopt;
}

// Replaces the port number in `v` by the target's number, keeping its kind. False when
// the target has no such port; numbers outside the source layout (0 for "none" or
// "all") stay as they are.
bool move_port(json::Value& v, PortLayout from, PortLayout to) {
  const auto p = port_number(v);
  // Compared in 64 bits, before the cast: 4294967297 cut to 32 bits would pass as port 1. A value
  // that is no port number also returns true, so the caller keeps its entry.
  if (!p || *p < 1 || *p > static_cast<std::int64_t>(from.count())) return true;
  const std::uint32_t moved = target_position(static_cast<std::uint32_t>(*p), from, to);
  // `v` is still unchanged here; dropping or clearing it is left to the caller.
  if (moved == 0) return false;
  if (v.as_string() != nullptr) {
    v = json::Value(std::to_string(moved));
  } else {
    v = json::Value(moved);
  }
  return true;
}

// Converts the places that name a port by number instead of holding one entry per port. It keeps a
// reference to `notices`, which must outlive it, and each convert call adds at most one notice.
class PortReferences {
 public:
  PortReferences(PortLayout from, PortLayout to, std::vector<std::string>& notices)
      : from_(from), to_(to), notices_(notices) {}

  // Entries of list `key` whose "Port" has no target position are dropped.
  void convert_list(json::Object& doc, std::string_view key) {
    json::Value* list = doc.find(key);
    if (list == nullptr || list->as_array() == nullptr) return;
    json::Array kept;
    std::vector<std::string> dropped;
    for (json::Value& entry : *list->as_array()) {
      // Entries that are no objects or have no "Port" are kept, and the kept ones stay in their
      // order.
      json::Value* port = entry.as_object() ? entry.as_object()->find("Port") : nullptr;
      if (port != nullptr) {
        const json::Value before = *port;
        if (!move_port(*port, from_, to_)) {
          dropped.push_back(describe(before));
          continue;
        }
      }
      kept.push_back(std::move(entry));
    }
    *list = json::Value(std::move(kept));
    note(key, dropped);
  }

  // The mirror's destination ("Port", cleared to "0") and its sources ("Ports", dropped).
  void convert_mirror(json::Object& doc) {
    json::Value* mirror = doc.find("Mirror");
    if (mirror == nullptr || mirror->as_object() == nullptr) return;
    json::Object& m = *mirror->as_object();
    std::vector<std::string> dropped;
    if (json::Value* port = m.find("Port"); port != nullptr) {
      const json::Value before = *port;
      // Without its destination the mirror still stays in the document; "0" lies outside every
      // layout, so move_port would leave it alone.
      if (!move_port(*port, from_, to_)) {
        dropped.push_back(describe(before));
        *port = json::Value("0");
      }
    }
    if (json::Value* ports = m.find("Ports"); ports != nullptr && ports->as_array() != nullptr) {
      json::Array kept;
      for (json::Value& p : *ports->as_array()) {
        const json::Value before = p;
        if (move_port(p, from_, to_)) {
          kept.push_back(std::move(p));
        } else {
          dropped.push_back(describe(before));
        }
      }
      *ports = json::Value(std::move(kept));
    }
    note("Mirror", dropped);
  }

 private:
  static std::string describe(const json::Value& port) {
    const auto p = port_number(port);
    return p ? std::to_string(*p) : json::to_text(port);
  }

  void note(std::string_view key, const std::vector<std::string>& ports) {
    if (ports.empty()) return;
    std::string list;
    // Dropped ports 7 and 8 of "QoSRules" give "QoSRules: dropped the entries for port(s) 7, 8,
    // which this switch lacks".
    for (const auto& p : ports) list += (list.empty() ? "" : ", ") + p;
    notices_.push_back(std::string(key) + ": dropped the entries for port(s) " + list +
                       ", which this switch lacks");
  }

  PortLayout from_;
  PortLayout to_;
  std::vector<std::string>& notices_;
};

void convert_ports(json::Object& doc, PortLayout from, PortLayout to, const json::Value* target) {
  json::Value* ports = doc.find("Ports");
  if (ports == nullptr || ports->as_array() == nullptr) return;
  // remap_entries finishes a new list before `*ports` is assigned, so this reference stays valid
  // while it is read.
  const json::Array& source = *ports->as_array();
  // An empty list has no entry to copy, so its new ports start from an empty object.
  const json::Value first = source.empty() ? json::Value(json::Object{}) : source.front();
  *ports = json::Value(
      remap_entries(source, from, to, list_member(target, "Ports"), "Number", [&](std::uint32_t i) {
        // Reached only for a position that neither the source nor the target fills. The copy would
        // otherwise carry the first port's name, state, link and PoE setting; its "Number" is set
        // afterwards by remap_entries.
        json::Value entry = first;
        if (auto* o = entry.as_object()) {
          o->insert_or_assign("Name", "Port " + std::to_string(i));
          o->insert_or_assign("Enable", true);
          o->insert_or_assign("Link", "Auto");
          o->insert_or_assign("PoE", "Off");
        }
        return entry;
      }));
}

// One entry per port, like "Ports"; an empty list stays empty.
void convert_lacp(json::Object& doc, PortLayout from, PortLayout to, const json::Value* target) {
  json::Value* lacp = doc.find("LACP");
  // The test for an empty list also guards front() below.
  if (lacp == nullptr || lacp->as_array() == nullptr || lacp->as_array()->empty()) return;
  // New positions copy this entry as it is, since remap_entries then writes the right "Port" into
  // it.
  const json::Value first = lacp->as_array()->front();
  *lacp = json::Value(remap_entries(*lacp->as_array(), from, to, list_member(target, "LACP"),
                                    "Port", [&](std::uint32_t) { return first; }));
}

// Each instance's "Ports" holds one entry per port. A new position takes the target's
// entry of the same instance, else the default priority and path cost.
void convert_msti(json::Object& doc, PortLayout from, PortLayout to, const json::Value* target) {
  json::Value* msti = doc.find("MSTI");
  if (msti == nullptr || msti->as_array() == nullptr) return;
  const json::Array* target_msti = list_member(target, "MSTI");
  json::Array& instances = *msti->as_array();
  for (std::size_t k = 0; k < instances.size(); ++k) {
    json::Value* ports =
        instances[k].as_object() != nullptr ? instances[k].as_object()->find("Ports") : nullptr;
    if (ports == nullptr || ports->as_array() == nullptr || ports->as_array()->empty()) continue;
    // Instances are paired by their place in the list, not by an identifier: the third one takes
    // new ports from the target's third. An instance beyond the target's list gets the defaults.
    const json::Array* target_ports = target_msti != nullptr && k < target_msti->size()
                                          ? list_member(&(*target_msti)[k], "Ports")
                                          : nullptr;
    *ports = json::Value(
        remap_entries(*ports->as_array(), from, to, target_ports, "", [](std::uint32_t) {
          return json::Value(json::Object({{"Path_Cost", "0"}, {"Priority", "128"}}));
        }));
  }
}

void convert_vlans(json::Object& doc, PortLayout from, PortLayout to) {
  json::Value* vlans = doc.find("VLANs");
  // "Vlans" is looked up only when "VLANs" is absent.
  if (vlans == nullptr) vlans = doc.find("Vlans");
  if (vlans == nullptr || vlans->as_array() == nullptr) return;
  json::Array& list = *vlans->as_array();
  // This switch's own letters are not consulted: new positions get 'U' in the first element of the
  // list and 'E' in the others. A skipped element still counts in `k`, so the second never takes
  // the place of the first.
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].as_object() == nullptr) continue;
    json::Value* settings = list[k].as_object()->find("PortSettings");
    if (settings == nullptr || settings->as_string() == nullptr) continue;
    *settings = json::Value(remap_port_text(*settings->as_string(), from, to, k == 0 ? 'U' : 'E'));
  }
}

}  // namespace

// port_count fills the copper part alone, and count() adds the SFP ports to it.
PortLayout device_layout(const switch_access::ModelInfo& model) {
  return {model.port_count, model.sfp_count};
}

// The layout is judged by the number of entries alone. With 8 entries, ports 7 and 8 are therefore
// SFP ports and move with the SFP ports of the target, not as copper.
std::expected<SourceLayout, std::string> source_layout(std::uint64_t port_count) {
  switch (port_count) {
    case 6:
      return SourceLayout{{6, 0},
                          "6-port source is ambiguous (ZP-6-MINI vs ZP-8-150-DC); assumed 6 "
                          "copper + 0 SFP"};
    case 8:
      // The 8-port model of the line has two SFP cages (see the model table).
      return SourceLayout{{6, 2}, std::nullopt};
    case 10:
      return SourceLayout{{8, 2}, std::nullopt};
    case 14:
      return SourceLayout{{12, 2}, std::nullopt};
    case 26:
      return SourceLayout{{24, 2}, std::nullopt};
    default:
      return std::unexpected("unrecognised source port count " + std::to_string(port_count));
  }
}

std::string remap_port_text(std::string_view text, PortLayout from, PortLayout to, char filler) {
  const std::vector<std::string_view> chars = characters(text);
  std::string out;
  out.reserve(to.count());
  for (std::uint32_t i = 1; i <= to.count(); ++i) {
    const std::uint32_t s = source_position(i, from, to);
    // From 6 + 2 to 8 + 2 ports, "abcdefXY" with filler '-' gives "abcdef--XY". A text shorter
    // than its layout gets the filler for the missing characters too.
    if (s != 0 && s <= chars.size()) {
      out += chars[s - 1];
    } else {
      out += filler;
    }
  }
  return out;
}

ConvertedDocument convert_port_layout(json::Value document, PortLayout from, PortLayout to,
                                      const json::Value* target) {
  ConvertedDocument out;
  // A document that is no object comes back unchanged and without notices.
  if (json::Object* doc = document.as_object()) {
    convert_ports(*doc, from, to, target);
    convert_lacp(*doc, from, to, target);
    convert_msti(*doc, from, to, target);
    convert_vlans(*doc, from, to);
    PortReferences refs(from, to, out.notices);
    refs.convert_list(*doc, "PingWatchdogs");
    refs.convert_list(*doc, "PortBounces");
    refs.convert_list(*doc, "QoSRules");
    refs.convert_mirror(*doc);
  }
  // Moved only now, as `doc` points into `document` and the converters work through it.
  out.document = std::move(document);
  return out;
}

}  // namespace quarvel::config_import
