// ASCII case rules for history names and typed texts: only the letters a to
// z change, every other byte (Windows-1252 letters included) stays as it is.
#pragma once

namespace os {

// Upper-cases the ASCII letters a to z in place; other bytes stay as they are.
inline void UpperCaseAscii(char* text) {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

}  // namespace os
