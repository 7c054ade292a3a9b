/*
 * Holds the list of selectable time zones and turns a stored zone label into the switch's
 * time-zone command. A label is first reduced to a zone name, which is looked up in the sorted
 * list. For the command, the zone's compiled rule file is then read from the system and its offset
 * taken at the clock's instant, with the default zone standing in when either step fails. Listing,
 * filtering and validating need the built-in list alone, while the offset needs the system's
 * files.
 */
#include "areas/ntp_zones.hpp"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "areas/zone_rules.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::ntp {
namespace {

// Zone and link names of the IANA database (release 2025a; the rules come from the
// system's tzdata at run time). A later release may add names; this list is what the
// CLI and web pages offer, so it changes only on purpose.
// clang-format off
constexpr std::array<std::string_view, 596> kZoneNames = {
    "Africa/Abidjan", "Africa/Accra", "Africa/Addis_Ababa", "Africa/Algiers", "Africa/Asmara",
    "Africa/Asmera", "Africa/Bamako", "Africa/Bangui", "Africa/Banjul", "Africa/Bissau",
    "Africa/Blantyre", "Africa/Brazzaville", "Africa/Bujumbura", "Africa/Cairo",
    "Africa/Casablanca", "Africa/Ceuta", "Africa/Conakry", "Africa/Dakar", "Africa/Dar_es_Salaam",
    "Africa/Djibouti", "Africa/Douala", "Africa/El_Aaiun", "Africa/Freetown", "Africa/Gaborone",
    "Africa/Harare", "Africa/Johannesburg", "Africa/Juba", "Africa/Kampala", "Africa/Khartoum",
    "Africa/Kigali", "Africa/Kinshasa", "Africa/Lagos", "Africa/Libreville", "Africa/Lome",
    "Africa/Luanda", "Africa/Lubumbashi", "Africa/Lusaka", "Africa/Malabo", "Africa/Maputo",
    "Africa/Maseru", "Africa/Mbabane", "Africa/Mogadishu", "Africa/Monrovia", "Africa/Nairobi",
    "Africa/Ndjamena", "Africa/Niamey", "Africa/Nouakchott", "Africa/Ouagadougou",
    "Africa/Porto-Novo", "Africa/Sao_Tome", "Africa/Timbuktu", "Africa/Tripoli", "Africa/Tunis",
    "Africa/Windhoek", "America/Adak", "America/Anchorage", "America/Anguilla", "America/Antigua",
    "America/Araguaina", "America/Argentina/Buenos_Aires", "America/Argentina/Catamarca",
    "America/Argentina/ComodRivadavia", "America/Argentina/Cordoba", "America/Argentina/Jujuy",
    "America/Argentina/La_Rioja", "America/Argentina/Mendoza", "America/Argentina/Rio_Gallegos",
    "America/Argentina/Salta", "America/Argentina/San_Juan", "America/Argentina/San_Luis",
    "America/Argentina/Tucuman", "America/Argentina/Ushuaia", "America/Aruba", "America/Asuncion",
    "America/Atikokan", "America/Atka", "America/Bahia", "America/Bahia_Banderas",
    "America/Barbados", "America/Belem", "America/Belize", "America/Blanc-Sablon",
    "America/Boa_Vista", "America/Bogota", "America/Boise", "America/Buenos_Aires",
    "America/Cambridge_Bay", "America/Campo_Grande", "America/Cancun", "America/Caracas",
    "America/Catamarca", "America/Cayenne", "America/Cayman", "America/Chicago",
    "America/Chihuahua", "America/Ciudad_Juarez", "America/Coral_Harbour", "America/Cordoba",
    "America/Costa_Rica", "America/Creston", "America/Cuiaba", "America/Curacao",
    "America/Danmarkshavn", "America/Dawson", "America/Dawson_Creek", "America/Denver",
    "America/Detroit", "America/Dominica", "America/Edmonton", "America/Eirunepe",
    "America/El_Salvador", "America/Ensenada", "America/Fort_Nelson", "America/Fort_Wayne",
    "America/Fortaleza", "America/Glace_Bay", "America/Godthab", "America/Goose_Bay",
    "America/Grand_Turk", "America/Grenada", "America/Guadeloupe", "America/Guatemala",
    "America/Guayaquil", "America/Guyana", "America/Halifax", "America/Havana",
    "America/Hermosillo", "America/Indiana/Indianapolis", "America/Indiana/Knox",
    "America/Indiana/Marengo", "America/Indiana/Petersburg", "America/Indiana/Tell_City",
    "America/Indiana/Vevay", "America/Indiana/Vincennes", "America/Indiana/Winamac",
    "America/Indianapolis", "America/Inuvik", "America/Iqaluit", "America/Jamaica", "America/Jujuy",
    "America/Juneau", "America/Kentucky/Louisville", "America/Kentucky/Monticello",
    "America/Knox_IN", "America/Kralendijk", "America/La_Paz", "America/Lima",
    "America/Los_Angeles", "America/Louisville", "America/Lower_Princes", "America/Maceio",
    "America/Managua", "America/Manaus", "America/Marigot", "America/Martinique",
    "America/Matamoros", "America/Mazatlan", "America/Mendoza", "America/Menominee",
    "America/Merida", "America/Metlakatla", "America/Mexico_City", "America/Miquelon",
    "America/Moncton", "America/Monterrey", "America/Montevideo", "America/Montreal",
    "America/Montserrat", "America/Nassau", "America/New_York", "America/Nipigon", "America/Nome",
    "America/Noronha", "America/North_Dakota/Beulah", "America/North_Dakota/Center",
    "America/North_Dakota/New_Salem", "America/Nuuk", "America/Ojinaga", "America/Panama",
    "America/Pangnirtung", "America/Paramaribo", "America/Phoenix", "America/Port-au-Prince",
    "America/Port_of_Spain", "America/Porto_Acre", "America/Porto_Velho", "America/Puerto_Rico",
    "America/Punta_Arenas", "America/Rainy_River", "America/Rankin_Inlet", "America/Recife",
    "America/Regina", "America/Resolute", "America/Rio_Branco", "America/Rosario",
    "America/Santa_Isabel", "America/Santarem", "America/Santiago", "America/Santo_Domingo",
    "America/Sao_Paulo", "America/Scoresbysund", "America/Shiprock", "America/Sitka",
    "America/St_Barthelemy", "America/St_Johns", "America/St_Kitts", "America/St_Lucia",
    "America/St_Thomas", "America/St_Vincent", "America/Swift_Current", "America/Tegucigalpa",
    "America/Thule", "America/Thunder_Bay", "America/Tijuana", "America/Toronto", "America/Tortola",
    "America/Vancouver", "America/Virgin", "America/Whitehorse", "America/Winnipeg",
    "America/Yakutat", "America/Yellowknife", "Antarctica/Casey", "Antarctica/Davis",
    "Antarctica/DumontDUrville", "Antarctica/Macquarie", "Antarctica/Mawson", "Antarctica/McMurdo",
    "Antarctica/Palmer", "Antarctica/Rothera", "Antarctica/South_Pole", "Antarctica/Syowa",
    "Antarctica/Troll", "Antarctica/Vostok", "Arctic/Longyearbyen", "Asia/Aden", "Asia/Almaty",
    "Asia/Amman", "Asia/Anadyr", "Asia/Aqtau", "Asia/Aqtobe", "Asia/Ashgabat", "Asia/Ashkhabad",
    "Asia/Atyrau", "Asia/Baghdad", "Asia/Bahrain", "Asia/Baku", "Asia/Bangkok", "Asia/Barnaul",
    "Asia/Beirut", "Asia/Bishkek", "Asia/Brunei", "Asia/Calcutta", "Asia/Chita", "Asia/Choibalsan",
    "Asia/Chongqing", "Asia/Chungking", "Asia/Colombo", "Asia/Dacca", "Asia/Damascus", "Asia/Dhaka",
    "Asia/Dili", "Asia/Dubai", "Asia/Dushanbe", "Asia/Famagusta", "Asia/Gaza", "Asia/Harbin",
    "Asia/Hebron", "Asia/Ho_Chi_Minh", "Asia/Hong_Kong", "Asia/Hovd", "Asia/Irkutsk",
    "Asia/Istanbul", "Asia/Jakarta", "Asia/Jayapura", "Asia/Jerusalem", "Asia/Kabul",
    "Asia/Kamchatka", "Asia/Karachi", "Asia/Kashgar", "Asia/Kathmandu", "Asia/Katmandu",
    "Asia/Khandyga", "Asia/Kolkata", "Asia/Krasnoyarsk", "Asia/Kuala_Lumpur", "Asia/Kuching",
    "Asia/Kuwait", "Asia/Macao", "Asia/Macau", "Asia/Magadan", "Asia/Makassar", "Asia/Manila",
    "Asia/Muscat", "Asia/Nicosia", "Asia/Novokuznetsk", "Asia/Novosibirsk", "Asia/Omsk",
    "Asia/Oral", "Asia/Phnom_Penh", "Asia/Pontianak", "Asia/Pyongyang", "Asia/Qatar",
    "Asia/Qostanay", "Asia/Qyzylorda", "Asia/Rangoon", "Asia/Riyadh", "Asia/Saigon",
    "Asia/Sakhalin", "Asia/Samarkand", "Asia/Seoul", "Asia/Shanghai", "Asia/Singapore",
    "Asia/Srednekolymsk", "Asia/Taipei", "Asia/Tashkent", "Asia/Tbilisi", "Asia/Tehran",
    "Asia/Tel_Aviv", "Asia/Thimbu", "Asia/Thimphu", "Asia/Tokyo", "Asia/Tomsk",
    "Asia/Ujung_Pandang", "Asia/Ulaanbaatar", "Asia/Ulan_Bator", "Asia/Urumqi", "Asia/Ust-Nera",
    "Asia/Vientiane", "Asia/Vladivostok", "Asia/Yakutsk", "Asia/Yangon", "Asia/Yekaterinburg",
    "Asia/Yerevan", "Atlantic/Azores", "Atlantic/Bermuda", "Atlantic/Canary", "Atlantic/Cape_Verde",
    "Atlantic/Faeroe", "Atlantic/Faroe", "Atlantic/Jan_Mayen", "Atlantic/Madeira",
    "Atlantic/Reykjavik", "Atlantic/South_Georgia", "Atlantic/St_Helena", "Atlantic/Stanley",
    "Australia/ACT", "Australia/Adelaide", "Australia/Brisbane", "Australia/Broken_Hill",
    "Australia/Canberra", "Australia/Currie", "Australia/Darwin", "Australia/Eucla",
    "Australia/Hobart", "Australia/LHI", "Australia/Lindeman", "Australia/Lord_Howe",
    "Australia/Melbourne", "Australia/NSW", "Australia/North", "Australia/Perth",
    "Australia/Queensland", "Australia/South", "Australia/Sydney", "Australia/Tasmania",
    "Australia/Victoria", "Australia/West", "Australia/Yancowinna", "Brazil/Acre",
    "Brazil/DeNoronha", "Brazil/East", "Brazil/West", "CET", "CST6CDT", "Canada/Atlantic",
    "Canada/Central", "Canada/Eastern", "Canada/Mountain", "Canada/Newfoundland", "Canada/Pacific",
    "Canada/Saskatchewan", "Canada/Yukon", "Chile/Continental", "Chile/EasterIsland", "Cuba", "EET",
    "EST", "EST5EDT", "Egypt", "Eire", "Etc/GMT", "Etc/GMT+0", "Etc/GMT+1", "Etc/GMT+10",
    "Etc/GMT+11", "Etc/GMT+12", "Etc/GMT+2", "Etc/GMT+3", "Etc/GMT+4", "Etc/GMT+5", "Etc/GMT+6",
    "Etc/GMT+7", "Etc/GMT+8", "Etc/GMT+9", "Etc/GMT-0", "Etc/GMT-1", "Etc/GMT-10", "Etc/GMT-11",
    "Etc/GMT-12", "Etc/GMT-13", "Etc/GMT-14", "Etc/GMT-2", "Etc/GMT-3", "Etc/GMT-4", "Etc/GMT-5",
    "Etc/GMT-6", "Etc/GMT-7", "Etc/GMT-8", "Etc/GMT-9", "Etc/GMT0", "Etc/Greenwich", "Etc/UCT",
    "Etc/UTC", "Etc/Universal", "Etc/Zulu", "Europe/Amsterdam", "Europe/Andorra",
    "Europe/Astrakhan", "Europe/Athens", "Europe/Belfast", "Europe/Belgrade", "Europe/Berlin",
    "Europe/Bratislava", "Europe/Brussels", "Europe/Bucharest", "Europe/Budapest",
    "Europe/Busingen", "Europe/Chisinau", "Europe/Copenhagen", "Europe/Dublin", "Europe/Gibraltar",
    "Europe/Guernsey", "Europe/Helsinki", "Europe/Isle_of_Man", "Europe/Istanbul", "Europe/Jersey",
    "Europe/Kaliningrad", "Europe/Kiev", "Europe/Kirov", "Europe/Kyiv", "Europe/Lisbon",
    "Europe/Ljubljana", "Europe/London", "Europe/Luxembourg", "Europe/Madrid", "Europe/Malta",
    "Europe/Mariehamn", "Europe/Minsk", "Europe/Monaco", "Europe/Moscow", "Europe/Nicosia",
    "Europe/Oslo", "Europe/Paris", "Europe/Podgorica", "Europe/Prague", "Europe/Riga",
    "Europe/Rome", "Europe/Samara", "Europe/San_Marino", "Europe/Sarajevo", "Europe/Saratov",
    "Europe/Simferopol", "Europe/Skopje", "Europe/Sofia", "Europe/Stockholm", "Europe/Tallinn",
    "Europe/Tirane", "Europe/Tiraspol", "Europe/Ulyanovsk", "Europe/Uzhgorod", "Europe/Vaduz",
    "Europe/Vatican", "Europe/Vienna", "Europe/Vilnius", "Europe/Volgograd", "Europe/Warsaw",
    "Europe/Zagreb", "Europe/Zaporozhye", "Europe/Zurich", "GB", "GB-Eire", "GMT", "GMT+0", "GMT-0",
    "GMT0", "Greenwich", "HST", "Hongkong", "Iceland", "Indian/Antananarivo", "Indian/Chagos",
    "Indian/Christmas", "Indian/Cocos", "Indian/Comoro", "Indian/Kerguelen", "Indian/Mahe",
    "Indian/Maldives", "Indian/Mauritius", "Indian/Mayotte", "Indian/Reunion", "Iran", "Israel",
    "Jamaica", "Japan", "Kwajalein", "Libya", "MET", "MST", "MST7MDT", "Mexico/BajaNorte",
    "Mexico/BajaSur", "Mexico/General", "NZ", "NZ-CHAT", "Navajo", "PRC", "PST8PDT", "Pacific/Apia",
    "Pacific/Auckland", "Pacific/Bougainville", "Pacific/Chatham", "Pacific/Chuuk",
    "Pacific/Easter", "Pacific/Efate", "Pacific/Enderbury", "Pacific/Fakaofo", "Pacific/Fiji",
    "Pacific/Funafuti", "Pacific/Galapagos", "Pacific/Gambier", "Pacific/Guadalcanal",
    "Pacific/Guam", "Pacific/Honolulu", "Pacific/Johnston", "Pacific/Kanton", "Pacific/Kiritimati",
    "Pacific/Kosrae", "Pacific/Kwajalein", "Pacific/Majuro", "Pacific/Marquesas", "Pacific/Midway",
    "Pacific/Nauru", "Pacific/Niue", "Pacific/Norfolk", "Pacific/Noumea", "Pacific/Pago_Pago",
    "Pacific/Palau", "Pacific/Pitcairn", "Pacific/Pohnpei", "Pacific/Ponape",
    "Pacific/Port_Moresby", "Pacific/Rarotonga", "Pacific/Saipan", "Pacific/Samoa",
    "Pacific/Tahiti", "Pacific/Tarawa", "Pacific/Tongatapu", "Pacific/Truk", "Pacific/Wake",
    "Pacific/Wallis", "Pacific/Yap", "Poland", "Portugal", "ROC", "ROK", "Singapore", "Turkey",
    "UCT", "US/Alaska", "US/Aleutian", "US/Arizona", "US/Central", "US/East-Indiana", "US/Eastern",
    "US/Hawaii", "US/Indiana-Starke", "US/Michigan", "US/Mountain", "US/Pacific", "US/Samoa", "UTC",
    "Universal", "W-SU", "WET", "Zulu",
};
// clang-format on

static_assert(std::is_sorted(kZoneNames.begin(), kZoneNames.end()));
// In a sorted list equal names are neighbours, so this proves that no name occurs twice. Order is
// by byte: "Etc/GMT+10" stands before "Etc/GMT+2", and "+" before "-". When a name is added, the
// array size must grow with it. When one is removed, the size must shrink, or an empty entry is
// left at the end and the sort check fails.
static_assert(std::adjacent_find(kZoneNames.begin(), kZoneNames.end()) == kZoneNames.end());

// The binary search relies on the byte order asserted above and needs about ten comparisons for
// 596 names. The match is exact: "america/new_york" is not found, nor is an empty name.
bool is_known(std::string_view name) {
  return std::binary_search(kZoneNames.begin(), kZoneNames.end(), name);
}

}  // namespace

