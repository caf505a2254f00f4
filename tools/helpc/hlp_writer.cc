// Assembles the internal files of a help file and the directory that names
// them. GenDate is left 0 so that the same source always gives the same bytes.
#include "hlp_writer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "btree.h"
#include "topic_file.h"

namespace helpc {
namespace {

constexpr uint32_t kHelpFileMagic = 0x00035F3F;
constexpr uint32_t kFileHeaderSize = 9;
constexpr uint8_t kNormalFileFlags = 4;
constexpr uint16_t kSystemMagic = 0x036C;
constexpr uint16_t kWinHelp31Minor = 21;

enum SystemRecord : uint16_t { kTitleRecord = 1, kCopyrightRecord = 2, kContentsRecord = 3 };

// Old-style font descriptor values.
constexpr uint8_t kBold = 0x01;
constexpr uint8_t kSwissFamily = 0x03;
constexpr size_t kFaceNameSize = 20;
constexpr const char kFaceName[] = "Arial";

// The content excludes the 9-byte file header, which FileWithHeader adds when BuildHelpFile lays
// the files out.
struct InternalFile {
  std::string name;
  Bytes content;
};

Bytes FileWithHeader(const Bytes& content) {
  ByteWriter w;
  // The reserved size counts the header itself: 100 bytes of content give 109 reserved and 100
  // used.
  w.U32(kFileHeaderSize + content.size());  // reserved space
  w.U32(content.size());                    // used space
  w.U8(kNormalFileFlags);
  w.Append(content);
  return w.Take();
}

void SystemRecordText(ByteWriter* w, SystemRecord type, const std::string& text) {
  w->U16(type);
  w->U16(text.size() + 1);
  w->Text(text);
}

Bytes SystemFile(const HelpSource& source, const TopicFile& topics) {
  ByteWriter w;
  w.U16(kSystemMagic);
  w.U16(kWinHelp31Minor);
  w.U16(1);  // major
  w.U32(0);  // generation date
  w.U16(4);  // flags: LZ77-framed 4 KB topic blocks of 16 KB decoded
  SystemRecordText(&w, kTitleRecord, source.title);
  if (!source.copyright.empty()) SystemRecordText(&w, kCopyrightRecord, source.copyright);
  w.U16(kContentsRecord);
  w.U16(4);
  // The record holds the topic's offset, not its index, so topics must have been built from this
  // same source.
  w.U32(topics.topicOffsets[source.contentsTopic]);
  return w.Take();
}

void FontDescriptor(ByteWriter* w, uint8_t attributes, uint8_t halfPoints) {
  w->U8(attributes);
  w->U8(halfPoints);
  w->U8(kSwissFamily);
  w->U16(0);  // face name index
  w->U8(0);   // foreground RGB: black
  w->U8(0);
  w->U8(0);
  w->U8(0xFF);  // background RGB (unused): white
  w->U8(0xFF);
  w->U8(0xFF);
}

// One face name; the descriptors are in FontNumber order.
Bytes FontFile() {
  constexpr uint16_t kHeaderSize = 8;
  ByteWriter w;
  w.U16(1);  // face names
  w.U16(2);  // descriptors
  w.U16(kHeaderSize);
  // The descriptors start after the four 16-bit header fields and the single face name, at 8 + 20
  // = 28.
  w.U16(kHeaderSize + kFaceNameSize);
  w.FixedText(kFaceName, kFaceNameSize);
  FontDescriptor(&w, 0, 20);      // kBodyFont: 10 points
  FontDescriptor(&w, kBold, 28);  // kHeadingFont: 14 points bold
  return w.Take();
}

bool ContextFile(const HelpSource& source, const TopicFile& topics, Bytes* out,
                 std::string* error) {
  std::vector<std::pair<int32_t, uint32_t>> byHash;
  for (size_t t = 0; t < source.topics.size(); ++t) {
    byHash.push_back({ContextHash(source.topics[t].contextId), topics.topicOffsets[t]});
  }
  // Pairs sort by hash first, as signed numbers. That puts equal hashes side by side, so the loop
  // below need only compare neighbours.
  std::sort(byHash.begin(), byHash.end());
  for (size_t i = 1; i < byHash.size(); ++i) {
    // Different ids can share a hash, and a lookup by hash could not tell their topics apart, so
    // the build stops.
    if (byHash[i].first == byHash[i - 1].first) {
      *error = "two context ids have the same hash; rename one";
      return false;
    }
  }
  std::vector<BtreeEntry> entries;
  for (const auto& [hash, offset] : byHash) {
    ByteWriter key;
    key.I32(hash);
    ByteWriter leaf;
    leaf.I32(hash);
    leaf.U32(offset);
    entries.push_back({key.Take(), leaf.Take()});
  }
  std::vector<LeafStart> leaves;
  return BuildBtree(kContextBtree, entries, out, &leaves, error);
}

// The tree is keyed by topic offset, not by title, and the leaf repeats the offset before the
// title.
bool TitleFile(const HelpSource& source, const TopicFile& topics, Bytes* out, std::string* error) {
  std::vector<BtreeEntry> entries;
  for (size_t t = 0; t < source.topics.size(); ++t) {  // topic offsets grow with t
    ByteWriter key;
    key.U32(topics.topicOffsets[t]);
    ByteWriter leaf;
    leaf.U32(topics.topicOffsets[t]);
    leaf.Text(source.topics[t].title);
    entries.push_back({key.Take(), leaf.Take()});
  }
  std::vector<LeafStart> leaves;
  return BuildBtree(kTitleBtree, entries, out, &leaves, error);
}

// |KWBTREE gives each keyword its count and where its topic offsets start in
// |KWDATA; |KWMAP gives the first keyword number of every leaf page.
bool KeywordFiles(const HelpSource& source, const TopicFile& topics,
                  std::vector<InternalFile>* files, std::string* error) {
  std::vector<std::string> keywords;
  std::vector<std::vector<uint32_t>> offsets;
  for (size_t t = 0; t < source.topics.size(); ++t) {
    for (const std::string& keyword : source.topics[t].keywords) {
      // When neither keyword sorts before the other, they are equal apart from case and share one
      // entry, spelled as first met. "Print" in one topic and "print" in a later one give a single
      // "Print" with two offsets.
      size_t k = 0;
      while (k < keywords.size() &&
             (KeywordLess(keywords[k], keyword) || KeywordLess(keyword, keywords[k])))
        ++k;
      if (k == keywords.size()) {
        keywords.push_back(keyword);
        offsets.emplace_back();
      }
      offsets[k].push_back(topics.topicOffsets[t]);
    }
  }
  // Sorts indexes rather than the keywords themselves, so that keywords[k] and offsets[k] stay
  // paired.
  std::vector<size_t> order(keywords.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return KeywordLess(keywords[a], keywords[b]); });

