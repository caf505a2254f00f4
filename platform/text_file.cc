// Text streams on top of os::File, the same on both backends: CR LF written
// for each line feed; CR dropped and 0x1A taken as the end on reading.
#include <cstring>

#include "platform/os.h"

namespace os {

bool TextFile::OpenForReading(const char* path, bool createWhenMissing) {
  Close();
  bool opened = createWhenMissing ? OpenFile(path, Share::kReadWrite, &file_)
                                  : OpenExistingFile(path, Share::kReadWrite, &file_);
  return opened && file_.Seek(0);
}

bool TextFile::OpenReadOnly(const char* path) {
  Close();
  return OpenReadOnlyFile(path, &file_) && file_.Seek(0);
}

bool TextFile::OpenForAppending(const char* path) {
  Close();
  uint32_t size = 0;
  if (!OpenFile(path, Share::kReadWrite, &file_)) return false;
  if (!file_.SeekToEnd(&size)) {
    file_.Close();
    return false;
  }
  return true;
}

bool TextFile::OpenTruncated(const char* path) {
  Close();
  return OpenTruncatedFile(path, Share::kReadWrite, &file_);
}

void TextFile::Close() {
  file_.Close();
  bufferLength_ = 0;
  bufferPosition_ = 0;
  atEnd_ = false;
  failed_ = false;
}

bool TextFile::FillBuffer() {
  if (atEnd_ || failed_) return false;
  uint32_t done = 0;
  if (!file_.Read(buffer_, sizeof buffer_, &done)) {
    failed_ = true;
    return false;
  }
  if (done == 0) {
    atEnd_ = true;
    return false;
  }
  bufferLength_ = done;
  bufferPosition_ = 0;
  return true;
}

// A line that fills the caller's buffer exactly still owns its line end:
// without this, it would come back followed by an empty line.
void TextFile::ConsumeLineEnd() {
  while (bufferPosition_ < bufferLength_ || FillBuffer()) {
    unsigned char c = buffer_[bufferPosition_];
    if (c == '\r') {
      ++bufferPosition_;
      continue;
    }
    if (c == '\n') ++bufferPosition_;
    return;
  }
}

TextFile::LineResult TextFile::ReadLine(char* out, uint32_t capacity, uint32_t* length) {
  uint32_t count = 0;
  bool sawAnything = false;
  if (length) *length = 0;
  if (capacity == 0) return LineResult::kError;
  out[0] = '\0';
  // Room for no character would hand back empty lines without ever advancing.
  if (capacity == 1) return LineResult::kError;
  while (count + 1 < capacity) {
    if (bufferPosition_ == bufferLength_ && !FillBuffer()) break;
    unsigned char c = buffer_[bufferPosition_];
    if (c == 0x1A) {
      atEnd_ = true;
      bufferPosition_ = bufferLength_;
      break;
    }
    ++bufferPosition_;
    // Carriage returns are dropped as if they were never there.
    if (c == '\r') continue;
    sawAnything = true;
    if (c == '\n') {
      out[count] = '\0';
      if (length) *length = count;
      return LineResult::kLine;
    }
    out[count++] = static_cast<char>(c);
  }
  if (count + 1 == capacity) ConsumeLineEnd();
  out[count] = '\0';
  if (length) *length = count;
  if (failed_) return LineResult::kError;
  return sawAnything ? LineResult::kLine : LineResult::kEnd;
}

bool TextFile::Write(const char* text) {
  unsigned char chunk[512];
  uint32_t used = 0;
  for (const char* p = text; *p; ++p) {
    if (used + 2 > sizeof chunk) {
      if (!file_.Write(chunk, used)) return false;
      used = 0;
    }
    if (*p == '\n') chunk[used++] = '\r';
    chunk[used++] = static_cast<unsigned char>(*p);
  }
  return used == 0 || file_.Write(chunk, used);
}

}  // namespace os
