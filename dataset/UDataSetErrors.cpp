/*
 * Builds the sentences of the dataset's load and read failures and throws them: each load failure
 * carries the file, the byte offset (-1 when it has none) and the bare reason beside its sentence,
 * and values are quoted through QuoteValue.
 */
#include "UDataSetErrors.h"

#include <cstdio>

#include "UCodePage1252.h"

namespace UClientDataSet {

void ThrowRead(const std::string& File, const std::string& Reason) {
  throw EDataSetError("n\u00e3o foi poss\u00edvel ler \"" + File + "\": " + Reason, File, -1,
                      Reason);
}

void ThrowPacket(const std::string& File, std::int64_t Offset, const std::string& Reason,
                 TLead Lead) {
  std::string Message = "\"" + File + "\"" +
                        (Lead == TLead::NotPacket ? " n\u00e3o \u00e9 um pacote de dados XML: "
                                                  : " n\u00e3o pode ser carregado: ") +
                        Reason;
  // Only a known place is appended, so -1 adds nothing.
  if (Offset >= 0) Message += " (byte " + std::to_string(Offset) + ")";
  throw EDataSetError(Message, File, Offset, Reason);
}

// Returned unthrown, so a caller can keep it; ThrowChanged throws it at once.
EDatabaseError ChangedError(const std::string& File, const std::string& Why) {
  return EDatabaseError("o arquivo \"" + File + "\" mudou depois de carregado (" + Why +
                        "); converta-o de novo");
}

void ThrowChanged(const std::string& File, const std::string& Why) {
  throw ChangedError(File, Why);
}

std::string BadReferenceReason(std::string_view Reference) {
  return "a refer\u00eancia " + QuoteValue(Reference) +
         " n\u00e3o \u00e9 uma entidade declarada nem um caractere v\u00e1lido";
}

std::string QuoteValue(std::string_view Value) {
  constexpr std::size_t Limit = 40;
  std::string Shown;
  for (const char C : Value.substr(0, Limit)) {
    const auto Byte = static_cast<unsigned char>(C);
    // Bytes below 32 and 127 become \xNN; bytes above 127 stay for the Windows-1252 conversion.
    if (Byte >= 32 && Byte != 127) {
      Shown += C;
    } else {
      char Escaped[5];
      // Five bytes hold the four of "\xNN" and the NUL.
      std::snprintf(Escaped, sizeof Escaped, "\\x%02X", Byte);
      Shown += Escaped;
    }
  }
  std::string Text = UCodePage1252::Cp1252ToUtf8(Shown);
  // A 50-byte value shows its first 40 bytes, then the ellipsis.
  if (Value.size() > Limit) Text += "\u2026";
  return "\"" + Text + "\"";
}

}  // namespace UClientDataSet
