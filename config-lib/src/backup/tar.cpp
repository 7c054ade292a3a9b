/*
 * Builds and reads tar archives in memory as a run of 512-byte blocks. One table of header offsets
 * and lengths serves both directions. Writing fills a zeroed header for each member, sums it last
 * and appends the padded data; reading walks from header to header by the size each one states.
 * Both directions round data sizes with the same helper, so they agree on where the next header
 * lies.
 */
#include "backup/tar.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "text/text.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::qcfg {
namespace {

constexpr std::size_t kBlock = 512;

struct Field {
  std::size_t offset;
  std::size_t length;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr std::size_t kTypeflag = 156;
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};

// 0 stays 0, 1 and 512 give 512, 513 gives 1024, so empty data and whole blocks get no fill.
std::size_t round_up(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// `value` as `digits` octal digits with leading zeros.
void put_octal(std::string& block, std::size_t at, std::uint64_t value, int digits) {
  // Works back from the last digit, three bits at a time: 0644 in seven digits becomes 0000644.
  for (int i = digits - 1; i >= 0; --i) {
    block[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
}

// Digits then a NUL, filling the field.
void put_number(std::string& block, Field f, std::uint64_t value) {
  put_octal(block, f.offset, value, static_cast<int>(f.length) - 1);
  block[f.offset + f.length - 1] = '\0';
}

// A header field as text: up to the first NUL, invalid UTF-8 replaced, white space
// trimmed at both ends.
std::string field_text(std::string_view block, Field f) {
  std::string_view raw = block.substr(f.offset, f.length);
  // A name that takes all 100 bytes has no NUL; find then gives npos and the whole field is kept.
  raw = raw.substr(0, raw.find('\0'));
  const std::string decoded = text::lossy_utf8(raw);
  return std::string(text::trim_unicode(decoded));
}

std::expected<std::uint64_t, std::string> parse_octal(std::string_view s) {
  if (s.empty()) return std::unexpected("cannot parse integer from empty string");
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::unexpected("invalid digit found in string");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '7') return std::unexpected("invalid digit found in string");
    // The shift would push out a bit set among the top three. The scan still goes on, so a bad
    // digit further along is reported in preference to the overflow.
    if (value > (UINT64_MAX >> 3)) overflow = true;
    value = (value << 3) | static_cast<std::uint64_t>(c - '0');
  }
  if (overflow) return std::unexpected("number too large to fit in target type");
  return value;
}

}  // namespace

std::string tar_write_members(const std::vector<TarMember>& members) {
  std::size_t total = 2 * kBlock;
  for (const TarMember& m : members) total += kBlock + round_up(m.data.size());
  std::string out;
  out.reserve(total);
  for (const TarMember& m : members) {
    std::string block(kBlock, '\0');
    const std::size_t name_length = std::min(m.name.size(), kName.length);
    block.replace(kName.offset, name_length, m.name, 0, name_length);
    put_number(block, kMode, 0644);
    put_number(block, kUid, 0);
    put_number(block, kGid, 0);
    put_number(block, kSize, m.data.size());
    put_number(block, kMtime, 0);
    block[kTypeflag] = '0';
    block.replace(kMagic.offset, 5, "ustar");
    block.replace(kVersion.offset, 2, "00");
    // The checksum counts its own field as eight blanks, so they go in before summing, and every
    // other field must be set by now.
    block.replace(kChecksum.offset, kChecksum.length, kChecksum.length, ' ');
    std::uint32_t sum = 0;
    for (char c : block) sum += static_cast<unsigned char>(c);
    // The sum is at most 512 * 255 = 130560, which fits six octal digits (up to 262143).
    put_octal(block, kChecksum.offset, sum, 6);
    block[kChecksum.offset + 6] = '\0';
    block[kChecksum.offset + 7] = ' ';
    out += block;
    out += m.data;
    out.append(round_up(m.data.size()) - m.data.size(), '\0');
  }
  out.append(2 * kBlock, '\0');
  return out;
}

std::expected<std::vector<TarMember>, std::string> tar_read_members(std::string_view archive) {
  std::vector<TarMember> members;
  std::size_t at = 0;
  // `at` is never past the end here, so the unsigned subtraction cannot wrap.
  while (archive.size() - at >= kBlock) {
    const std::string_view block = archive.substr(at, kBlock);
    if (std::ranges::all_of(block, [](char c) { return c == '\0'; })) break;
    std::string name = field_text(block, kName);
    const std::string size_text = field_text(block, kSize);
    std::uint64_t size = 0;
    if (!size_text.empty()) {
      auto parsed = parse_octal(size_text);
      if (!parsed) return std::unexpected("bad octal '" + size_text + "': " + parsed.error());
      size = *parsed;
    }
    const std::size_t data_start = at + kBlock;
    // Comparing with the bytes left, instead of adding to `size`, keeps a huge stated size from
    // wrapping round.
    if (size > archive.size() - data_start) {
      return std::unexpected("member '" + name + "' size " + std::to_string(size) +
                             " runs past end of archive");
    }
    const char type = block[kTypeflag];
    if ((type == '\0' || type == '0') && !name.empty()) {
      members.push_back({std::move(name), std::string(archive.substr(data_start, size))});
    }
    at = data_start + round_up(static_cast<std::size_t>(size));
    // The last member may lack its zero fill: 5 data bytes ending a 517-byte archive put `at` at
    // 1024. That member is already kept, and reading ends without an error.
    if (at > archive.size()) break;
  }
  return members;
}

}  // namespace quarvel::qcfg
