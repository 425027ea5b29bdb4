/*
 * Decides from a packet's first bytes whether it can be read and how its values are encoded. The
 * source overload reads a head of up to HeadSize bytes. When blanks fill that head after any BOM,
 * it skips them piece by piece and builds a new head from the first byte that is not a blank. It
 * passes the skipped count to the text overload, so offsets in messages stay offsets in the file.
 * The text overload refuses what is not a packet and, when an XML declaration leads, reads its
 * pseudo-attributes for the encoding; otherwise the result stays Undeclared.
 */
#include "UPacketProlog.h"

#include <cstring>

#include "UCodePage1252.h"
#include "UDataSetErrors.h"
#include "UXmlText.h"

namespace UPacketProlog {

namespace {

using UClientDataSet::QuoteValue;
using UClientDataSet::ThrowPacket;
using UClientDataSet::TLead;

using UCodePage1252::AsciiLower;

constexpr const char* BlanksOnly = "o arquivo s\u00f3 tem espa\u00e7os em branco";

// The encoding a declaration names, by its name with case, "-", "_" and blanks ignored.
TEncoding EncodingNamed(std::string_view Value, std::int64_t Offset, const std::string& File) {
  // Example: "ISO_8859-1" becomes "iso88591" and "Windows 1252" becomes "windows1252", both Bytes;
  // "UTF-16" throws.
  std::string Key;
  for (const char C : Value)
    if (C != '-' && C != '_' && C != ' ') Key += AsciiLower(C);
  if (Key == "utf8") return TEncoding::Utf8;
  if (Key == "iso88591" || Key == "latin1" || Key == "l1" || Key == "windows1252" ||
      Key == "cp1252" || Key == "xcp1252" || Key == "usascii" || Key == "ascii")
    return TEncoding::Bytes;
  ThrowPacket(File, Offset,
              "a codifica\u00e7\u00e3o declarada " + QuoteValue(Value) +
                  " n\u00e3o \u00e9 suportada (s\u00f3 UTF-8, ISO-8859-1 e Windows-1252)",
              TLead::CannotLoad);
}

}  // namespace

TPrologue ReadPrologue(std::string_view Text, std::uint64_t Size, const std::string& File,
                       std::uint64_t Skipped) {
  // Where a byte of Text stands in the file.
  const auto At = [Skipped](std::size_t Offset) {
    // Text keeps the BOM, and Skipped counts only the blanks after it. With a BOM and 100 blanks,
    // index 3 of Text is file offset 103.
    return static_cast<std::int64_t>(Offset + Skipped);
  };
  static constexpr unsigned char BinaryMagic[] = {0x96, 0x19, 0xE0, 0xBD};
  // Tested before the size or anything else, at offset 0.
  if (Text.size() >= 4 && std::memcmp(Text.data(), BinaryMagic, 4) == 0)
    ThrowPacket(File, 0,
                "\u00e9 um pacote de dados bin\u00e1rio (come\u00e7a com 96 19 E0 BD); "
                "s\u00f3 o formato XML \u00e9 lido",
                TLead::CannotLoad);
  if (Size == 0) ThrowPacket(File, -1, "o arquivo est\u00e1 vazio");
  TPrologue Result;
  std::size_t P = 0;
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") {
    Result.Bom = true;
    P = 3;
  }
  Result.Start = P;
  while (P < Text.size() && UXmlText::IsBlank(Text[P])) ++P;
  if (P == Text.size()) {
    // When Size is no more than Text, the whole file was seen and holds only blanks; otherwise
    // only the head was.
    if (Size <= Text.size()) ThrowPacket(File, -1, BlanksOnly);
    ThrowPacket(
        File, At(P),
        "n\u00e3o come\u00e7a com \"<\" nos primeiros " + std::to_string(Text.size()) + " bytes");
  }
  if (Text[P] != '<')
    ThrowPacket(File, At(P),
                "n\u00e3o come\u00e7a com \"<\" (o primeiro caractere \u00e9 " +
                    QuoteValue(Text.substr(P, 1)) + ")");
  // "<?xml" must be followed by a blank in the head to count as the declaration.
  // "<?xml-stylesheet" or a head that ends right after "<?xml" returns with Undeclared, leaving
  // the markup reader to judge it.
  if (Text.compare(P, 5, "<?xml") != 0 || P + 5 >= Text.size() || !UXmlText::IsBlank(Text[P + 5]))
    return Result;
  const std::size_t DeclEnd = Text.find("?>", P + 5);
  if (DeclEnd == std::string_view::npos)
    ThrowPacket(File, At(P), "a declara\u00e7\u00e3o XML n\u00e3o termina");
  // Pseudo-attributes: name = "value" or 'value', blanks allowed around '='.
  std::size_t I = P + 5;
  bool EncodingSeen = false;
  while (true) {
    while (I < DeclEnd && UXmlText::IsBlank(Text[I])) ++I;
    if (I >= DeclEnd) break;
    const std::size_t NameBegin = I;
    while (I < DeclEnd && !UXmlText::IsBlank(Text[I]) && Text[I] != '=') ++I;
    const std::string_view Name = Text.substr(NameBegin, I - NameBegin);
    while (I < DeclEnd && UXmlText::IsBlank(Text[I])) ++I;
    if (I >= DeclEnd || Text[I] != '=')
      ThrowPacket(
          File, At(I),
          "declara\u00e7\u00e3o XML malformada (falta \"=\" depois de " + QuoteValue(Name) + ")");
    ++I;
    while (I < DeclEnd && UXmlText::IsBlank(Text[I])) ++I;
    if (I >= DeclEnd || (Text[I] != '"' && Text[I] != '\''))
      ThrowPacket(File, At(I), "declara\u00e7\u00e3o XML malformada (valor sem aspas)");
    const char Quote = Text[I++];
    const std::size_t ValueEnd = Text.find(Quote, I);
    // A closing quote past DeclEnd means the "?>" fell inside the value: encoding="a?>b" throws
    // here.
    if (ValueEnd == std::string_view::npos || ValueEnd > DeclEnd)
      ThrowPacket(File, At(I), "declara\u00e7\u00e3o XML malformada (aspas sem fim)");
    const std::string_view Value = Text.substr(I, ValueEnd - I);
    I = ValueEnd + 1;
    // Names are compared without case, so ENCODING counts. Version and standalone are read only
    // for their form.
    std::string Lower(Name);
    for (char& C : Lower) C = AsciiLower(C);
    if (Lower == "encoding" && !EncodingSeen) {  // as with any attribute, the first counts
      // ValueEnd - Value.size() is the value's first byte, so a bad name is reported where the
      // name stands.
      Result.Encoding = EncodingNamed(Value, At(ValueEnd - Value.size()), File);
      EncodingSeen = true;
    }
  }
  return Result;
}

