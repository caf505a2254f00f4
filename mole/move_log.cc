// The Mole's move log (see move_log.h): writing whole checked lines,
// rotating at the limit, and reading back what survived.
#include "mole/move_log.h"

#include <cstdio>
#include <cstring>

#include "database/file_access.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kLineEndLength = 2;
constexpr size_t kChecksumDigits = 8;
// Date and time, four fields of a path each, the separators and the checksum.
constexpr size_t kLineCapacity = 20 + 4 * os::kMaxPath + 16;

// CRC-32 (the polynomial of zip and PNG), a byte at a time by a table.
struct CrcTable {
  uint32_t entries[256];
  constexpr CrcTable() : entries() {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t crc = byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
      entries[byte] = crc;
    }
  }
};
constexpr CrcTable kCrcTable;

uint32_t Crc32(const char* text, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i)
    crc = (crc >> 8) ^ kCrcTable.entries[(crc ^ static_cast<unsigned char>(text[i])) & 0xFFu];
  return ~crc;
}

// "NAME.EXT", or "NAME" without an extension, cut to `size`.
void AppendEntryText(char* out, size_t size, const char* fullName, const char* ext) {
  std::snprintf(out, size, "%s%s%.*s", fullName, strnlen(ext, 3) > 0 ? "." : "",
                static_cast<int>(strnlen(ext, 3)), ext);
}

// Appends `text` to the line; false when it would not fit.
bool Append(char* line, size_t* length, const char* text) {
  size_t textLength = std::strlen(text);
  if (*length + textLength + 1 > kLineCapacity) return false;
  std::memcpy(line + *length, text, textLength + 1);
  *length += textLength;
  return true;
}

// Only the system's own "not there" makes a log that failed to open no log;
// any other failure leaves the answer incomplete.
bool LogIsNotThere(const char* path) {
  os::FindData found;
  os::SearchError error = os::SearchError::kNone;
  return os::LookUpExactPath(path, &found, &error) == os::ExactLookup::kMissing &&
         os::SaysNotThere(error);
}

bool ReadWholeFile(const char* path, std::string* text) {
  text->clear();
  os::File file;
  if (!os::OpenReadOnlyFile(path, &file)) return LogIsNotThere(path);
  if (!file.Seek(0)) return false;
  char buffer[16384];
  for (;;) {
    uint32_t done = 0;
    if (!file.Read(buffer, sizeof buffer, &done)) return false;
    if (done == 0) return true;
    text->append(buffer, done);
  }
}

// The line's fields, when its checksum holds and it has exactly five.
bool ParseLine(const std::string& line, MoveLogLine* parsed) {
  const size_t lastTab = line.rfind('\t');
  if (lastTab == std::string::npos || line.size() != lastTab + 2 + kChecksumDigits ||
      line[lastTab + 1] != '#') {
    return false;
  }
  unsigned int stored = 0;
  char extra = 0;
  if (std::sscanf(line.c_str() + lastTab + 2, "%8X%c", &stored, &extra) != 1) return false;
  if (Crc32(line.data(), lastTab) != stored) return false;
  std::string fields[4];
  size_t start = 0;
  for (int field = 0; field < 4; ++field) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos || tab > lastTab) return false;
    if (field == 3 && tab != lastTab) return false;
    fields[field] = line.substr(start, tab - start);
    start = tab + 1;
  }
  parsed->when = fields[0];
  parsed->entry = fields[1];
  parsed->oldDirectory = fields[2];
  parsed->newDirectory = fields[3];
  return true;
}

}  // namespace

bool MoveLog::SetHome(const char* homeDirectory) {
  file_.Close();
  return JoinPath(logPath_, homeDirectory, kMoveLogName) &&
         JoinPath(oldPath_, homeDirectory, kOldMoveLogName);
}

// Opens the log at its end and learns whether a torn write left it without
// a final line end.
bool MoveLog::OpenLog() {
  if (!os::OpenFile(logPath_, os::Share::kReadWrite, &file_)) return false;
  uint32_t size = 0;
  if (!file_.SeekToEnd(&size)) {
    file_.Close();
    return false;
  }
  size_ = size;
  endsInLine_ = true;
  if (size == 0) return true;
  char last = 0;
  uint32_t done = 0;
  if (!file_.Seek(size - 1) || !file_.Read(&last, 1, &done) || done != 1) {
    file_.Close();
    return false;
  }
  endsInLine_ = last == '\n';
  return true;
}

