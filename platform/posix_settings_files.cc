// The POSIX backend's settings files: private-profile reads and writes that
// follow GetPrivateProfileStringA and WritePrivateProfileStringA.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/posix_backend.h"
#include "platform/posix_host.h"

namespace os {
namespace {

using posix_detail::EqualIgnoringCase;
using posix_detail::FoldCase;
using posix_detail::ReadSome;
using posix_detail::ResolveHost;
using posix_detail::WriteSome;

// ---------------------------------------------------------------------------
// Settings files
// ---------------------------------------------------------------------------

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The bytes of a settings file; false when it is missing. What cannot be
// read (a folder) reads as empty.
bool ReadText(const std::string& host, std::string* text) {
  int fd = posix_host::Open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char chunk[4096];
  ssize_t got;
  while ((got = ReadSome(fd, chunk, sizeof chunk)) > 0)
    text->append(chunk, static_cast<size_t>(got));
  posix_host::Close(fd);
  return true;
}

// The lines of a settings file without their line ends; false when it is missing.
bool ReadLines(const std::string& host, std::vector<std::string>* lines) {
  std::string text;
  if (!ReadText(host, &text)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
    start = end + 1;
  }
  return true;
}

// The section name of a "[name]" line.
bool SectionOfLine(const std::string& line, std::string* name) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  // A "[" without its "]" starts no section: the line belongs to the one before.
  size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(trimmed.substr(1, close - 1));
  return true;
}

// The key and value of a "key=value" line.
bool EntryOfLine(const std::string& line, std::string* key, std::string* value) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = Trim(line.substr(0, equals));
  *value = Trim(line.substr(equals + 1));
  return true;
}

std::string WithoutQuotes(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

uint32_t CopyCut(const std::string& text, char* out, uint32_t size) {
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
  std::memcpy(out, text.data(), count);
  out[count] = '\0';
  return count;
}

// Where a section's lines are: its header and the line after its last entry.
struct SectionSpan {
  bool found = false;
  size_t header = 0;
  size_t end = 0;  // one past the last non-blank line of the section
  size_t keyLine = 0;
  bool keyFound = false;
};

SectionSpan FindSection(const std::vector<std::string>& lines, const char* section,
                        const char* key) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionOfLine(lines[i], &name)) {
      if (span.found) break;
      if (EqualIgnoringCase(name, section)) {
        span.found = true;
        span.header = i;
        span.end = i + 1;
      }
      continue;
    }
    if (!span.found) continue;
    if (!Trim(lines[i]).empty()) span.end = i + 1;
    std::string lineKey, value;
    if (key && !span.keyFound && EntryOfLine(lines[i], &lineKey, &value) &&
        EqualIgnoringCase(lineKey, key)) {
      span.keyFound = true;
      span.keyLine = i;
    }
  }
  return span;
}

// A piece of a settings file's text, looked at without copying it.
struct Piece {
  const char* begin;
  const char* end;
};

Piece TrimPiece(Piece piece) {
  while (piece.begin < piece.end && std::isspace(static_cast<unsigned char>(*piece.begin)))
    ++piece.begin;
  while (piece.end > piece.begin && std::isspace(static_cast<unsigned char>(piece.end[-1])))
    --piece.end;
  return piece;
}

bool PieceEqualsIgnoringCase(Piece piece, const char* text) {
  size_t length = std::strlen(text);
  if (static_cast<size_t>(piece.end - piece.begin) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldCase(static_cast<unsigned char>(piece.begin[i])) !=
        FoldCase(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// The value of `key` in `section`, read straight from the file's text with
// the same line, section and entry rules as FindSection and EntryOfLine:
// the first matching section, its first matching entry, trimmed.
bool FindValue(const std::string& text, const char* section, const char* key, Piece* value) {
  const char* at = text.data();
  const char* const stop = at + text.size();
  bool inSection = false;
  while (at < stop) {
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', stop - at));
    if (!lineEnd) lineEnd = stop;
    Piece line{at, lineEnd};
    at = lineEnd + 1;
    if (line.end > line.begin && line.end[-1] == '\r') --line.end;
    Piece trimmed = TrimPiece(line);
    // A "[" without its "]" starts no section: the line belongs to the one before.
    const char* close =
        trimmed.begin < trimmed.end && *trimmed.begin == '['
            ? static_cast<const char*>(std::memchr(trimmed.begin, ']', trimmed.end - trimmed.begin))
            : nullptr;
    if (close) {
      if (inSection) return false;
      Piece name = TrimPiece(Piece{trimmed.begin + 1, close});
      inSection = PieceEqualsIgnoringCase(name, section);
      continue;
    }
    if (!inSection) continue;
    const char* equals =
        static_cast<const char*>(std::memchr(line.begin, '=', line.end - line.begin));
    if (!equals || !PieceEqualsIgnoringCase(TrimPiece(Piece{line.begin, equals}), key)) continue;
    *value = TrimPiece(Piece{equals + 1, line.end});
    return true;
  }
  return false;
}

bool WriteWholeFile(const std::string& host, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  int fd = posix_host::Open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = WriteSome(fd, text.data() + done, text.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  bool closed = posix_host::Close(fd) == 0;
  return closed && done == text.size();
}

}  // namespace

// ===========================================================================
// Settings files
// ===========================================================================

uint32_t ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                           uint32_t size, const char* path) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  // The default loses its trailing blanks, as GetPrivateProfileStringA does.
  std::string fallbackText = fallback ? fallback : "";
  while (!fallbackText.empty() && fallbackText.back() == ' ') fallbackText.pop_back();

  std::string host;
  std::string text;
  Piece value;
  if (!section || !key || !ResolveHost(path, &host) || !ReadText(host, &text) ||
      !FindValue(text, section, key, &value))
    return CopyCut(fallbackText, out, size);
  return CopyCut(WithoutQuotes(std::string(value.begin, value.end)), out, size);
}

bool StoreProfileString(const char* section, const char* key, const char* value, const char* path) {
  if (!section) return false;
  std::string host;
  if (!ResolveHost(path, &host)) return false;
  std::vector<std::string> lines;
  ReadLines(host, &lines);
  SectionSpan span = FindSection(lines, section, key);

  if (!key) {  // removes the whole section
    if (span.found) {
      size_t last = span.header + 1;
      while (last < lines.size()) {
        std::string name;
        if (SectionOfLine(lines[last], &name)) break;
        ++last;
      }
      lines.erase(lines.begin() + static_cast<long>(span.header),
                  lines.begin() + static_cast<long>(last));
    }
    return WriteWholeFile(host, lines);
  }
  if (!value) {  // removes the key
    if (span.keyFound) lines.erase(lines.begin() + static_cast<long>(span.keyLine));
    return WriteWholeFile(host, lines);
  }

  // Leading blanks of a value are not kept.
  const char* kept = value;
  while (*kept == ' ' || *kept == '\t') ++kept;
  if (span.keyFound) {
    std::string lineKey, oldValue;
    EntryOfLine(lines[span.keyLine], &lineKey, &oldValue);
    lines[span.keyLine] = lineKey + "=" + kept;
  } else if (span.found) {
    lines.insert(lines.begin() + static_cast<long>(span.end), std::string(key) + "=" + kept);
  } else {
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(std::string(key) + "=" + kept);
  }
  return WriteWholeFile(host, lines);
}

}  // namespace os