TPrologue ReadPrologue(UPacketFile::TPacketSource& Source) {
  const std::uint64_t Size = Source.Size();
  std::string Head(static_cast<std::size_t>(std::min<std::uint64_t>(Size, HeadSize)), '\0');
  // Cut to what was read, since ReadAt returns fewer bytes at the end.
  Head.resize(Source.ReadAt(0, Head.data(), Head.size()));
  const std::size_t Bom = Head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::uint64_t Blanks = Bom;
  while (Blanks < Head.size() && UXmlText::IsBlank(Head[Blanks])) ++Blanks;
  // With no leading blanks, the head is passed as read and Skipped stays 0.
  if (Blanks == Bom) return ReadPrologue(Head, Size, Source.Name());
  // Blanks first, however many: the head is read from the first byte that is not one, so
  // that a declaration after them is read whole.
  std::string Piece(HeadSize, '\0');
  // The loop runs only when blanks fill the whole head. It stops at the first piece with a byte
  // that is not a blank, or at an empty read.
  if (Blanks == Head.size())
    while (Blanks < Size) {
      Piece.resize(Source.ReadAt(Blanks, Piece.data(), HeadSize));
      std::size_t I = 0;
      while (I < Piece.size() && UXmlText::IsBlank(Piece[I])) ++I;
      Blanks += I;
      if (I < Piece.size() || Piece.empty()) break;
    }
  if (Blanks >= Size) ThrowPacket(Source.Name(), -1, BlanksOnly);
  // Keeps the BOM bytes, then appends a fresh read that starts at the first byte that is not a
  // blank.
  Head.resize(Bom);
  Piece.resize(HeadSize);
  Piece.resize(Source.ReadAt(Blanks, Piece.data(), HeadSize));
  Head += Piece;
  // Example: BOM, 70000 blanks and "<x/>" make Size 70007. Blanks ends at 70003, so the text gets
  // 7 bytes, Size 7 and Skipped 70000, and its "<" is reported at 70003.
  return ReadPrologue(Head, Size - (Blanks - Bom), Source.Name(), Blanks - Bom);
}

}  // namespace UPacketProlog
