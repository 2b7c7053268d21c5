#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "support/journal/private_journal.h"

namespace velmarin::test {

// A test whose process (and every program it starts) has a system journal
// of the test's: a stand-in listening at the journal's socket in a mount
// namespace of the process's own. Skipped, with the reason, where no such
// namespace may be had.
class TPrivateJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = EnterPrivateJournalFolder(); !why.empty()) GTEST_SKIP() << why;
    Journal = std::make_unique<TJournalStandIn>();
    ASSERT_EQ(Journal->Problem(), "");
  }
  std::unique_ptr<TJournalStandIn> Journal;
};

}  // namespace velmarin::test
