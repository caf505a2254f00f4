// Help file reader for the tests; see hlp_reader.h.
#include "hlp_reader.h"

#include <cctype>
#include <cstring>

namespace hlptest {

// Parses a help file held in memory and answers lookups on it. Open has to succeed first: it
// checks the header, walks the directory tree and copies each internal file into files_, and the
// tree and topic readers work on those copies. LeafEntries and Find share the page layout through
// Page and leave entry sizes and key order to callbacks, which KeywordTopics and ContextTopic
// supply for Find. Topics follows the links through the blocks that TopicBlocks decodes, using the
// flags Open took from |SYSTEM. Numbers are little-endian: bytes 3F 5F read as 0x5F3F.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }

namespace {

constexpr size_t kBtreeHeaderSize = 38;
// Topics divides positions by this size when the blocks are compressed, so a decoded block must
// not be longer.
constexpr size_t kDecodedBlock = 0x4000;

// Counts the terminator too, so adding the result to a pointer lands on the field after the
// string.
size_t ZString(const uint8_t* p) { return std::strlen(reinterpret_cast<const char*>(p)) + 1; }

// LZ77 as the format describes it: a flag byte, low bit first; a set bit is
// a 12-bit distance and 4-bit length pair, a clear bit one literal byte.
Bytes DecodeLz77(const uint8_t* p, size_t size) {
  Bytes out;
  size_t i = 0;
  while (i < size) {
    uint8_t flags = p[i++];
    for (int bit = 0; bit < 8 && i < size; ++bit) {
      if (flags & (1 << bit)) {
        // A pair cut off by the end of the input ends decoding; what was decoded so far is
        // returned.
        if (i + 1 >= size) return out;
        uint16_t pair = U16(p + i);
        i += 2;
        // Both fields are biased: 0x2000 means distance 1 and length 5. The ranges are 1 to 4096
        // and 3 to 18.
        size_t distance = (pair & 0x0FFF) + 1;
        size_t length = (pair >> 12) + 3;
        // Copying byte by byte lets a match overlap its own output, so distance 1 repeats the last
        // byte. A distance reaching before the start of the output copies nothing.
        for (size_t k = 0; k < length && distance <= out.size(); ++k)
          out.push_back(out[out.size() - distance]);
      } else {
        out.push_back(p[i++]);
      }
    }
  }
  return out;
}

int CompareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = std::toupper(static_cast<unsigned char>(*a));
    int y = std::toupper(static_cast<unsigned char>(*b));
    if (x != y || x == 0) return x - y;
  }
}

// After the keyword come a 16-bit count and a 32-bit start in |KWDATA, which make up the 6.
size_t KeywordLeafSize(const uint8_t* p) { return ZString(p) + 6; }
size_t KeywordKeySize(const uint8_t* p) { return ZString(p); }

}  // namespace

