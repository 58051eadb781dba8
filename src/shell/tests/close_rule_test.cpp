// The window's close: a page that answers is waited for, a silent one is given up on after the
// patience, and each close after the page took the ones before starts afresh.
#include "shell/close_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace korvel::shell {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kPatience = 5 * kSecond;

TEST(CloseRule, APageThatAnswersIsAlwaysWaitedFor) {
  CloseRule rule(kPatience);
  // The page takes each close but keeps the window open (its write failed), however long apart
  // and however late its answer comes.
  std::int64_t now = 10 * kSecond;
  for (int i = 0; i < 5; ++i) {
    std::uint64_t ticket = rule.on_close(now);
    ASSERT_NE(ticket, 0u) << i;
    now += 20 * kSecond;
    rule.answered(ticket);
    now += 3 * kSecond;
  }
}

TEST(CloseRule, ASilentPageIsGivenUpAfterThePatience) {
  CloseRule rule(kPatience);
  const std::int64_t first = 100 * kSecond;
  ASSERT_NE(rule.on_close(first), 0u);
  // Closes within the patience are handed on, and do not put the end off.
  EXPECT_NE(rule.on_close(first + 3 * kSecond), 0u);
  EXPECT_NE(rule.on_close(first + kPatience), 0u);
  EXPECT_EQ(rule.on_close(first + kPatience + 1), 0u);
}

TEST(CloseRule, ASilentPageIsNotWaitedForHoweverLateTheNextClose) {
  CloseRule rule(kPatience);
  ASSERT_NE(rule.on_close(0), 0u);
  EXPECT_EQ(rule.on_close(3600 * kSecond), 0u);
}

TEST(CloseRule, ACloseLongAfterAGivenUpOneStartsAfresh) {
  CloseRule rule(kPatience);
  ASSERT_NE(rule.on_close(0), 0u);
  ASSERT_EQ(rule.on_close(6 * kSecond), 0u);
  EXPECT_NE(rule.on_close(600 * kSecond), 0u);
  EXPECT_NE(rule.on_close(600 * kSecond + kPatience), 0u);
  EXPECT_EQ(rule.on_close(600 * kSecond + kPatience + 1), 0u);
}

TEST(CloseRule, ACloseAfterAnAnsweredOneStartsAfresh) {
  struct Case {
    const char* name;
    std::int64_t answered_after;  // after the first close
    std::int64_t next_after;      // after the first close
  };
  // The first close is answered in time, or only once its patience ran out (the page was busy
  // and no one pressed close meanwhile); the next close, long after, waits for the page again.
  for (const Case& c : {Case{"answered in time", kSecond, 60 * kSecond},
                        Case{"answered late", 12 * kSecond, 60 * kSecond},
                        Case{"next close just after a late answer", 12 * kSecond, 13 * kSecond}}) {
    SCOPED_TRACE(c.name);
    CloseRule rule(kPatience);
    const std::int64_t first = 50 * kSecond;
    std::uint64_t ticket = rule.on_close(first);
    ASSERT_NE(ticket, 0u);
    rule.answered(ticket);
    std::uint64_t next = rule.on_close(first + c.next_after);
    ASSERT_NE(next, 0u);
    // The fresh close has its own patience.
    EXPECT_NE(rule.on_close(first + c.next_after + kPatience), 0u);
    EXPECT_EQ(rule.on_close(first + c.next_after + kPatience + 1), 0u);
  }
}

TEST(CloseRule, AnAnswerCoversOnlyTheClosesHandedBeforeIt) {
  CloseRule rule(kPatience);
  std::uint64_t a = rule.on_close(0);
  rule.on_close(4 * kSecond);
  // The page took the first close only: the second is measured from its own time.
  rule.answered(a);
  EXPECT_NE(rule.on_close(8 * kSecond), 0u);
  EXPECT_EQ(rule.on_close(9 * kSecond + 1), 0u);
}

TEST(CloseRule, ANewDocumentForgetsTheClosesOfTheOldOne) {
  CloseRule rule(kPatience);
  std::uint64_t old = rule.on_close(0);
  rule.reset();
  std::uint64_t fresh = rule.on_close(30 * kSecond);
  ASSERT_NE(fresh, 0u);
  // A late answer of the old document does not stand for the new one's.
  rule.answered(old);
  EXPECT_EQ(rule.on_close(36 * kSecond), 0u);
}

}  // namespace
}  // namespace korvel::shell