// The full log becomes mole.old in one rename, so a crash leaves either the
// old pair or the new one. No flush first: the lines are not flushed one by
// one either, and what a power loss leaves unwritten fails its checksum.
bool MoveLog::Rotate() {
  file_.Close();
  const bool moved = os::MoveFileOver(logPath_, oldPath_);
  return OpenLog() && moved;
}

bool MoveLog::Add(const char* fullName, const char* ext, const char* oldDirectory,
                  const char* newDirectory) {
  if (logPath_[0] == '\0') return false;
  char line[kLineCapacity];
  size_t length = 0;
  line[0] = '\0';
  char when[20];
  os::FormatLocalDateTime(when);
  char entry[kLineCapacity];
  AppendEntryText(entry, sizeof entry, fullName, ext);
  if (!Append(line, &length, when) || !Append(line, &length, "\t") ||
      !Append(line, &length, entry) || !Append(line, &length, "\t") ||
      !Append(line, &length, oldDirectory ? oldDirectory : kMoveLogNotFound) ||
      !Append(line, &length, "\t") ||
      !Append(line, &length, newDirectory ? newDirectory : kMoveLogNotFound)) {
    return false;
  }
  char tail[1 + 1 + kChecksumDigits + kLineEndLength + 1];
  std::snprintf(tail, sizeof tail, "\t#%08X%s", static_cast<unsigned>(Crc32(line, length)),
                kLineEnd);
  if (!Append(line, &length, tail)) return false;
  pending_.append(line, length);
  return true;
}

bool MoveLog::WritePending() {
  if (pending_.empty()) return true;
  const uint32_t length = static_cast<uint32_t>(pending_.size());
  if (!file_.IsOpen() && !OpenLog()) {
    pending_.clear();
    return false;
  }
  if (size_ > 0 && size_ + length + kLineEndLength > limitBytes_ && !rotationFailed_ &&
      !Rotate()) {
    // The log stays where it is and grows: a trace beyond the bound is
    // better than none. One try per scan.
    rotationFailed_ = true;
    if (!file_.IsOpen() && !OpenLog()) {
      pending_.clear();
      return false;
    }
  }
  // A line end goes first only when a torn write left the file without
  // one: the broken rest then stands alone and fails its check.
  if (!endsInLine_) pending_.insert(0, kLineEnd);
  const uint32_t count = static_cast<uint32_t>(pending_.size());
  const bool written = file_.Write(pending_.data(), count);
  pending_.clear();
  // After a failed write what reached the file is unknown: the next line
  // starts on a line of its own.
  endsInLine_ = written;
  if (written) size_ += count;
  return written;
}

bool MoveLog::Record(const char* fullName, const char* ext, const char* oldDirectory,
                     const char* newDirectory) {
  if (!Add(fullName, ext, oldDirectory, newDirectory)) return false;
  return WritePending();
}

std::string MoveLogEntryText(const char* fullName, const char* ext) {
  char text[kLineCapacity];
  AppendEntryText(text, sizeof text, fullName, ext);
  return text;
}

std::vector<MoveLogLine> ParseMoveLog(const std::string& text) {
  std::vector<MoveLogLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // A last line without its line end is a torn write.
    if (end == std::string::npos) break;
    size_t lineEnd = end;
    while (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    MoveLogLine parsed;
    if (ParseLine(text.substr(start, lineEnd - start), &parsed)) lines.push_back(parsed);
    start = end + 1;
  }
  return lines;
}

bool ReadMoveLogs(const char* homeDirectory, std::vector<MoveLogLine>* lines) {
  lines->clear();
  bool complete = true;
  for (const char* name : {kOldMoveLogName, kMoveLogName}) {
    char path[os::kMaxPath];
    std::string text;
    if (!JoinPath(path, homeDirectory, name) || !ReadWholeFile(path, &text)) {
      complete = false;
      continue;
    }
    std::vector<MoveLogLine> parsed = ParseMoveLog(text);
    lines->insert(lines->end(), parsed.begin(), parsed.end());
  }
  return complete;
}
