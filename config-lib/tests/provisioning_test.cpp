/*
 * Checks how factory values are read from name=value text and laid over the values built into the
 * program. The parsing tests hand text straight to parse() with kBase underneath, so a setting
 * that the text leaves out shows up as the base's own value. The last test goes through real files
 * under a TempRoot, where load() reports why a file failed while current() quietly falls back to
 * the built values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "areas/credentials_check.hpp"
#include "areas/provisioning.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using provisioning::ProvisioningError;
using provisioning::Values;
using ProvisioningKind = ProvisioningError::Kind;

// Both hashes are 128 lowercase hex digits long, the form parse() accepts; the failing cases below
// are made by bending one of these two properties.
const std::string kHashA(128, 'a');
const std::string kHashB = std::string(64, '0') + std::string(64, 'f');
const Values kBase{"base1", kHashA, "basecomm"};

TEST(Provisioning, BuildValuesAreUsable) {
  const Values& v = provisioning::build_values();
  EXPECT_FALSE(v.factory_password.empty());
  EXPECT_TRUE(credentials::check_password(v.factory_password));
  ASSERT_EQ(v.factory_icli_hash.size(), 128u);
  EXPECT_TRUE(std::all_of(v.factory_icli_hash.begin(), v.factory_icli_hash.end(),
                          [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
  EXPECT_FALSE(v.snmp_community.empty());
}

TEST(Provisioning, FileSettingsOverrideTheBase) {
  const struct {
    std::string text;
    Values expected;
  } cases[] = {
      {"", kBase},
      {"# factory values\n\nsnmp_community=public two\n", {"base1", kHashA, "public two"}},
      {"factory_password=pa=ss\"$\\\nfactory_icli_hash=" + kHashB + "\nsnmp_community=x",
       {"pa=ss\"$\\", kHashB, "x"}},
      {"factory_icli_hash=" + kHashB + "\nfactory_password=n3w\n", {"n3w", kHashB, "basecomm"}},
  };
  for (const auto& c : cases) {
    auto values = provisioning::parse(c.text, kBase);
    ASSERT_TRUE(values) << c.text << ": " << values.error().to_string();
    EXPECT_EQ(*values, c.expected) << c.text;
  }
}

TEST(Provisioning, FileErrorsNameTheLineAndSettingButNeverTheValue) {
  const struct {
    std::string text;
    ProvisioningError error;
    std::string_view message;
  } cases[] = {
      {"# x\nfactory_password\n",
       {ProvisioningKind::NotNameValue, 2, {}},
       "line 2: expected name=value"},
      {"community=x\n",
       {ProvisioningKind::UnknownName, 1, "community"},
       "line 1: unknown setting \"community\""},
      {"snmp_community=a\nsnmp_community=b\n",
       {ProvisioningKind::Repeated, 2, "snmp_community"},
       "line 2: snmp_community is set more than once"},
      {"snmp_community=\n",
       {ProvisioningKind::BadValue, 1, "snmp_community"},
       "line 1: invalid value for snmp_community"},
      {"snmp_community=ab\r\n", {ProvisioningKind::BadValue, 1, "snmp_community"}, {}},
      {"factory_password= secret\nfactory_icli_hash=" + kHashB,
       {ProvisioningKind::BadValue, 1, "factory_password"},
       "line 1: invalid value for factory_password"},
      {"factory_password=\nfactory_icli_hash=" + kHashB,
       {ProvisioningKind::BadValue, 1, "factory_password"},
       {}},
      {"factory_icli_hash=" + kHashB.substr(1),
       {ProvisioningKind::BadValue, 1, "factory_icli_hash"},
       {}},
      {"factory_icli_hash=" + std::string(128, 'A'),
       {ProvisioningKind::BadValue, 1, "factory_icli_hash"},
       {}},
      {"factory_password=n3w\n",
       {ProvisioningKind::PasswordWithoutHash, 0, {}},
       "factory_password and factory_icli_hash must be set together"},
      {"factory_icli_hash=" + kHashB, {ProvisioningKind::PasswordWithoutHash, 0, {}}, {}},
  };
  for (const auto& c : cases) {
    auto values = provisioning::parse(c.text, kBase);
    ASSERT_FALSE(values) << c.text;
    EXPECT_EQ(values.error(), c.error) << c.text;
    // Cases with an empty message compare only the error's fields.
    if (!c.message.empty()) {
      EXPECT_EQ(values.error().to_string(), c.message);
    }
    EXPECT_EQ(values.error().to_string().find("secret"), std::string::npos);
  }
}

TEST(Provisioning, CurrentReadsTheProvisioningFileUnderTheRoot) {
  testing::TempRoot root;
  const Values& built = provisioning::build_values();
  EXPECT_EQ(provisioning::current(), built);  // no file

  root.write_file("/switch/provisioning", "snmp_community=site7\n", 0600);
  Values expected = built;
  expected.snmp_community = "site7";
  EXPECT_EQ(provisioning::current(), expected);

  // A file that cannot be used counts as a whole for nothing.
  root.write_file("/switch/provisioning", "snmp_community=site7\nfactory_password=x\n", 0600);
  // The community line is valid by itself, but the password has no hash beside it, so site7 is
  // dropped too.
  EXPECT_EQ(provisioning::current(), built);

  // The file has to go first, or mkdir could not take its name. A directory cannot be read as a
  // file even by root, whom permission bits would not stop.
  root.remove("/switch/provisioning");
  ::mkdir(root.path("/switch/provisioning").c_str(), 0700);
  auto unreadable = provisioning::load(root.path("/switch/provisioning"), kBase);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ProvisioningKind::Unreadable);
  EXPECT_EQ(provisioning::current(), built);
}

}  // namespace
}  // namespace quarvel
