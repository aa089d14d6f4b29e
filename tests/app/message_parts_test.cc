/*
 * Checks how a message sent in several parts is put together again, from reading the part's
 * address to joining the texts. part_address turns a query into an id, index and count, or into
 * nothing for a whole message. MessageParts gathers parts by id and returns the joined text from
 * the add that completes it; until then add succeeds with no value. The tests also cover refused
 * parts, the limit on unfinished messages and the spare room in the result.
 */
#include "app/message_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tessary {
namespace {

// The cuts fall inside JSON strings, so no part is valid JSON alone, and the last one parts two
// non-ASCII characters. Only an exact join in index order restores the text.
const std::vector<std::string> kParts = {R"({"op":"batch","stat)", R"(ements":[{"query":0,"values":["é)", R"(😀"]}]})"};
// Must stay below kParts, since globals in one file are initialized from top to bottom.
const std::string kWhole = kParts[0] + kParts[1] + kParts[2];

// Sends the parts in `order`; returns what the last one answered.
Result<std::optional<std::string>> send(MessageParts& parts, const std::string& id, const std::vector<size_t>& order) {
  // Starts as a success without a value, which is also what an empty order returns.
  Result<std::optional<std::string>> last = std::optional<std::string>();
  for (size_t i = 0; i < order.size(); ++i) {
    last = parts.add(id, order[i], kParts.size(), kParts[order[i]]);
    if (i + 1 < order.size()) {
      // Each part before the last must be accepted without completing the message.
      EXPECT_TRUE(last.ok() && !last.value().has_value()) << "part " << order[i] << " answered early";
    }
  }
  return last;
}

// The three fields may come in any order and a fragment is ignored, but a missing, repeated, extra
// or empty field is refused, as is an id with escaped characters. No query, or a bare question
// mark, means a whole message.
TEST(MessageParts, AnAddressNamesAPartWithExactlyThreeFields) {
  struct Case {
    std::string uri;
    std::optional<std::string> part;  // "id index count"; nothing for a whole message
    bool refused = false;
  };
  for (const Case& c : {
           Case{"tessary://app/__sql", std::nullopt},
           Case{"tessary://app/__sql?", std::nullopt},
           Case{"tessary://app/__sql?message=mx3-1_A&part=2&of=15", "mx3-1_A 2 15"},
           Case{"tessary://app/__sql?of=3&part=0&message=m#top", "m 0 3"},
           Case{"tessary://app/__sql?foo", std::nullopt, true},
           Case{"tessary://app/__sql?&", std::nullopt, true},
           Case{"tessary://app/__sql?part=0", std::nullopt, true},
           Case{"tessary://app/__sql?message=m&part=0&of=2&x=1", std::nullopt, true},
           Case{"tessary://app/__sql?message=m&part=0&part=1&of=2", std::nullopt, true},
           Case{"tessary://app/__sql?message=a%26part%3D1&part=0&of=2", std::nullopt, true},
           Case{"tessary://app/__sql?message=m&part=-1&of=2", std::nullopt, true},
           Case{"tessary://app/__sql?message=m&part=1&of=", std::nullopt, true},
           Case{"tessary://app/__sql?message=m&part=1&of=99999999", std::nullopt, true},
           Case{"tessary://app/__sql?message=&part=0&of=1", std::nullopt, true},
       }) {
    auto address = part_address(c.uri);
    ASSERT_EQ(!address.ok(), c.refused) << c.uri;
    if (!address.ok()) {
      EXPECT_EQ(address.error(), "A payload part names message=, part= and of= together");
      continue;
    }
    // Stays empty for a whole message; otherwise it takes the form of the table, such as "m 0 3".
    std::optional<std::string> got;
    if (const auto& part = address.value()) {
      got = part->id + " " + std::to_string(part->index) + " " + std::to_string(part->count);
    }
    EXPECT_EQ(got, c.part) << c.uri;
  }
}

TEST(MessageParts, AMessageIsWholeOnceEveryPartHasComeInAnyOrder) {
  for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}}) {
    MessageParts parts;
    auto last = send(parts, "m1", order);
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(last.value(), kWhole);
    // A completed message is no longer held.
    EXPECT_EQ(parts.pending(), 0u);
  }
  MessageParts parts;
  // With a count of 1, the first part completes the message at once.
  EXPECT_EQ(parts.add("one", 0, 1, "[1]").value(), std::optional<std::string>("[1]"));
}

