// ASCII case rules for history names and typed texts: only the letters a to
// z change, every other byte (Windows-1252 letters included) stays as it is.
#pragma once

namespace os {

// `c` upper-cased if it is one of the ASCII letters a to z.
inline unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Upper-cases the ASCII letters a to z in place; other bytes stay as they are.
inline void UpperCaseAscii(char* text) {
  for (; *text; ++text) *text = static_cast<char>(UpperAscii(static_cast<unsigned char>(*text)));
}

// `c` lower-cased if it is one of the ASCII letters A to Z.
inline unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Lower-cases the ASCII letters A to Z in place; other bytes stay as they are.
inline void LowerCaseAscii(char* text) {
  for (; *text; ++text) *text = static_cast<char>(LowerAscii(static_cast<unsigned char>(*text)));
}

}  // namespace os
