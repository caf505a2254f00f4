// The byte layouts of the database files, serialised field by field
// (little-endian, no padding): the 30-byte HistoryRecord of compfile.dat and
// the 16-byte FileStatsRecord of compfile.mis.
#pragma once

#include <cstdint>

constexpr uint32_t kHistoryRecordSize = 30;
constexpr uint32_t kFileStatsRecordSize = 16;
// Every reader of a tail reads this many bytes of compfile.ext at its offset.
constexpr uint32_t kTailReadSize = 248;

struct HistoryRecord {
  char name[9];        // first 8 characters of the name, NUL-terminated
  char ext[4];         // extension without the dot
  char date[9];        // "%m/%d/%y"
  int32_t tailOffset;  // 0 none, -1 offset 0, else the offset in compfile.ext
  int32_t dirOffset;   // 0 none, -1 offset 0, else the offset in the DirectoryTable
};

struct FileStatsRecord {
  uint32_t fileSize;
  int32_t reserved1;
  int32_t reserved2;
  int32_t creationDate;  // year * 10000 + month * 100 + day
};

void EncodeHistoryRecord(const HistoryRecord& record, unsigned char out[kHistoryRecordSize]);
void DecodeHistoryRecord(const unsigned char in[kHistoryRecordSize], HistoryRecord* record);
void EncodeFileStatsRecord(const FileStatsRecord& record, unsigned char out[kFileStatsRecordSize]);
void DecodeFileStatsRecord(const unsigned char in[kFileStatsRecordSize], FileStatsRecord* record);

void EncodeInt32(int32_t value, unsigned char out[4]);
int32_t DecodeInt32(const unsigned char in[4]);

// Field offsets inside the 30 stored bytes of a HistoryRecord, and readers
// that take a field straight from those bytes (the Mole works on the raw
// record so that it writes back every other byte as it was read).
constexpr uint32_t kRecordNameAt = 0;
constexpr uint32_t kRecordExtAt = 9;
constexpr uint32_t kRecordDateAt = 13;
constexpr uint32_t kRecordTailOffsetAt = 22;
constexpr uint32_t kRecordDirOffsetAt = 26;
constexpr uint32_t kNameFieldLength = 8;  // characters, without the NUL
constexpr uint32_t kExtFieldLength = 3;

// A record whose first byte is 0x80 or above is damaged: its bytes mean nothing.
inline bool IsDamagedRecord(const unsigned char* bytes) { return bytes[0] >= 0x80; }
// The name and ext fields, not necessarily NUL-ended within their length.
inline const char* RecordName(const unsigned char* bytes) {
  return reinterpret_cast<const char*>(bytes + kRecordNameAt);
}
inline const char* RecordExt(const unsigned char* bytes) {
  return reinterpret_cast<const char*>(bytes + kRecordExtAt);
}
int32_t RecordTailOffset(const unsigned char* bytes);
int32_t RecordDirOffset(const unsigned char* bytes);
void SetRecordDirOffset(unsigned char* bytes, int32_t dirOffset);

// The stored offset encoding shared by tailOffset and dirOffset:
// 0 means none, -1 means offset 0.
inline int32_t EncodeOffset(int32_t offset) { return offset == 0 ? -1 : offset; }
inline int32_t DecodeOffset(int32_t stored) { return stored == -1 ? 0 : stored; }
