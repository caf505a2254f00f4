// Byte-by-byte serialisation of the compfile.dat and compfile.mis records:
// little-endian integers, text fields copied whole, no padding.
#include "database/records.h"

#include "database/database.h"

#include <cstring>

namespace {

constexpr uint32_t kNameAt = kRecordNameAt;
constexpr uint32_t kExtAt = kRecordExtAt;
constexpr uint32_t kDateAt = kRecordDateAt;
constexpr uint32_t kTailOffsetAt = kRecordTailOffsetAt;
constexpr uint32_t kDirOffsetAt = kRecordDirOffsetAt;

// Each byte is widened before its shift: an unsigned char would be promoted to int, where a top
// byte of 0x80 or more shifted by 24 does not fit. Bytes 2C 01 00 00 give 44 + 256 = 300.
uint32_t DecodeUint32(const unsigned char in[4]) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

void EncodeUint32(uint32_t value, unsigned char out[4]) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace

void EncodeInt32(int32_t value, unsigned char out[4]) {
  EncodeUint32(static_cast<uint32_t>(value), out);
}

int32_t DecodeInt32(const unsigned char in[4]) {
  // Two's complement by definition of the file format; the conversion of an
  // out-of-range unsigned value is implementation-defined, so do it by hand.
  uint32_t raw = DecodeUint32(in);
  if (raw <= 0x7FFFFFFFu) return static_cast<int32_t>(raw);
  // Here ~raw is at most 0x7FFFFFFF, so neither the cast nor the subtraction can overflow. FF FF
  // FF FF gives ~raw = 0 and so -1; 00 00 00 80 gives -2147483647 - 1, the smallest int32_t.
  return -static_cast<int32_t>(~raw) - 1;
}

int32_t RecordTailOffset(const unsigned char* bytes) { return DecodeInt32(bytes + kTailOffsetAt); }

int32_t RecordDirOffset(const unsigned char* bytes) { return DecodeInt32(bytes + kDirOffsetAt); }

// Stores the value as given: a real offset must go through EncodeOffset first, since a plain 0
// here means none.
void SetRecordDirOffset(unsigned char* bytes, int32_t dirOffset) {
  EncodeInt32(dirOffset, bytes + kDirOffsetAt);
}

void EncodeHistoryRecord(const HistoryRecord& record, unsigned char out[kHistoryRecordSize]) {
  // The text fields take 9 + 4 + 9 bytes, NULs included, and fill bytes 0 to 21; the first offset
  // follows at 22.
  std::memcpy(out + kNameAt, record.name, sizeof record.name);
  std::memcpy(out + kExtAt, record.ext, sizeof record.ext);
  std::memcpy(out + kDateAt, record.date, sizeof record.date);
  EncodeInt32(record.tailOffset, out + kTailOffsetAt);
  EncodeInt32(record.dirOffset, out + kDirOffsetAt);
}

void DecodeHistoryRecord(const unsigned char in[kHistoryRecordSize], HistoryRecord* record) {
  std::memcpy(record->name, in + kNameAt, sizeof record->name);
  std::memcpy(record->ext, in + kExtAt, sizeof record->ext);
  std::memcpy(record->date, in + kDateAt, sizeof record->date);
  record->tailOffset = DecodeInt32(in + kTailOffsetAt);
  record->dirOffset = DecodeInt32(in + kDirOffsetAt);
}

void EncodeFileStatsRecord(const FileStatsRecord& record, unsigned char out[kFileStatsRecordSize]) {
  EncodeUint32(record.fileSize, out);
  EncodeInt32(record.reserved1, out + 4);
  EncodeInt32(record.reserved2, out + 8);
  EncodeInt32(record.creationDate, out + 12);
}

void DecodeFileStatsRecord(const unsigned char in[kFileStatsRecordSize], FileStatsRecord* record) {
  record->fileSize = DecodeUint32(in);
  record->reserved1 = DecodeInt32(in + 4);
  record->reserved2 = DecodeInt32(in + 8);
  record->creationDate = DecodeInt32(in + 12);
}

// A damaged record becomes a BADREC entry with both offsets 0, so no tail or directory is looked
// up from meaningless bytes.
void DecodeStoredRecord(const unsigned char in[kHistoryRecordSize], HistoryRecord* record) {
  if (in[0] >= 0x80) {
    *record = HistoryRecord{};
    std::memcpy(record->name, "BADREC", sizeof "BADREC");
    std::memcpy(record->ext, "XXX", sizeof "XXX");
    std::memcpy(record->date, "00/00/00", sizeof "00/00/00");
    return;
  }
  DecodeHistoryRecord(in, record);
  // The stored ninth byte may hold anything; forcing the NUL keeps string functions inside the
  // name field.
  record->name[8] = '\0';
}
