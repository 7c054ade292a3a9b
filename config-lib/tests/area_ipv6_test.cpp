/*
 * Tests how the IPv6 settings are checked and turned into switch commands. The parse and check
 * functions hand back either a value or an error, so refusals are compared by kind or by their
 * message, while the line builder is compared as a whole command list. Within a test one record is
 * changed step by step, so an expectation depends on the assignments above it.
 */
#include <gtest/gtest.h>

#include "areas/ipv6.hpp"

namespace quarvel {
namespace {

using ipv6::Ipv6InputError;

TEST(Ipv6AreaTest, DefaultRecord) {
  const IPv6Config c = ipv6::default_config();
  EXPECT_FALSE(c.id.has_value());
  EXPECT_FALSE(c.enable);
  EXPECT_EQ(c.mode, "DHCP");
  EXPECT_TRUE(c.address.empty() && c.netmask.empty() && c.gateway.empty() &&
              c.primary_dns.empty() && c.secondary_dns.empty());
  EXPECT_EQ(c.applied_status, 0);
  EXPECT_TRUE(ipv6::check_config(c).has_value());
}

TEST(Ipv6AreaTest, WriterChecks) {
  for (const char* good :
       {"2601::1/64", "25:1200::FF34/128", "::/0", "fe80::1/10", "::ffff:1.2.3.4/96"}) {
    EXPECT_TRUE(ipv6::check_address(good)) << good;
  }
  // The prefix length is mandatory, at most 128 and made of digits alone. An address with a
  // newline has to fail because the text is later placed in a command line.
  for (const char* bad : {"2601::1", "2601::1/129", "2601::1/", "2601::1/+64", "2601::1/ 64",
                          "1::2::3/64", "192.168.1.1/24", "2601::1/64\nend", "/64", ""}) {
    EXPECT_EQ(ipv6::check_address(bad),
              std::unexpected(Ipv6InputError{Ipv6InputError::Kind::InvalidAddress}))
        << bad;
  }
  EXPECT_EQ(ipv6::check_address("x").error().to_string(),
            "IPv6 address must be a valid CIDR IPv6 address (for example 2601::1/64, "
            "25:1200::FF34/128 )");
  EXPECT_EQ(ipv6::parse_mode(" Static").value(), "STATIC");
  EXPECT_EQ(ipv6::parse_mode("slaac").error().to_string(),
            "IPv6 mode must be either \"dhcp\" or \"static\"");

  IPv6Config c = ipv6::default_config();
  c.enable = true;
  c.mode = "STATIC";
  EXPECT_FALSE(ipv6::check_config(c));  // a static address is needed
  c.address = "2601::1/64";
  EXPECT_TRUE(ipv6::check_config(c));
  // Records hold the mode in upper case, as parse_mode returns it, so the lower-case spelling is
  // refused although the address is fine.
  c.mode = "dhcp";
  EXPECT_EQ(ipv6::check_config(c),
            std::unexpected(Ipv6InputError{Ipv6InputError::Kind::InvalidMode}));
}

TEST(Ipv6AreaTest, BuilderLines) {
  IPv6Config c = ipv6::default_config();
  EXPECT_EQ(ipv6::build_lines(c, 1), (IcliLines{"conf t", "int vlan 1", "no ipv6 address", "end"}));
  c.enable = true;
  EXPECT_EQ(ipv6::build_lines(c, 5),
            (IcliLines{"conf t", "int vlan 5", "no ipv6 address", "ipv6 address dhcp", "end"}));
  c.mode = "STATIC";
  c.address = "2601::1/64";
  EXPECT_EQ(ipv6::build_lines(c, 5), (IcliLines{"conf t", "int vlan 5", "no ipv6 address",
                                                "ipv6 address 2601::1/64", "end"}));
  // With an unrecognised mode even the clearing line is left out, so the block changes no address.
  c.mode = "dhcp";
  EXPECT_EQ(ipv6::build_lines(c, 5), (IcliLines{"conf t", "int vlan 5", "end"}));
}

}  // namespace
}  // namespace quarvel
