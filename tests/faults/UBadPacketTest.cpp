// Packets that are broken, hostile or merely odd: each run ends in one of its three ways,
// says so, and leaves either nothing or exactly the lines the packet holds.

#include <random>

#include "UFaultSupport.h"

using namespace UFaultSupport;
using ::testing::StartsWith;

// Every cut length from zero to the full size is tried, so the last pass is the whole packet. A
// run may refuse the bytes or convert them, but whatever it writes must be the start of the two
// true lines. When it converts, the output must be exactly as many whole lines as it counted.
TEST(BadPackets, EveryTruncationFailsToLoadOrConvertsWholeLines) {
  TScratchDir Dir(TScratchPlace::Memory);
  const std::string Full = Packet(2);
  const std::string Expected = Lines(2);
  int Converted = 0;
  for (std::size_t Cut = 0; Cut <= Full.size(); ++Cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(Cut));
    const TRun Run = RunBytes(Dir, std::string_view(Full).substr(0, Cut));
    ExpectClean(Run);
    // Nothing but a prefix of the true lines, and whole lines after a clean end.
    EXPECT_THAT(Expected, StartsWith(Run.Output));
    if (Run.Outcome == TRunOutcome::Converted) {
      ++Converted;
      EXPECT_EQ(Run.Output, Lines(Run.Records));
    }
    // Stop at the first failing cut, so that one fault reports once and not for each of the
    // remaining cuts.
    if (HasFailure()) break;
  }
  EXPECT_GE(Converted, 1);  // the whole packet at least
  EXPECT_EQ(RunBytes(Dir, Full).Output, Expected);
}

TEST(BadPackets, RandomAndMutatedBytesEndCleanly) {
  TScratchDir Dir(TScratchPlace::Memory);
  // A fixed seed makes all 600 cases come out the same on every run, so a failing case number can
  // be run again.
  std::mt19937 Random(20261211);
  const std::string Valid = Packet(3);
  for (int Case = 0; Case < 600; ++Case) {
    std::string Bytes;
    if (Case < 200) {
      // The length is between 0 and 2047 bytes, so an empty input is among the cases.
      Bytes.resize(Random() % 2048);
      for (char& C : Bytes) C = static_cast<char>(Random());
    } else {
      // A real packet with a few bytes changed, dropped or doubled.
      Bytes = Valid;
      for (int Change = 1 + Random() % 6; Change > 0; --Change) {
        const std::size_t At = Random() % Bytes.size();
        switch (Random() % 3) {
          case 0:
            Bytes[At] = static_cast<char>(Random());
            break;
          case 1:
            // `erase` stops at the end of the string, so a cut near the end removes fewer than the
            // drawn count.
            Bytes.erase(At, 1 + Random() % 8);
            break;
          default:
            // This copies up to 16 bytes starting at At and inserts them at At, doubling them in
            // place. `substr` also stops at the end of the string.
            Bytes.insert(At, Bytes.substr(At, 1 + Random() % 16));
        }
      }
    }
    SCOPED_TRACE("case " + std::to_string(Case));
    const TRun Run = RunBytes(Dir, Bytes);
    ExpectClean(Run);
    if (Run.Outcome == TRunOutcome::Converted) {
      // Each counted record must account for at least 173 bytes of output. If any records were
      // written, the last two bytes must be a CR LF.
      EXPECT_GE(Run.Output.size(), 173u * static_cast<std::size_t>(Run.Records));
      if (Run.Records > 0) {
        EXPECT_EQ(Run.Output.substr(Run.Output.size() - 2), "\r\n");
      }
    }
    if (HasFailure()) break;
  }
}

TEST(BadPackets, HundredMegabyteValueIsWrittenWhole) {
  TScratchDir Dir(TScratchPlace::Memory);
  // 100 << 20 is 104,857,600 bytes.
  constexpr std::size_t Size = 100u << 20;
  // The reference at the end makes the reader decode the whole value, not only view it.
  const std::string Marker = "c1r1";
  std::string Xml = PacketWithRowData("<ROW " + Row(1, "NO_FANTASIA", Marker) + "/>");
  // The marker becomes Size 'x' bytes followed by "&amp;fim", which decodes to the four bytes
  // "&fim".
  Xml.replace(Xml.find(Marker), Marker.size(), std::string(Size, 'x').append("&amp;fim"));
  WriteBytes(Dir / "grande.xml", Xml);
  // Frees the hundred megabytes before the run, so the test does not hold the packet and the
  // output at once.
  Xml = std::string();
  const TRun Run = RunFile(Dir, Dir / "grande.xml");
  ExpectClean(Run);
  ASSERT_EQ(Run.Outcome, TRunOutcome::Converted);
  const std::string Short = Line(1, "NO_FANTASIA", "");
  // Short's bytes 31 to 91 hold the empty value and its room. The output is Short[0,31), then Size
  // 'x' bytes, then "&fim", then Short from 91 on. That totals 31 + Size + 4 + (Short.size() -
  // 91), which is Short.size() - 60 + Size + 4.
  ASSERT_EQ(Run.Output.size(), Short.size() - 60 + Size + 4);
  EXPECT_EQ(Run.Output.substr(0, 31), Short.substr(0, 31));
  // The first byte after 31 that is not 'x' must sit exactly Size bytes later. This shows the run
  // is whole and not cut short.
  EXPECT_EQ(Run.Output.find_first_not_of('x', 31), 31 + Size);
  EXPECT_EQ(Run.Output.substr(31 + Size), "&fim" + Short.substr(91));
}

