// The B+ tree that the help file uses for its directory and its lookup
// files: fixed-size pages, leaves linked both ways, index pages above them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace helpc {

struct BtreeKind {
  uint16_t flags;         // 0x0402 for the internal directory, else 0x0002
  uint16_t pageSize;      // 1024 for the directory, else 2048
  const char* structure;  // describes the leaf entries, e.g. "z4"
};

constexpr BtreeKind kDirectoryBtree = {0x0402, 1024, "z4"};
constexpr BtreeKind kContextBtree = {0x0002, 2048, "L4"};
constexpr BtreeKind kKeywordBtree = {0x0002, 2048, "F24"};
constexpr BtreeKind kTitleBtree = {0x0002, 2048, "Lz"};

// One entry, already in the tree's order: `key` is what index pages repeat,
// `leaf` is the whole leaf entry (key and value).
struct BtreeEntry {
  Bytes key;
  Bytes leaf;
};

// Where each leaf page starts, for the keyword map.
struct LeafStart {
  uint32_t firstEntry;
  uint16_t page;
};

// Writes the B+ tree header and pages. False when one entry cannot fit in a
// page (the message says which).
bool BuildBtree(const BtreeKind& kind, const std::vector<BtreeEntry>& entries, Bytes* out,
                std::vector<LeafStart>* leaves, std::string* error);

}  // namespace helpc
