/*
 * Checks the random secrets, the SHA-256 digest and the comparison of secrets, each through its
 * text form.
 */
#include "foundation/secrets.h"

#include <gtest/gtest.h>

#include <set>

namespace tessary {
namespace {

TEST(RandomHex, GivesTwoDigitsPerByteAndNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto secret = random_hex(32);
    // Stops here on failure, because the lines below read the value.
    ASSERT_TRUE(secret) << secret.error();
    EXPECT_EQ(secret.value().size(), 64u);
    EXPECT_EQ(secret.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(secret.value());
  }
  // The set drops duplicates, so 200 entries mean that all draws differed. With 256 random bits
  // each, a chance repeat is not a practical concern.
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(random_hex(0).value(), "");
}

TEST(Sha256Hex, MatchesTheStandardsVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SameSecret, ComparesWholeTextsOfTheSameLength) {
  EXPECT_TRUE(same_secret("a1b2", "a1b2"));
  EXPECT_FALSE(same_secret("a1b2", "a1b3"));
  // A matching prefix is not enough: the lengths must agree too.
  EXPECT_FALSE(same_secret("a1b2", "a1b"));
  EXPECT_FALSE(same_secret("", "x"));
  EXPECT_TRUE(same_secret("", ""));
}

}  // namespace
}  // namespace tessary