TEST(BadPackets, DeepNestingAndManyAttributesDoNotBlowUp) {
  constexpr int Depth = 100000;
  std::string Open, Close;
  // 100,000 `<X>` levels. The nested field definitions at 96–98 take half that depth, 50,000
  // levels.
  for (int Level = 0; Level < Depth; ++Level) Open += "<X>", Close += "</X>";
  std::string NestedFields;
  for (int Level = 0; Level < Depth / 2; ++Level)
    NestedFields += "<FIELD attrname=\"N\" fieldtype=\"nested\"><FIELDS>";
  for (int Level = 0; Level < Depth / 2; ++Level) NestedFields += "</FIELDS></FIELD>";
  std::string ManyAttributes = Row(1);
  for (int Index = 0; Index < 1000000; ++Index)
    ManyAttributes += " a" + std::to_string(Index) + "=\"\"";

  std::string WithNestedFields = Packet(1);
  // `find` gives the first "</FIELDS>", so the nesting goes inside the packet's own field list.
  WithNestedFields.insert(WithNestedFields.find("</FIELDS>"), NestedFields);
  struct TCase {
    const char* Name;
    std::string Packet;
  } const Cases[] = {
      {"elements nested in a row",
       PacketWithRowData("<ROW " + Row(1) + ">" + Open + Close + "</ROW>")},
      {"elements nested after the row data",
       [&] {
         std::string Xml = Packet(1);
         return Xml.insert(Xml.find("</DATAPACKET>"), Open + Close);
       }()},
      {"nested field definitions", WithNestedFields},
      {"a million attributes on one row", PacketWithRowData("<ROW " + ManyAttributes + "/>")},
  };
  TScratchDir Dir(TScratchPlace::Memory);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunBytes(Dir, Case.Packet);
    ExpectClean(Run);
    // A reader may refuse such a packet; what it converts must be the one true line.
    if (Run.Outcome != TRunOutcome::LoadFailed) {
      EXPECT_EQ(Run.Output, Line(1));
    }
  }
}

TEST(BadPackets, EntitiesAreNeverExpanded) {
  // The classic exponential entity, an external one and references to undeclared ones.
  std::string Doctype = "<!DOCTYPE DATAPACKET [<!ENTITY l0 \"lollollollollollollollollol\">";
  // l0 is 27 bytes, and each of l1 to l9 holds ten references to the level below. Expanded, l9
  // would be 10^9 copies of l0, about 27 GB.
  for (int Level = 1; Level <= 9; ++Level)
    Doctype += "<!ENTITY l" + std::to_string(Level) + " \"" + [&] {
      std::string Refs;
      for (int I = 0; I < 10; ++I) Refs += "&l" + std::to_string(Level - 1) + ";";
      return Refs;
    }() + "\">";
  Doctype += "<!ENTITY file SYSTEM \"file:///etc/passwd\">]>";
  TScratchDir Dir(TScratchPlace::Memory);
  for (const std::string Reference :
       {"&l9;", "&file;", "&nosuch;", "a&b", "&#xZZ;", "&#99999999999;"}) {
    SCOPED_TRACE(Reference);
    std::string Xml = PacketWithRowData("<ROW " + Row(1, "NO_FANTASIA", Reference) + "/>",
                                        TPacketShape().DeclaredAs("<?xml version=\"1.0\"?>"));
    // The DOCTYPE goes right before the root element, after the XML declaration.
    Xml.insert(Xml.find("<DATAPACKET"), Doctype);
    const TRun Run = RunBytes(Dir, Xml);
    ExpectClean(Run);
    // Refused, or an entity reference kept as it is written.
    if (Run.Outcome == TRunOutcome::Converted && Reference.find("&#") == std::string::npos) {
      EXPECT_EQ(Run.Output, Line(1, "NO_FANTASIA", Reference));
    }
    EXPECT_LT(Run.Output.size(), 1000u);
    EXPECT_EQ(Run.Output.find("root:"), std::string::npos);
    EXPECT_EQ(Run.Output.find("lollol"), std::string::npos);
  }
}

