// The packet's bytes from a file or from memory, and the files that cannot be read.
#include "UDataSetErrors.h"
#include "UPacketFile.h"
#include "UTestSupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using UClientDataSet::EDataSetError;
using UTestSupport::ThrownBy;
using UTestSupport::TScratchDir;

std::string ReadFailure(const std::filesystem::path& Path) {
  const auto Error = ThrownBy<EDataSetError>([&] { UPacketFile::OpenFile(Path, "x.xml"); });
  if (!Error) return "opened";
  EXPECT_EQ(Error->Offset, -1);
  EXPECT_EQ(std::string(Error->what()),
            "n\u00e3o foi poss\u00edvel ler \"x.xml\": " + Error->Reason);
  return Error->Reason;
}

TEST(PacketFile, WhatCannotBeReadSaysWhy) {
  TScratchDir Scratch;
  EXPECT_EQ(ReadFailure(Scratch / "nada.xml"), "arquivo n\u00e3o encontrado");
  EXPECT_EQ(ReadFailure(""), "nenhum arquivo indicado (caminho vazio)");
  EXPECT_EQ(ReadFailure(Scratch.Path), "\u00e9 uma pasta, n\u00e3o um arquivo");
#ifndef _WIN32
  // A FIFO nobody writes to would block a plain open or read forever.
  ASSERT_EQ(::mkfifo((Scratch / "fifo.xml").c_str(), 0600), 0);
  EXPECT_EQ(ReadFailure(Scratch / "fifo.xml"), "n\u00e3o \u00e9 um arquivo comum (\u00e9 um FIFO)");
#endif
}

TEST(PacketFile, ReadsAnyPieceOfAFileOrOfBytes) {
  TScratchDir Scratch;
  UTestSupport::WriteBytes(Scratch / "a.xml", "0123456789");
  auto File = UPacketFile::OpenFile(Scratch / "a.xml", "a.xml");
  auto Bytes = UPacketFile::FromBytes("0123456789", "b");
  for (UPacketFile::TPacketSource* Source : {File.get(), Bytes.get()}) {
    EXPECT_EQ(Source->Size(), 10u);
    char Piece[8] = {};
    EXPECT_EQ(Source->ReadAt(3, Piece, 4), 4u);
    EXPECT_EQ(std::string(Piece, 4), "3456");
    EXPECT_EQ(Source->ReadAt(8, Piece, 8), 2u);  // short only at the end
    EXPECT_EQ(Source->ReadAt(10, Piece, 8), 0u);
    EXPECT_FALSE(Source->Changed());
  }
  EXPECT_EQ(File->Name(), "a.xml");
}

#ifndef _WIN32
// (On Windows the file is shut to writers while it is open, so it cannot change.)
TEST(PacketFile, AFileWrittenMeanwhileHasChanged) {
  TScratchDir Scratch;
  UTestSupport::WriteBytes(Scratch / "a.xml", "0123456789");
  auto File = UPacketFile::OpenFile(Scratch / "a.xml", "a.xml");
  UTestSupport::WriteBytes(Scratch / "a.xml", "01234");
  EXPECT_TRUE(File->Changed());
}
#endif

}  // namespace
