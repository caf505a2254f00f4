// Packs sorted entries into leaf pages, then builds index levels until one
// root page is left.
#include "btree.h"

#include <cstring>

namespace helpc {
namespace {

constexpr size_t kLeafHeaderSize = 8;
constexpr size_t kIndexHeaderSize = 6;

struct Page {
  Bytes body;      // entries only
  Bytes firstKey;  // key of the first entry below this page
  uint16_t entries = 0;
};

// Groups entries into pages of at most `room` bytes of entries each.
bool Pack(const std::vector<Bytes>& items, const std::vector<Bytes>& keys, size_t room,
          std::vector<Page>* pages, std::vector<uint32_t>* firstItem, std::string* error) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].size() > room) {
      *error =
          "a B+ tree entry of " + std::to_string(items[i].size()) + " bytes does not fit a page";
      return false;
    }
    if (pages->empty() || pages->back().body.size() + items[i].size() > room) {
      pages->push_back(Page());
      pages->back().firstKey = keys[i];
      firstItem->push_back(static_cast<uint32_t>(i));
    }
    Page& page = pages->back();
    page.body.insert(page.body.end(), items[i].begin(), items[i].end());
    ++page.entries;
  }
  return true;
}

}  // namespace

bool BuildBtree(const BtreeKind& kind, const std::vector<BtreeEntry>& entries, Bytes* out,
                std::vector<LeafStart>* leaves, std::string* error) {
  std::vector<Bytes> items;
  std::vector<Bytes> keys;
  for (const BtreeEntry& e : entries) {
    items.push_back(e.leaf);
    keys.push_back(e.key);
  }
  std::vector<Page> leafPages;
  std::vector<uint32_t> firstEntries;
  if (!Pack(items, keys, kind.pageSize - kLeafHeaderSize, &leafPages, &firstEntries, error))
    return false;
  if (leafPages.empty()) leafPages.push_back(Page());  // an empty tree still has its root leaf
  if (firstEntries.empty()) firstEntries.push_back(0);

  ByteWriter pages;
  auto writeLeaves = [&]() {
    for (size_t i = 0; i < leafPages.size(); ++i) {
      size_t start = pages.size();
      pages.U16(kind.pageSize - kLeafHeaderSize - leafPages[i].body.size());
      pages.U16(leafPages[i].entries);
      pages.I16(i == 0 ? -1 : static_cast<int32_t>(i - 1));
      pages.I16(i + 1 == leafPages.size() ? -1 : static_cast<int32_t>(i + 1));
      pages.Append(leafPages[i].body);
      pages.PadTo(start + kind.pageSize);
    }
  };
  writeLeaves();

  // Each index level points at the pages of the level below.
  uint16_t levels = 1;
  uint16_t nextPageNumber = static_cast<uint16_t>(leafPages.size());
  std::vector<Page> level = leafPages;
  std::vector<uint16_t> levelPageNumbers;
  for (uint16_t i = 0; i < leafPages.size(); ++i) levelPageNumbers.push_back(i);
  while (level.size() > 1) {
    // Pack every child as an (first key, page) item; the first child of
    // each index page becomes its previous page, the rest its entries.
    std::vector<Page> upper;
    std::vector<uint32_t> firstChild;
    std::vector<Bytes> childItems;
    std::vector<Bytes> childKeys;
    for (size_t i = 0; i < level.size(); ++i) {
      ByteWriter item;
      item.Append(level[i].firstKey);
      item.U16(levelPageNumbers[i]);
      childItems.push_back(item.Take());
      childKeys.push_back(level[i].firstKey);
    }
    if (!Pack(childItems, childKeys, kind.pageSize - kIndexHeaderSize, &upper, &firstChild, error))
      return false;
    std::vector<uint16_t> upperNumbers;
    for (size_t p = 0; p < upper.size(); ++p) {
      uint32_t first = firstChild[p];
      uint32_t end = p + 1 < upper.size() ? firstChild[p + 1] : static_cast<uint32_t>(level.size());
      ByteWriter body;
      for (uint32_t c = first + 1; c < end; ++c) body.Append(childItems[c]);
      size_t start = pages.size();
      pages.U16(kind.pageSize - kIndexHeaderSize - body.size());
      pages.U16(end - first - 1);
      pages.U16(levelPageNumbers[first]);
      pages.Append(body.bytes());
      pages.PadTo(start + kind.pageSize);
      upper[p].firstKey = level[first].firstKey;
      upperNumbers.push_back(nextPageNumber++);
    }
    level = upper;
    levelPageNumbers = upperNumbers;
    ++levels;
  }

  ByteWriter header;
  header.U16(0x293B);
  header.U16(kind.flags);
  header.U16(kind.pageSize);
  header.FixedText(kind.structure, 16);
  header.U16(0);                    // must be zero
  header.U16(0);                    // page splits
  header.U16(levelPageNumbers[0]);  // root page
  header.U16(0xFFFF);
  header.U16(nextPageNumber);  // total pages
  header.U16(levels);
  header.U32(static_cast<uint32_t>(entries.size()));
  header.Append(pages.bytes());
  *out = header.Take();

  leaves->clear();
  for (size_t i = 0; i < firstEntries.size(); ++i) {
    leaves->push_back({firstEntries[i], static_cast<uint16_t>(i)});
  }
  return true;
}

}  // namespace helpc