  ByteWriter data;
  std::vector<BtreeEntry> entries;
  for (size_t k : order) {
    ByteWriter key;
    key.Text(keywords[k]);
    ByteWriter leaf;
    leaf.Text(keywords[k]);
    leaf.U16(offsets[k].size());
    // Taken before this keyword's offsets are appended, so it is the byte where they start. If the
    // first keyword has two topics, it gets 0 and fills 8 bytes, and the next keyword gets 8.
    leaf.U32(data.size());
    for (uint32_t offset : offsets[k]) data.U32(offset);
    entries.push_back({key.Take(), leaf.Take()});
  }
  Bytes tree;
  std::vector<LeafStart> leaves;
  // The leaf pages are known only once the tree is built, so the map has to come after it.
  if (!BuildBtree(kKeywordBtree, entries, &tree, &leaves, error)) return false;
  ByteWriter map;
  for (const LeafStart& leaf : leaves) {
    map.U32(leaf.firstEntry);
    map.U16(leaf.page);
  }
  files->push_back({"|KWBTREE", tree});
  files->push_back({"|KWDATA", data.Take()});
  files->push_back({"|KWMAP", map.Take()});
  return true;
}

// Expects the characters that IsContextIdChar allows. Letters of either case give 17 for A up to
// 42 for Z, so each value stays below the factor 43 in ContextHash. '0' gives 10 rather than 0, so
// "0a" (10 * 43 + 17 = 447) and "a" (17) hash differently.
uint32_t HashValueOf(char c) {
  if (c == '0') return 10;
  if (c >= '1' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c == '.') return 12;
  if (c == '_') return 13;
  return 17 + static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)) - 'A');
}

}  // namespace

