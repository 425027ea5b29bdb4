#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "UErrorReport.h"

namespace {

TEST(TErrorReportTest, APointIsAppendedAfterALastCharacterAboveIt) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"abc", "abc."},
      {"Falhou!", "Falhou!"},
      {"fim.", "fim."},
      {"(x)", "(x)"},
      {"a-", "a-"},
      {"a/", "a/."},
      {"2", "2."},
      {"", ""},
      {"a\u00e7\u00e3o", "a\u00e7\u00e3o."},
      {"a ", "a "},
  };
  for (const auto& [Message, Shown] : Cases)
    EXPECT_EQ(UErrorReport::ErrorReportText(Message), Shown) << Message;
}

}  // namespace