bool HelpFileReader::Open(const Bytes& file, std::string* error) {
  files_.clear();
  if (file.size() < 16 || U32(file.data()) != 0x00035F3F) {
    *error = "no help file magic";
    return false;
  }
  if (U32(file.data() + 12) != file.size()) {
    *error = "EntireFileSize is not the file's size";
    return false;
  }
  uint32_t directory = U32(file.data() + 4);
  if (directory + 9 > file.size() ||
      directory + 9 + U32(file.data() + directory + 4) > file.size()) {
    *error = "the directory lies outside the file";
    return false;
  }
  // The directory is itself a B+ tree, so it is filed under a temporary name for LeafEntries to
  // read, and erased once the walk is done.
  files_["(directory)"] = Bytes(file.begin() + directory + 9,
                                file.begin() + directory + 9 + U32(file.data() + directory + 4));
  auto size = [](const uint8_t* p) { return ZString(p) + 4; };
  for (const Bytes& entry : LeafEntries("(directory)", size)) {
    std::string name(reinterpret_cast<const char*>(entry.data()));
    uint32_t offset = U32(entry.data() + name.size() + 1);
    if (offset + 9 > file.size()) {
      *error = "internal file " + name + " lies outside the file";
      return false;
    }
    uint32_t reserved = U32(file.data() + offset);
    uint32_t used = U32(file.data() + offset + 4);
    // The reserved size counts the nine header bytes, the used size does not: 100 bytes of
    // contents need at least 109 reserved.
    if (used + 9 > reserved || offset + 9 + used > file.size()) {
      *error = "internal file " + name + " has a bad header";
      return false;
    }
    files_[name] = Bytes(file.begin() + offset + 9, file.begin() + offset + 9 + used);
  }
  files_.erase("(directory)");
  if (!Has("|SYSTEM") || File("|SYSTEM").size() < 12 || U16(File("|SYSTEM").data()) != 0x036C) {
    *error = "no |SYSTEM";
    return false;
  }
  const Bytes& system = File("|SYSTEM");
  systemFlags_ = U16(system.data() + 10);
  // Records follow the 12-byte header, each with a 16-bit type and length before its data; other
  // types are stepped over by length.
  for (size_t i = 12; i + 4 <= system.size();) {
    uint16_t type = U16(system.data() + i);
    uint16_t length = U16(system.data() + i + 2);
    if (type == 1) title_ = reinterpret_cast<const char*>(system.data() + i + 4);
    if (type == 3 && length == 4) contentsOffset_ = U32(system.data() + i + 4);
    i += 4 + length;
  }
  return true;
}

BtreeInfo HelpFileReader::Btree(const std::string& name) const {
  const uint8_t* p = File(name).data();
  BtreeInfo info;
  info.pageSize = U16(p + 4);
  // The cap of 16 ends the string when the field is full and has no terminator.
  info.structure = std::string(reinterpret_cast<const char*>(p + 6),
                               strnlen(reinterpret_cast<const char*>(p + 6), 16));
  info.rootPage = U16(p + 26);
  info.totalPages = U16(p + 30);
  info.levels = U16(p + 32);
  info.entries = U32(p + 34);
  return info;
}

const uint8_t* HelpFileReader::Page(const std::string& name, uint16_t page) const {
  const Bytes& tree = files_.at(name);
  // Page 0 starts right after the header: with 1024-byte pages, page 2 is at 38 + 2048 = 2086.
  return tree.data() + kBtreeHeaderSize + static_cast<size_t>(page) * U16(tree.data() + 4);
}

std::vector<Bytes> HelpFileReader::LeafEntries(
    const std::string& name, const std::function<size_t(const uint8_t*)>& entrySize) const {
  const Bytes& tree = files_.at(name);
  std::vector<Bytes> entries;
  uint16_t levels = U16(tree.data() + 32);
  int16_t page = static_cast<int16_t>(U16(tree.data() + 26));
  // Taking the first child at each index level leads to the leftmost leaf, from which the
  // next-page links give the entries in order.
  for (uint16_t level = 1; level < levels; ++level)
    page = static_cast<int16_t>(U16(Page(name, page) + 4));
  // The last leaf stores 0xFFFF as its next page, which is -1 only because page is signed.
  while (page != -1) {
    const uint8_t* p = Page(name, page);
    const uint8_t* entry = p + 8;
    for (uint16_t i = 0; i < U16(p + 2); ++i) {
      size_t size = entrySize(entry);
      entries.emplace_back(entry, entry + size);
      entry += size;
    }
    page = static_cast<int16_t>(U16(p + 6));
  }
  return entries;
}