int32_t ContextHash(const std::string& contextId) {
  if (contextId.empty()) return 1;
  // Unsigned arithmetic wraps on long ids, where signed overflow would be undefined. "ab" gives 17
  // * 43 + 18 = 749.
  uint32_t hash = 0;
  for (char c : contextId) hash = hash * 43 + HashValueOf(c);
  return static_cast<int32_t>(hash);
}

bool KeywordLess(const std::string& a, const std::string& b) {
  // A keyword that begins another one sorts before it, as "key" before "Keyboard". KeywordFiles
  // also tests equality with this order, and the HTML index sorts by it, so a change here affects
  // both outputs.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) <
           std::toupper(static_cast<unsigned char>(y));
  });
}

// The first step that fails ends the build. *out is assigned only at the end, so a failure leaves
// it as it was.
bool BuildHelpFile(const HelpSource& source, Bytes* out, std::string* error) {
  if (!ValidateHelpSource(source, error)) return false;
  TopicFile topics;
  if (!BuildTopicFile(source, &topics, error)) return false;

  std::vector<InternalFile> files;
  files.push_back({"|SYSTEM", SystemFile(source, topics)});
  files.push_back({"|FONT", FontFile()});
  files.push_back({"|TOPIC", topics.bytes});
  Bytes context;
  if (!ContextFile(source, topics, &context, error)) return false;
  files.push_back({"|CONTEXT", context});
  Bytes titles;
  if (!TitleFile(source, topics, &titles, error)) return false;
  files.push_back({"|TTLBTREE", titles});
  if (!KeywordFiles(source, topics, &files, error)) return false;
  // The directory is keyed by name and the loop below adds its entries in this order, so the sort
  // must come first. It also settles where each file lies.
  std::sort(files.begin(), files.end(),
            [](const InternalFile& a, const InternalFile& b) { return a.name < b.name; });

  constexpr uint32_t kHeaderSize = 16;
  ByteWriter body;
  std::vector<BtreeEntry> directory;
  for (const InternalFile& file : files) {
    ByteWriter key;
    key.Text(file.name);
    ByteWriter leaf;
    leaf.Text(file.name);
    // Read before the file is appended, so it points at that file's own 9-byte header. The first
    // file starts at 16; with 100 bytes of content it takes 109, and the next starts at 125.
    leaf.U32(kHeaderSize + body.size());
    directory.push_back({key.Take(), leaf.Take()});
    body.Append(FileWithHeader(file.content));
  }
  Bytes directoryTree;
  std::vector<LeafStart> leaves;
  if (!BuildBtree(kDirectoryBtree, directory, &directoryTree, &leaves, error)) return false;
  // The directory lists the offsets of the other files, so it is built after them and lies last.
  // Its start must be taken before the Append makes body longer.
  uint32_t directoryStart = kHeaderSize + body.size();
  body.Append(FileWithHeader(directoryTree));

  ByteWriter w;
  w.U32(kHelpFileMagic);
  w.U32(directoryStart);
  w.U32(0xFFFFFFFF);  // no free list
  w.U32(kHeaderSize + body.size());
  w.Append(body.bytes());
  *out = w.Take();
  return true;
}

}  // namespace helpc
