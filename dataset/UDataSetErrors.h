// The failures of the client dataset, and the sentences they carry.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace UClientDataSet {

// A packet that cannot be loaded: missing, unreadable, not a data packet, not well formed.
// what() is a full sentence naming the file, the place (byte offset when known) and the cause.
class EDataSetError : public std::runtime_error {
 public:
  EDataSetError(const std::string& Message, std::string FileName, std::int64_t Offset,
                std::string Reason)
      : std::runtime_error(Message),
        FileName(std::move(FileName)),
        Offset(Offset),
        Reason(std::move(Reason)) {}
  std::string FileName;
  std::int64_t Offset;  // -1 when the failure has no place in the file
  std::string Reason;
};

// A failure while reading records: an unknown field name, a value that cannot be given as
// text, a file that changed while its records were being read.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a load failure's sentence begins: the file is not a packet at all, or it is one that
// this reader does not take (a binary or delta packet, an unknown encoding, ...).
enum class TLead { NotPacket, CannotLoad };

// "não foi possível ler "F": Reason", for a file that cannot be read at all.
[[noreturn]] void ThrowRead(const std::string& File, const std::string& Reason);
// ""F" não é um pacote de dados XML: Reason (byte N)", or "... não pode ser carregado: ...".
[[noreturn]] void ThrowPacket(const std::string& File, std::int64_t Offset,
                              const std::string& Reason, TLead Lead = TLead::NotPacket);

// The failure of a packet whose bytes changed since it was loaded: ""F" mudou depois de
// carregado (Why); converta-o de novo".
EDatabaseError ChangedError(const std::string& File, const std::string& Why);
[[noreturn]] void ThrowChanged(const std::string& File, const std::string& Why);

// Why a packet holding a reference that cannot be resolved is not well formed.
std::string BadReferenceReason(std::string_view Reference);

// A value quoted for a message: Windows-1252 shown as UTF-8, control bytes as \xNN, cut
// after 40 bytes.
std::string QuoteValue(std::string_view Value);

}  // namespace UClientDataSet