bool HelpFileReader::Find(const std::string& name,
                          const std::function<size_t(const uint8_t*)>& entrySize,
                          const std::function<size_t(const uint8_t*)>& indexKeySize,
                          const std::function<int(const uint8_t*)>& compare, Bytes* entry) const {
  const Bytes& tree = files_.at(name);
  uint16_t levels = U16(tree.data() + 32);
  uint16_t page = U16(tree.data() + 26);
  for (uint16_t level = 1; level < levels; ++level) {
    const uint8_t* p = Page(name, page);
    uint16_t child = U16(p + 4);
    const uint8_t* e = p + 6;
    for (uint16_t i = 0; i < U16(p + 2); ++i) {
      size_t keySize = indexKeySize(e);
      // A key equal to the wanted one moves on to the child after it. With keys M and T, "A" takes
      // the first child, "M" the second and "Z" the third.
      if (compare(e) > 0) break;
      child = U16(e + keySize);
      e += keySize + 2;
    }
    page = child;
  }
  const uint8_t* p = Page(name, page);
  const uint8_t* e = p + 8;
  for (uint16_t i = 0; i < U16(p + 2); ++i) {
    size_t size = entrySize(e);
    if (compare(e) == 0) {
      entry->assign(e, e + size);
      return true;
    }
    e += size;
  }
  return false;
}

bool HelpFileReader::KeywordTopics(const std::string& keyword,
                                   std::vector<uint32_t>* offsets) const {
  Bytes entry;
  auto compare = [&](const uint8_t* e) {
    return CompareIgnoringCase(reinterpret_cast<const char*>(e), keyword.c_str());
  };
  if (!Find("|KWBTREE", KeywordLeafSize, KeywordKeySize, compare, &entry)) return false;
  size_t name = ZString(entry.data());
  uint16_t count = U16(entry.data() + name);
  uint32_t start = U32(entry.data() + name + 2);
  const Bytes& data = File("|KWDATA");
  offsets->clear();
  for (uint16_t i = 0; i < count; ++i) {
    // Checked per offset: start 8 and count 2 need 16 bytes of data. A failure here leaves the
    // offsets read so far in the vector.
    if (start + 4 * (i + 1) > data.size()) return false;
    offsets->push_back(U32(data.data() + start + 4 * i));
  }
  return true;
}

bool HelpFileReader::ContextTopic(int32_t hash, uint32_t* offset) const {
  Bytes entry;
  auto compare = [&](const uint8_t* e) {
    int32_t h = static_cast<int32_t>(U32(e));
    // Hashes are ordered as signed numbers, so 0xFFFFFFFF comes before 0. Comparing instead of
    // subtracting avoids overflow.
    return h < hash ? -1 : h > hash ? 1 : 0;
  };
  auto leaf = [](const uint8_t*) -> size_t { return 8; };
  auto key = [](const uint8_t*) -> size_t { return 4; };
  if (!Find("|CONTEXT", leaf, key, compare, &entry)) return false;
  *offset = U32(entry.data() + 4);
  return true;
}

bool HelpFileReader::TopicBlocks(std::vector<Bytes>* decoded,
                                 std::vector<size_t>* framedSizes) const {
  const Bytes& topic = File("|TOPIC");
  bool compressed = systemFlags_ == 4 || systemFlags_ == 8;
  size_t blockSize = systemFlags_ == 8 ? 2048 : 4096;
  decoded->clear();
  framedSizes->clear();
  for (size_t start = 0; start < topic.size(); start += blockSize) {
    size_t end = std::min(topic.size(), start + blockSize);
    const uint8_t* data = topic.data() + start + 12;
    size_t size = end - start - 12;
    // Trailing zeros fill a block after its data.
    size_t used = size;
    while (used > 0 && data[used - 1] == 0) --used;
    framedSizes->push_back(used);
    Bytes block = compressed ? DecodeLz77(data, size) : Bytes(data, data + size);
    // The padding is decoded too, and a zero flag byte yields up to eight zero literals, so the
    // output can run past the block's nominal size.
    if (compressed && block.size() > kDecodedBlock) block.resize(kDecodedBlock);
    decoded->push_back(block);
  }
  return true;
}

