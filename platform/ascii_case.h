// ASCII case rules for history names and typed texts: only the letters a to
// z change, every other byte (Windows-1252 letters included) stays as it is,
// and so does the second byte of a double-byte character, which can be a
// letter (in code page 932, 0x61 to 0x7A follow many lead bytes).
#pragma once

#include "platform/os.h"

namespace os {

// The character after the one at `text`: two bytes on for a lead byte that
// a second byte follows, else one. `text` must not be at its NUL.
inline const char* NextChar(const char* text) {
  const unsigned char c = static_cast<unsigned char>(*text);
  return (c >= 0x80 && text[1] != '\0' && IsLeadByte(c)) ? text + 2 : text + 1;
}
inline char* NextChar(char* text) {
  return const_cast<char*>(NextChar(static_cast<const char*>(text)));
}

// `c` upper-cased if it is one of the ASCII letters a to z.
inline unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Upper-cases the ASCII letters a to z in place; other bytes stay as they
// are, and so does every double-byte character.
inline void UpperCaseAscii(char* text) {
  while (*text) {
    *text = static_cast<char>(UpperAscii(static_cast<unsigned char>(*text)));
    text = NextChar(text);
  }
}

// `c` lower-cased if it is one of the ASCII letters A to Z.
inline unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Lower-cases the ASCII letters A to Z in place; other bytes stay as they
// are, and so does every double-byte character.
inline void LowerCaseAscii(char* text) {
  while (*text) {
    *text = static_cast<char>(LowerAscii(static_cast<unsigned char>(*text)));
    text = NextChar(text);
  }
}

}  // namespace os
