// Memory that cannot be had: the reader says so in words, whatever asked for it. This
// program's operator new refuses, while armed, every request of at least a set size.
#include <cstdlib>
#include <new>

#include "UDataSetTestKit.h"

// These operators take their memory from malloc and give it back with free, which the compiler,
// seeing one side inlined into the library's code and not the other, may take for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::size_t RefuseFrom = 0;  // 0: every request is served

}  // namespace

void* operator new(std::size_t Size) {
  if (RefuseFrom != 0 && Size >= RefuseFrom) throw std::bad_alloc();
  if (void* Block = std::malloc(Size == 0 ? 1 : Size)) return Block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete[](void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::size_t) noexcept { std::free(Block); }

namespace {

using testing::HasSubstr;

struct TArmed {
  explicit TArmed(std::size_t From) { RefuseFrom = From; }
  ~TArmed() { RefuseFrom = 0; }
};

// A value of 8 MB: reading its row needs a piece of that size.
const std::string Large =
    UDataSetTestKit::Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>",
                            "<ROW S=\"a\"/><ROW S=\"" + std::string(8 << 20, 'x') + "\"/>");

TEST(AllocationFailure, AtTheLoadIsALoadFailureInWords) {
  for (const auto& Options : UDataSetTestKit::EveryWayOfReading()) {
    UClientDataSet::TClientDataSet DataSet;
    DataSet.SetReadOptions(Options);
    std::optional<UClientDataSet::EDataSetError> Error;
    std::string Bytes = Large;
    {
      TArmed Armed(4 << 20);
      Error = UTestSupport::ThrownBy<UClientDataSet::EDataSetError>(
          [&] { DataSet.LoadFromBytes(std::move(Bytes), "grande.xml"); });
    }
    ASSERT_TRUE(Error) << Options.ChunkSize;
    EXPECT_THAT(Error->what(), HasSubstr("mem\u00f3ria insuficiente"));
    EXPECT_FALSE(DataSet.Active());
  }
}

TEST(AllocationFailure, WhileReadingTheRecordsIsARecordFailureInWords) {
  // Rows enough before the large one for it to be read after the first records.
  std::string Rows;
  for (int Row = 0; Row < 40000; ++Row) Rows += "<ROW S=\"a\"/>";
  Rows += "<ROW S=\"" + std::string(8 << 20, 'x') + "\"/>";
  UClientDataSet::TClientDataSet DataSet;
  UClientDataSet::TReadOptions Options;
  Options.Parallel = false;
  DataSet.SetReadOptions(Options);
  DataSet.LoadFromBytes(  // the large row was read whole once
      UDataSetTestKit::Packet("<FIELD attrname=\"S\" fieldtype=\"string\"/>", Rows), "grande.xml");
  DataSet.First();
  std::optional<UClientDataSet::EDatabaseError> Error;
  int Records = 0;
  {
    TArmed Armed(4 << 20);
    Error = UTestSupport::ThrownBy<UClientDataSet::EDatabaseError>([&] {
      for (; !DataSet.Eof(); DataSet.Next(), ++Records) DataSet.FieldByName("S").AsString();
    });
  }
  ASSERT_TRUE(Error);
  EXPECT_THAT(Error->what(), HasSubstr("mem\u00f3ria insuficiente"));
  EXPECT_GT(Records, 0);  // records came before the piece that could not be read
}

}  // namespace