bool HelpFileReader::Topics(std::vector<ReadTopic>* topics, std::string* error) const {
  std::vector<Bytes> blocks;
  std::vector<size_t> framed;
  TopicBlocks(&blocks, &framed);
  const size_t decodedSize = (systemFlags_ == 4 || systemFlags_ == 8) ? kDecodedBlock : 4084;
  topics->clear();
  uint32_t position = 12;
  uint32_t characters = 0;
  uint32_t block = 0;
  int guard = 0;
  while (position != 0xFFFFFFFF && position != 0) {
    if (++guard > 100000) {
      *error = "the topic links do not end";
      return false;
    }
    // Positions carry a bias of 12. Uncompressed, position 4100 gives 4088, which is block 1,
    // offset 4.
    uint32_t b = (position - 12) / decodedSize;
    uint32_t offset = (position - 12) % decodedSize;
    if (b >= blocks.size() || offset + 21 > blocks[b].size()) {
      *error = "a topic link points outside |TOPIC";
      return false;
    }
    // Characters are counted per block, so the count restarts when the chain enters another one.
    if (b != block) {
      block = b;
      characters = 0;
    }
    const uint8_t* link = blocks[b].data() + offset;
    uint32_t blockSize = U32(link);
    uint32_t dataLen2 = U32(link + 4);
    uint32_t next = U32(link + 12);
    uint32_t dataLen1 = U32(link + 16);
    uint8_t type = link[20];
    // dataLen1 includes the 21 bytes of link header, so a smaller value would put data2 inside the
    // header.
    if (offset + blockSize > blocks[b].size() || dataLen1 < 21 ||
        dataLen1 + dataLen2 != blockSize) {
      *error = "a topic link has inconsistent sizes";
      return false;
    }
    const uint8_t* data1 = link + 21;
    const uint8_t* data2 = link + dataLen1;
    if (type == 2) {
      ReadTopic topic;
      topic.position = position;
      // Block 1 with 50 characters before this header gives 32768 + 50 = 32818.
      topic.topicOffset = b * 0x8000 + characters;
      topic.title = reinterpret_cast<const char*>(data2);
      topics->push_back(topic);
    } else if (type == 0x20 && !topics->empty()) {
      // TopicSize and TopicLength (compressed), the paragraph info, then the
      // string/command pairs.
      const uint8_t* p = data1;
      p += (*p & 1) ? 4 : 2;
      // The low bit selects the width and is shifted out: byte 0x0A gives 5, while 0B 01 gives
      // 0x010B / 2 = 133.
      uint32_t length = (*p & 1) ? U16(p) / 2 : *p / 2;
      p += (*p & 1) ? 2 : 1;
      p += 4;
      uint16_t bits = U16(p);
      p += 2;
      // Each of these six bits announces one number of one or two bytes, which must be skipped to
      // reach the commands.
      for (uint16_t bit = 0x0002; bit <= 0x0040; bit <<= 1) {
        if (bits & bit) p += (*p & 1) ? 2 : 1;
      }
      std::string text;
      const uint8_t* s = data2;
      const uint8_t* end1 = data1 + (dataLen1 - 21);
      // Strings and commands alternate, each string coming before its command; both ends are
      // checked because they lie in separate areas.
      while (p < end1 && s < data2 + dataLen2) {
        text += reinterpret_cast<const char*>(s);
        s += ZString(s);
        uint8_t command = *p++;
        if (command == 0xFF) break;
        if (command == 0x80) p += 2;
        if (command == 0xE3) {
          text += "<jump " + std::to_string(static_cast<int32_t>(U32(p))) + ">";
          p += 4;
        }
        if (command == 0x89) text += "</jump>";
        if (command == 0x82) text += "\n";
      }
      topics->back().paragraphs.push_back(text);
      characters += length;
    }
    position = next;
  }
  return true;
}

const ReadTopic* HelpFileReader::TopicAt(const std::vector<ReadTopic>& topics,
                                         uint32_t offset) const {
  for (const ReadTopic& topic : topics) {
    // The match is exact, and the pointer refers into the caller's vector, so it lasts only while
    // that vector is unchanged.
    if (topic.topicOffset == offset) return &topic;
  }
  return nullptr;
}

}  // namespace hlptest
