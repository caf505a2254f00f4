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

namespace os {
namespace {

using posix_detail::EqualIgnoringCase;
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

// The lines of a settings file without their line ends; false when it is missing.
bool ReadLines(const std::string& host, std::vector<std::string>* lines) {
  FILE* file = std::fopen(host.c_str(), "rb");
  if (!file) return false;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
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
  size_t close = trimmed.find(']');
  *name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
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

bool WriteWholeFile(const std::string& host, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = WriteSome(fd, text.data() + done, text.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  bool closed = ::close(fd) == 0;
  return closed && done == text.size();
}

}  // namespace

// ===========================================================================
// Settings files
// ===========================================================================

uint32_t ReadProfileString(const char* section, const char* key, const char* fallback,
                           char* out, uint32_t size, const char* path) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  // The default loses its trailing blanks, as GetPrivateProfileStringA does.
  std::string fallbackText = fallback ? fallback : "";
  while (!fallbackText.empty() && fallbackText.back() == ' ') fallbackText.pop_back();

  std::string host;
  std::vector<std::string> lines;
  if (!section || !key || !ResolveHost(path, &host) || !ReadLines(host, &lines))
    return CopyCut(fallbackText, out, size);
  SectionSpan span = FindSection(lines, section, key);
  if (!span.keyFound) return CopyCut(fallbackText, out, size);
  std::string lineKey, value;
  EntryOfLine(lines[span.keyLine], &lineKey, &value);
  return CopyCut(WithoutQuotes(value), out, size);
}

bool StoreProfileString(const char* section, const char* key, const char* value,
                        const char* path) {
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