TEST(MessageParts, InterleavedMessagesKeepTheirOwnParts) {
  MessageParts parts;
  // The second part of "a" comes first, and the text is still joined by index, giving "A0A1".
  ASSERT_FALSE(parts.add("a", 1, 2, "A1").value().has_value());
  ASSERT_FALSE(parts.add("b", 0, 2, "B0").value().has_value());
  EXPECT_EQ(parts.add("a", 0, 2, "A0").value(), std::optional<std::string>("A0A1"));
  EXPECT_EQ(parts.add("b", 1, 2, "B1").value(), std::optional<std::string>("B0B1"));
}

TEST(MessageParts, PartsThatDoNotFitAreRefusedAndTheMessageDropped) {
  struct Case {
    const char* name;
    std::string id;
    size_t index, count;
  };
  // Indexes start at 0, so with a count of 3 the last valid one is 2. A refused part must not
  // leave a pending entry behind.
  for (const Case& c : {Case{"index past the count", "m", 3, 3}, Case{"no parts", "m", 0, 0},
                        Case{"too many parts", "m", 0, MessageParts::kMaxParts + 1}, Case{"no id", "", 0, 3}}) {
    MessageParts parts;
    EXPECT_FALSE(parts.add(c.id, c.index, c.count, "x").ok()) << c.name;
    EXPECT_EQ(parts.pending(), 0u) << c.name;
  }
  MessageParts parts;
  ASSERT_FALSE(parts.add("m", 0, 3, kParts[0]).value().has_value());
  EXPECT_FALSE(parts.add("m", 0, 3, kParts[0]).ok()) << "a part sent twice";
  // The repeat drops the part already held too, so the same id can start again below.
  EXPECT_EQ(parts.pending(), 0u);
  ASSERT_FALSE(parts.add("m", 0, 3, kParts[0]).value().has_value());
  // The count is fixed by a message's first part: this one says 2 where 3 was given.
  EXPECT_FALSE(parts.add("m", 1, 2, kParts[1]).ok()) << "another count";
  // Sent again from the start, the message goes through.
  EXPECT_EQ(send(parts, "m", {0, 1, 2}).value(), kWhole);
}

TEST(MessageParts, OnlyTheNewestUnfinishedMessagesAreKept) {
  MessageParts parts;
  // The loop includes the limit itself, so one message more than can be kept is started, and "m0"
  // is pushed out.
  for (size_t i = 0; i <= MessageParts::kMaxPending; ++i) {
    ASSERT_FALSE(parts.add("m" + std::to_string(i), 0, 2, "first").value().has_value());
  }
  EXPECT_EQ(parts.pending(), MessageParts::kMaxPending);
  // The oldest is gone: its last part starts over instead of completing it.
  EXPECT_FALSE(parts.add("m0", 1, 2, "second").value().has_value());
  std::string newest = "m" + std::to_string(MessageParts::kMaxPending);
  EXPECT_EQ(parts.add(newest, 1, 2, "second").value(), std::optional<std::string>("firstsecond"));
}

TEST(MessageParts, AWholeMessageHasRoomToBeParsedWhereItLies) {
  MessageParts parts;
  auto whole = send(parts, "m", {2, 0, 1});
  ASSERT_TRUE(whole.ok() && whole.value().has_value());
  // The spare capacity has to survive the way out of add; a copy of the string need not keep it.
  EXPECT_GE(whole.value()->capacity() - whole.value()->size(), MessageParts::kParseRoom);
}

}  // namespace
}  // namespace tessary
