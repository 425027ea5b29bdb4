/*
 * Checks two text helpers of UErrorReport. ErrorReportText capitalises a message's first letter
 * and adds a point after some last characters. PrintableText writes a cause's control characters
 * as \x codes with two upper-case hex digits and keeps everything else.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "UErrorReport.h"

namespace {

// Shown with its first letter in capitals, and a point after a last character above it.
TEST(TErrorReportTest, ACapitalFirstAndAPointAfterALastCharacterAboveIt) {
  // The cases put the threshold for the point between '.' and '/': '/', digits and letters get
  // one, and '-', ')', '!' and a blank do not.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"abc", "Abc."},
      {"Falhou!", "Falhou!"},
      {"fim.", "Fim."},
      {"(x)", "(x)"},
      {"a-", "A-"},
      {"a/", "A/."},
      {"2", "2."},
      {"", ""},
      {"a\u00e7\u00e3o", "A\u00e7\u00e3o."},
      {"a ", "A "},
      {"\u00e9 uma pasta", "\u00c9 uma pasta."},
      {"\u00e7", "\u00c7."},
      {"\u00f7 \u00ff", "\u00f7 \u00ff."},  // no capital in Latin-1: as they are
      {"\"x.xml\" n\u00e3o \u00e9", "\"x.xml\" n\u00e3o \u00e9."},
  };
  for (const auto& [Message, Shown] : Cases)
    EXPECT_EQ(UErrorReport::ErrorReportText(Message), Shown) << Message;
}

TEST(TErrorReportTest, ControlCharactersOfACauseAreShownAsTheirCodes) {
  // NUL, ESC, CR, LF and DEL are escaped; '~', blanks, quotes and accented letters stay.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {std::string("a\0b", 3), "a\\x00b"},    {"\x1b[2J", "\\x1B[2J"},
      {"linha\r\n", "linha\\x0D\\x0A"},       {"\x7f~ ", "\\x7F~ "},
      {"Jos\u00e9 \"x\"", "Jos\u00e9 \"x\""},
  };
  for (const auto& [Cause, Shown] : Cases) EXPECT_EQ(UErrorReport::PrintableText(Cause), Shown);
}

}  // namespace
