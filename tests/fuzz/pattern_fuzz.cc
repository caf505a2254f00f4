// libFuzzer harness for the wildcard matcher: every match is checked against
// a translation of the pattern into a regular expression, the compiled shapes
// against the general match, and a file's own name as a pattern against the
// entry an add makes of it. A disagreement aborts, so that libFuzzer keeps it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "database/pattern.h"
#include "database/stored_name.h"
#include "platform/os.h"

namespace {

// std::regex matches by backtracking: short texts and few stars keep each
// reference match to a bounded amount of work.
constexpr size_t kMaxText = 32;
constexpr long kMaxStars = 4;

std::string Folded(const std::string& text) {
  const unsigned char* upper = os::AnsiUpperCaseTable();
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
  return folded;
}

// Each byte as a character above 0xFF, which no regular expression reads as
// an operator or a line end; "*" and "?" as ".*" and ".".
std::wstring AsRegex(const std::string& pattern) {
  std::wstring regex;
  for (unsigned char c : pattern) {
    if (c == '*') {
      if (regex.size() < 2 || regex.compare(regex.size() - 2, 2, L".*") != 0) regex += L".*";
    } else if (c == '?') {
      regex += L'.';
    } else {
      regex += static_cast<wchar_t>(0x100 + c);
    }
  }
  return regex;
}

std::wstring Widened(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide += static_cast<wchar_t>(0x100 + c);
  return wide;
}

[[noreturn]] void Fail(const char* what, const std::string& pattern, const std::string& text) {
  std::fprintf(stderr, "pattern fuzz: %s: pattern \"%s\" text \"%s\"\n", what, pattern.c_str(),
               text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte says where the pattern ends and the text begins.
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  std::string pattern = bytes.substr(0, split);
  std::string text = bytes.substr(split);
  if (pattern.size() > kMaxText || text.size() > kMaxText ||
      std::count(pattern.begin(), pattern.end(), '*') > kMaxStars)
    return 0;
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '*' || c == '?'; }),
             text.end());

  const bool expected =
      std::regex_match(Widened(Folded(text)), std::wregex(AsRegex(Folded(pattern))));
  if (MatchWildcards(pattern.c_str(), text.c_str()) != expected)
    Fail("MatchWildcards differs from the regular expression", pattern, text);

  const std::string upperPattern = Folded(pattern);
  const std::string upperText = Folded(text);
  CompiledWildcards compiled;
  compiled.Compile(upperPattern.c_str());
  if (compiled.Matches(upperText.c_str(), upperText.size()) != expected)
    Fail("the compiled pattern differs from the regular expression", pattern, text);

  // A file's own name, with a star after it, finds the entry of that file.
  StoredName stored;
  if (StoredNameOf(text.c_str(), &stored)) {
    const std::string own = text + "*";
    NamePattern formed;
    FormNamePattern(own.c_str(), &formed);
    if (own.size() < kPatternSize && !MatchesNamePattern(formed, stored.name, stored.ext))
      Fail("a file's own name does not find its entry", own, text);
  }
  return 0;
}
