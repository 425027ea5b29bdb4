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

TEST(TErrorReportTest, ControlCharactersOfACauseAreShownAsTheirCodes) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {std::string("a\0b", 3), "a\\x00b"},    {"\x1b[2J", "\\x1B[2J"},
      {"linha\r\n", "linha\\x0D\\x0A"},       {"\x7f~ ", "\\x7F~ "},
      {"Jos\u00e9 \"x\"", "Jos\u00e9 \"x\""},
  };
  for (const auto& [Cause, Shown] : Cases) EXPECT_EQ(UErrorReport::PrintableText(Cause), Shown);
}

}  // namespace