// The span and the names in it point at constants, so a caller may keep them for the life of the
// program.
std::span<const std::string_view> zone_names() { return kZoneNames; }

// Accepts both a label shown to a user and a bare zone name: "America/New_York" has no parenthesis
// or blank and comes back as it is. The result is not checked against the list, so callers that
// need a real zone must look it up themselves.
std::string zone_name_from_label(std::string_view label) {
  const auto paren = label.find(" (");
  // The blank belongs to the search text, so a parenthesis directly after a letter does not cut
  // the label.
  if (paren != std::string_view::npos) label = label.substr(0, paren);
  std::string name(text::trim(label));
  // Comes after the trim, since blanks at the ends would otherwise turn into underscores and the
  // name would match nothing.
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Tests the name and ignores what the parenthesis says, so an outdated offset in a label does no
// harm. An empty label is refused.
bool is_valid_zone(std::string_view label) { return is_known(zone_name_from_label(label)); }

// The views returned point into the constant list, not into the filter, so they stay valid after
// the filter text is gone.
std::vector<std::string_view> matching_zones(std::string_view filter) {
  if (filter.empty()) return {kZoneNames.begin(), kZoneNames.end()};
  // The filter is upper-cased once, outside the loop. It is not trimmed and its blanks are not
  // turned into underscores: "new_york" finds "America/New_York" but "new york" finds nothing.
  const std::string wanted = text::to_upper_unicode(filter);
  std::vector<std::string_view> out;
  for (std::string_view name : kZoneNames) {
    // The filter may match anywhere in the name: "zulu" gives "Etc/Zulu" and then "Zulu".
    if (text::to_upper_unicode(name).find(wanted) != std::string::npos) out.push_back(name);
  }
  return out;
}

// Reads the zone's file afresh on each call and caches nothing, so updated system rules count from
// the next call. The name need not be in the built-in list, which is why it is checked here before
// it becomes part of a path. A refused name, a file that cannot be opened and one that is too
// large all give an empty result rather than an exception.
std::optional<std::chrono::seconds> zone_offset(std::string_view zone_name,
                                                std::chrono::system_clock::time_point when) {
  // The system's compiled zone files; a name never leaves their folder.
  if (zone_name.empty() || zone_name.front() == '/' ||
      zone_name.find("..") != std::string_view::npos) {
    // An empty name would open the folder itself, and ".." could climb out of it. Names with an
    // inner slash, such as "America/Indiana/Knox", are regular and pass.
    return std::nullopt;
  }
  // The name needs its exact letter case here too, because it is used directly as a file name
  // below this folder.
  const std::string path = "/usr/share/zoneinfo/" + std::string(zone_name);
  // O_CLOEXEC keeps the descriptor from being inherited by programs that this process starts.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // A zone file is a few kB; a larger one is no zone file.
  constexpr size_t kMaxZoneFile = 256 * 1024;
  // One byte more than the limit makes an oversized file visible: a file of 262144 bytes leaves
  // the last byte unused and is accepted, while a longer one fills the buffer and is refused
  // below. The memory used is bounded either way.
  std::string data(kMaxZoneFile + 1, '\0');
  size_t size = 0;
  // A single read may return fewer bytes than asked for, so reading goes on until the end of the
  // file or a full buffer.
  while (size < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + size, data.size() - size);
    // A signal that interrupts the read before any data arrived is no failure; the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and a negative value an error; both end the loop with the bytes
    // read so far. A folder such as "America" can be opened but not read, so it ends here with
    // size 0.
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  if (size > kMaxZoneFile) return std::nullopt;
  // Cuts off the zero bytes that filled the unused part of the buffer, so the parser sees just
  // what was read.
  data.resize(size);
  // Rounds down to whole seconds, also before 1970: half a second before the epoch becomes -1,
  // where a plain cast would give 0.
  return tzif_offset(data, std::chrono::floor<std::chrono::seconds>(when));
}

// Works in two attempts, first with the label's own zone and then with the default. An empty
// offset is the sign that the first attempt failed, whether the name is not listed or its rules
// are missing. The offset is that of the moment of the call, so the line has to be built again
// after a daylight-saving change to carry the new hours.
std::string timezone_line(std::string_view zone_label, const platform::Clock& clock) {
  // Read once, so that both attempts use the same instant.
  const auto now = clock.now();
  std::string name = zone_name_from_label(zone_label);
  std::optional<std::chrono::seconds> offset;
  // An unlisted name is not tried against the system's files, even if a file of that name exists.
  // It goes to the default without a warning; the warning is for listed names without rules.
  if (is_known(name)) {
    offset = zone_offset(name, now);
    // A trimmed tzdata may lack a listed name: treat it like an unknown zone.
    if (!offset) platform::diag().warn("no rules for time zone {}; using {}", name, kDefaultZone);
  }
  if (!offset) {
    // The name is replaced together with the offset, so the line never pairs one zone's name with
    // another zone's hours.
    name = kDefaultZone;
    offset = zone_offset(name, now);
  }
  // Reached when the default zone has no readable rules either. Throwing stops the caller before a
  // line with an invented offset can be sent.
  if (!offset) throw TaskAbort("the system time-zone database cannot be read");
  // Integer division drops the minutes: New York in winter is -18000 s and gives -5, in summer
  // -14400 s and gives -4. Kolkata's 19800 s gives 5, and St. John's winter offset of -12600 s
  // gives -3.
  return fmt::format("clock timezone {} {}", name, offset->count() / 3600);
}

}  // namespace quarvel::ntp