TEST(BadPackets, NulBytesNeverCutAValueShort) {
  // The NUL is kept in a std::string, because a C literal such as "ab\0cd" would end at the NUL
  // when joined.
  const std::string Nul(1, '\0');
  const std::string Valid = Packet(1);
  struct TCase {
    const char* Name;
    std::string Packet;
  } const Cases[] = {
      {"in a value", PacketWithRowData("<ROW " + Row(1, "NO_FANTASIA", "ab" + Nul + "cd") + "/>")},
      {"between elements",
       [&] {
         std::string Xml = Valid;
         return Xml.insert(Xml.find("<ROWDATA>"), Nul);
       }()},
      {"after the packet", Valid + Nul + "<ROW/>"},
      {"at the start", Nul + Valid},
  };
  TScratchDir Dir(TScratchPlace::Memory);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRun Run = RunBytes(Dir, Case.Packet);
    ExpectClean(Run);
    if (Run.Outcome == TRunOutcome::Converted) {
      // Either the row is written without its value's bytes, or with all five bytes, NUL included.
      // Never just "ab".
      EXPECT_TRUE(Run.Output == Line(1) || Run.Output == Line(1, "NO_FANTASIA", "ab" + Nul + "cd"))
          << Run.Output;
    }
  }
}

TEST(BadPackets, InvalidUtf8InADeclaredUtf8FileIsTakenAsWindows1252) {
  struct TCase {
    const char* Name;
    std::string Value, Written;
  } const Cases[] = {
      {"valid two- and three-byte sequences", "S\xc3\xa3o \xe2\x82\xac", "S\xe3o \x80"},
      {"a stray Latin-1 byte", "caf\xe9 bar", "caf\xe9 bar"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a\x80"
       "b"},
      {"a sequence cut by the end of the value", "\xc3\xa9t\xc3", "\xe9t\xc3"},
      {"a sequence cut by ASCII", "\xe2\x82z", "\xe2\x82z"},
      {"an overlong slash", "\xc0\xaf", "\xc0\xaf"},
      {"an encoded surrogate", "\xed\xa0\x80", "\xed\xa0\x80"},
  };
  std::string RowData;
  // All cases go into one packet as rows 1 to 7, so a single run covers them.
  for (std::size_t N = 0; N < std::size(Cases); ++N)
    RowData += "<ROW " + Row(static_cast<int>(N + 1), "NO_FANTASIA", Cases[N].Value) + "/>";
  TScratchDir Dir(TScratchPlace::Memory);
  const TRun Run =
      RunBytes(Dir, PacketWithRowData(RowData, TPacketShape().DeclaredAs(Utf8Declaration)));
  ExpectClean(Run);
  ASSERT_EQ(Run.Outcome, TRunOutcome::Converted);
  std::size_t At = 0;
  for (std::size_t N = 0; N < std::size(Cases); ++N) {
    SCOPED_TRACE(Cases[N].Name);
    const std::string Expected = Line(static_cast<int>(N + 1), "NO_FANTASIA", Cases[N].Written);
    EXPECT_EQ(Run.Output.substr(At, Expected.size()), Expected);
    At += Expected.size();
  }
  // The lines are matched in order from At. Ending exactly at the output size shows nothing was
  // written after the last one.
  EXPECT_EQ(At, Run.Output.size());
}

TEST(BadPackets, MixedLineEndsBetweenElementsAndInsideValues) {
  // Literal line ends in a value are white space to XML; only references keep a break.
  std::string Xml =
      PacketWithRowData("\r\n<ROW " + Row(1, "NO_FANTASIA", "a\r\nb\rc\nd\n\re") + "/>\r<ROW\n" +
                        Row(2, "NO_FANTASIA", "x&#013;&#010;y") + "\r\n/>\n");
  const char* const Ends[] = {"\r\n", "\n", "\r"};
  int Count = 0;
  for (const char* Tag : {"<METADATA>", "<FIELD ", "</FIELDS>", "<ROWDATA>"}) {
    for (std::size_t At = Xml.find(Tag); At != std::string::npos; At = Xml.find(Tag, At)) {
      // Count runs across all four tags, so the line ends cycle CR LF, LF, CR through the whole
      // packet.
      const std::string End = Ends[Count++ % 3];
      Xml.insert(At, End);
      // Steps past the inserted end and one byte of the tag, so the next `find` does not land on
      // the same tag again.
      At += End.size() + 1;
    }
  }
  TScratchDir Dir(TScratchPlace::Memory);
  const TRun Run = RunBytes(Dir, Xml);
  ExpectClean(Run);
  EXPECT_EQ(Run.Output, Line(1, "NO_FANTASIA", "a b c d  e") + Line(2, "NO_FANTASIA", "x\r\ny"));
}
