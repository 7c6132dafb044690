#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

#include "dos/record_file.h"
#include "harness/dos_fixture.h"

namespace {

using platform::RecordFile;
using testing_support::DosFixture;

constexpr std::uint16_t kSize = 2269;

class DosRecordFile : public DosFixture {
 protected:
  // Two whole records, each filled with its number, and 100 bytes of a third.
  void SetUp() override {
    dir.Write("ORBITS.DAT",
              std::string(kSize, '\1') + std::string(kSize, '\2') + std::string(100, '\3'));
    dos.Records().Assign(f, "orbits.dat");
  }
  RecordFile f;
  std::array<std::uint8_t, kSize> rec{};
};

TEST_F(DosRecordFile, ReadsWholeRecordsAndReportsAShortOne) {
  dos.Records().Reset(f, kSize);
  ASSERT_EQ(io.Take(), 0);
  EXPECT_EQ(dos.Records().FileSize(f), 2);
  const struct {
    std::int32_t record;
    std::uint16_t code;
    std::uint8_t first;
    bool eof_after;
  } cases[] = {
      {1, 0, 2, false},  // 100 bytes still follow
      {0, 0, 1, false},
      {2, 100, 3, true},  // short: the bytes that were there, and code 100
      {5, 100, 0, true},  // past the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    rec.fill(0);
    dos.Records().Seek(f, c.record);
    dos.Records().Read(f, rec);
    EXPECT_EQ(io.Take(), c.code);
    EXPECT_EQ(rec[0], c.first);
    EXPECT_EQ(dos.Records().Eof(f), c.eof_after);
  }
  dos.Records().Seek(f, 2);
  EXPECT_FALSE(dos.Records().Eof(f));  // 100 bytes from the end is not the end
  dos.Records().Close(f);
  EXPECT_EQ(io.Take(), 0);
}

// Another program grows or cuts the file during a pass: a record added after the last one
// was read is there to read, and a record cut away reads short.
TEST_F(DosRecordFile, AFileGrownOrCutMeanwhileIsReadAsItIsNow) {
  const std::string path = dir / "ORBITS.DAT";
  dir.Write("ORBITS.DAT", std::string(kSize, '\1'));
  dos.Records().Reset(f, kSize);
  dos.Records().Read(f, rec);
  ASSERT_EQ(io.Take(), 0);
  {
    std::ofstream grow(path, std::ios::binary | std::ios::app);
    grow << std::string(kSize, '\2');
  }
  EXPECT_FALSE(dos.Records().Eof(f));
  dos.Records().Read(f, rec);
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(rec[0], 2);
  EXPECT_TRUE(dos.Records().Eof(f));

  dos.Records().Seek(f, 0);
  dos.Records().Read(f, rec);
  ASSERT_EQ(io.Take(), 0);
  ASSERT_EQ(truncate(path.c_str(), kSize), 0);
  dos.Records().Read(f, rec);
  EXPECT_EQ(io.Take(), 100);
  EXPECT_TRUE(dos.Records().Eof(f));
  dos.Records().Close(f);
}

TEST_F(DosRecordFile, AnEmptyFileIsAtItsEnd) {
  dir.Write("EMPTY.DAT", "");
  RecordFile e;
  dos.Records().Assign(e, "EMPTY.DAT");
  dos.Records().Reset(e, kSize);
  EXPECT_EQ(dos.Records().FileSize(e), 0);
  EXPECT_TRUE(dos.Records().Eof(e));
  dos.Records().Read(e, rec);
  EXPECT_EQ(io.Take(), 100);
  dos.Records().Close(e);
}

TEST_F(DosRecordFile, FailuresGiveTheirCodes) {
  dos.Records().Read(f, rec);
  EXPECT_EQ(io.Take(), 103);
  dos.Records().Seek(f, 0);
  EXPECT_EQ(io.Take(), 103);
  EXPECT_EQ(dos.Records().FileSize(f), 0);
  EXPECT_EQ(io.Take(), 103);
  EXPECT_TRUE(dos.Records().Eof(f));
  EXPECT_EQ(io.Take(), 103);
  dos.Records().Close(f);
  EXPECT_EQ(io.Take(), 103);

  RecordFile missing;
  dos.Records().Assign(missing, "GONE.DAT");
  dos.Records().Reset(missing, kSize);
  EXPECT_EQ(io.Take(), 2);
  EXPECT_FALSE(missing.IsOpen());

  dos.Records().Reset(f, 0);
  EXPECT_EQ(io.Take(), 12);
  dos.Records().Reset(f, kSize);
  dos.Records().Seek(f, -1);
  EXPECT_EQ(io.Take(), 156);
  std::array<std::uint8_t, 10> small{};
  dos.Records().Read(f, small);
  EXPECT_EQ(io.Take(), 100);
  dos.Records().Close(f);
}

TEST_F(DosRecordFile, OpensWithTheGlobalOpenMode) {
  EXPECT_EQ(dos.OpenMode(), 2);
  platform::DosReply held = dos.OpenHandle("ORBITS.DAT", 0x12);  // read/write, deny all
  ASSERT_EQ(held.error, 0);
  dos.SetOpenMode(0x40);
  dos.Records().Reset(f, kSize);
  EXPECT_EQ(io.Take(), 5);
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));

  held = dos.OpenHandle("ORBITS.DAT", 0x20);  // read, deny write
  dos.Records().Reset(f, kSize);
  EXPECT_EQ(io.Take(), 0);  // reading beside a reader that denies writing
  dos.Records().Close(f);
  dos.SetOpenMode(0x42);
  dos.Records().Reset(f, kSize);
  EXPECT_EQ(io.Take(), 5);
  dos.CloseHandle(static_cast<std::uint16_t>(held.value));
}

}  // namespace
