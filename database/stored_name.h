// How a file's name becomes the name and extension of its entry, the one rule
// every path uses: adds, the Mole's look-ups and its drive scan, Display, the
// Search and Delete fields and kfind. The name is everything before the first
// ".", the extension the at most three characters after it, both upper-cased
// (ASCII a to z only): photo.jpeg is PHOTO/JPE, scan.final.tiff is SCAN/FIN.
// Every history already holds names in this form. Under a double-byte code
// page both steps go by characters: a "." that is the second byte of a
// character cuts nothing, such a byte is never upper-cased, and the
// extension's three bytes never end inside a character.
#pragma once

#include <cstddef>

// The longest name an entry holds (its extension apart).
constexpr size_t kMaxStoredNameLength = 255;

struct StoredName {
  char name[kMaxStoredNameLength + 1];
  char ext[4];
};

// The entry's name and extension for the file name `fileName` (no directory
// part). False, with both cleared, when the name part is longer than
// kMaxStoredNameLength characters: no entry can stand for such a file.
bool StoredNameOf(const char* fileName, StoredName* out);

// True when the file `fileName` is the one an entry with this name and
// extension stands for: its stored form equals them byte for byte once both
// are upper-cased.
bool IsFileOfEntry(const char* fileName, const char* entryName, const char* entryExt);

// The name a typed text looks up, as the Search and Delete fields and kfind
// form it: the text's name part by the rule above (cut before its first
// "."), at most kMaxStoredNameLength bytes; an empty text gives " ".
void QueryNameOf(const char* text, char name[kMaxStoredNameLength + 1]);
