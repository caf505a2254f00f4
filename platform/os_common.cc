// The parts of the OS layer that do not depend on the backend: destruction
// and moving of its objects, and what is built from other calls. Each
// backend defines how a handle is closed.
#include "platform/os.h"

#include <cstring>

namespace os {

// Keeps ownership of handles and blocks single. Destructors, move assignments and Adopt first
// release what the object holds through the backend's Close or Free, and a move leaves its source
// empty, so that no handle is released twice. The remaining functions judge reparse entries and
// names, and read a file's size through a FileSearch.
File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_), position_(other.position_) {
  other.handle_ = -1;
  other.position_ = 0;
}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the file and keep only -1.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    position_ = other.position_;
    other.handle_ = -1;
    other.position_ = 0;
  }
  return *this;
}

void File::Adopt(intptr_t handle) {
  Close();
  handle_ = handle;
  position_ = 0;
}

FileSearch::~FileSearch() { Close(); }

bool LeadsElsewhere(const FindData& found) {
  if (!(found.attributes & kAttributeReparsePoint)) return false;
  // The symlink tag 0xA000000C contains the bit 0x20000000, so a link leads elsewhere.
  return found.reparseTag == 0 || (found.reparseTag & kReparseTagNameSurrogateBit) != 0;
}

MemoryBlock::~MemoryBlock() { Free(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), handle_(other.handle_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.handle_ = 0;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    handle_ = other.handle_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.handle_ = 0;
  }
  return *this;
}

bool NameMatchesOnlyItself(const char* name) {
  if (name[0] == '\0') return false;
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    const unsigned char c = static_cast<unsigned char>(name[length]);
    if (c <= 0x20 || c >= 0x7F || std::strchr("*?<>\"|:/\\~", c) != nullptr) return false;
  }
  // The empty name has returned already, so length - 1 is a valid index.
  return name[length - 1] != '.';
}

bool PathEndsInNameMatchingOnlyItself(const char* path, size_t nameAt) {
  return nameAt > 0 && path[nameAt - 1] == '\\' && NameMatchesOnlyItself(path + nameAt);
}

bool FindFileSize(const char* path, uint32_t* size, SearchError* error) {
  *size = 0;
  FileSearch search;
  const bool found = search.Start(path);
  if (error) *error = search.Error();
  if (!found) return false;
  *size = search.Current().sizeLow;
  return true;
}

FileView::~FileView() { Unmap(); }

FileView::FileView(FileView&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

bool IsLeadByteOfCodePage(uint32_t codePage, unsigned char c) {
  switch (codePage) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

}  // namespace os
