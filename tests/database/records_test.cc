// The byte layouts of compfile.dat and compfile.mis records, and how readers
// take damaged records.
#include <cstring>

#include "tests/database/database_fixture.h"

namespace {

using dbtest::MakeRecord;
using dbtest::RecordBytes;

// Checks the fixed byte layouts by encoding known values and comparing the bytes, then decoding
// them again. DecodeHistoryRecord and EncodeHistoryRecord carry bytes over unchanged, whereas
// DecodeStoredRecord also replaces damaged records and ends the name. The tests of the latter take
// good bytes from RecordBytes and spoil one of them.
TEST(HistoryRecordLayout, FieldsLieAtTheirOffsetsLittleEndian) {
  HistoryRecord record = MakeRecord("ABCDEFGH", 0x01020304, -1, "JPG", "12/31/99");
  std::string bytes = RecordBytes(record);
  ASSERT_EQ(bytes.size(), 30u);
  EXPECT_EQ(bytes.substr(0, 9), std::string("ABCDEFGH\0", 9));
  EXPECT_EQ(bytes.substr(9, 4), std::string("JPG\0", 4));
  EXPECT_EQ(bytes.substr(13, 9), std::string("12/31/99\0", 9));
  EXPECT_EQ(bytes.substr(22, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes.substr(26, 4), std::string("\xFF\xFF\xFF\xFF", 4));
}

TEST(HistoryRecordLayout, DecodeGivesBackEveryByte) {
  // Every byte distinct, so a field read from the wrong place shows.
  unsigned char in[kHistoryRecordSize];
  // The bytes run from 0x30 to 0x4D. The tail offset starts at byte 22, so it reads 0x46 to 0x49,
  // lowest first, giving 0x49484746. The text fields hold no terminator here, so a decoder that
  // added one would break the round trip.
  for (uint32_t i = 0; i < kHistoryRecordSize; ++i) in[i] = static_cast<unsigned char>(0x30 + i);
  HistoryRecord record;
  DecodeHistoryRecord(in, &record);
  unsigned char out[kHistoryRecordSize];
  EncodeHistoryRecord(record, out);
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));
  EXPECT_EQ(record.tailOffset, 0x49484746);
  EXPECT_EQ(record.dirOffset, 0x4D4C4B4A);
}

TEST(Int32Encoding, TwoComplementLittleEndian) {
  struct Case {
    int32_t value;
    const char* bytes;
  } cases[] = {
      {0, "\x00\x00\x00\x00"},          {-1, "\xFF\xFF\xFF\xFF"},        {1, "\x01\x00\x00\x00"},
      {0x7FFFFFFF, "\xFF\xFF\xFF\x7F"}, {INT32_MIN, "\x00\x00\x00\x80"}, {-2, "\xFE\xFF\xFF\xFF"},
  };
  for (const Case& c : cases) {
    unsigned char out[4];
    EncodeInt32(c.value, out);
    // The length is given because the expected bytes contain zeros, at which a string comparison
    // would stop.
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.value;
    EXPECT_EQ(DecodeInt32(reinterpret_cast<const unsigned char*>(c.bytes)), c.value);
  }
}

TEST(FileStatsRecordLayout, SixteenBytesInOrder) {
  // The size is above INT32_MAX, so it must stay unsigned, and the two reserved fields differ so
  // that a swap shows.
  FileStatsRecord record{0xA1B2C3D4u, 0, -1, 20240229};
  unsigned char out[kFileStatsRecordSize];
  EncodeFileStatsRecord(record, out);
  EXPECT_EQ(0, std::memcmp(out, "\xD4\xC3\xB2\xA1\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
  unsigned char date[4];
  EncodeInt32(20240229, date);
  EXPECT_EQ(0, std::memcmp(out + 12, date, 4));
  FileStatsRecord back{};
  DecodeFileStatsRecord(out, &back);
  EXPECT_EQ(back.fileSize, record.fileSize);
  EXPECT_EQ(back.reserved2, -1);
  EXPECT_EQ(back.creationDate, 20240229);
}

TEST(StoredRecord, DamagedRecordReadsAsBadrecWithoutOffsets) {
  std::string bytes = RecordBytes(MakeRecord("PHOTO", 7, 9, "GIF", "01/01/01"));
  bytes[0] = '\x80';
  HistoryRecord record;
  DecodeStoredRecord(reinterpret_cast<const unsigned char*>(bytes.data()), &record);
  EXPECT_STREQ(record.name, "BADREC");
  EXPECT_STREQ(record.ext, "XXX");
  EXPECT_STREQ(record.date, "00/00/00");
  // The stored offsets 7 and 9 are dropped, so a damaged record does not lead readers to a tail or
  // directory.
  EXPECT_EQ(record.tailOffset, 0);
  EXPECT_EQ(record.dirOffset, 0);
}

TEST(StoredRecord, NameEndsAtItsNinthByte) {
  std::string bytes = RecordBytes(MakeRecord("ABCDEFGH", 0, 5));
  // This byte normally holds the terminator. Without a forced end, the name would run on through
  // 'Z' into the extension. The directory offset of 5 survives, so the record does not count as
  // damaged.
  bytes[8] = 'Z';
  HistoryRecord record;
  DecodeStoredRecord(reinterpret_cast<const unsigned char*>(bytes.data()), &record);
  EXPECT_STREQ(record.name, "ABCDEFGH");
  EXPECT_EQ(record.dirOffset, 5);
}

}  // namespace
