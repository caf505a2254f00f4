// Reads a WinHelp file back for the tests, written from the format
// description independently of the writer: the directory, internal files,
// B+ tree lookups and the topics of |TOPIC with their text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hlptest {

using Bytes = std::vector<uint8_t>;

struct BtreeInfo {
  uint16_t pageSize = 0;
  uint16_t rootPage = 0;
  uint16_t totalPages = 0;
  uint16_t levels = 0;
  uint32_t entries = 0;
  std::string structure;
};

struct ReadTopic {
  uint32_t position = 0;     // TOPICPOS of its header
  uint32_t topicOffset = 0;  // as the format defines it from the layout
  std::string title;
  std::vector<std::string> paragraphs;  // jumps as <jump HASH>words</jump>
};

class HelpFileReader {
 public:
  // False with *error set when the file is not a well-formed help file.
  bool Open(const Bytes& file, std::string* error);

  const std::map<std::string, Bytes>& files() const { return files_; }
  bool Has(const std::string& name) const { return files_.count(name) != 0; }
  const Bytes& File(const std::string& name) const { return files_.at(name); }

  BtreeInfo Btree(const std::string& name) const;
  // Every leaf entry in tree order, split by the caller's entry-size rule.
  std::vector<Bytes> LeafEntries(const std::string& name,
                                 const std::function<size_t(const uint8_t*)>& entrySize) const;
  // Descends through the index pages to the leaf entry with this key, by
  // the caller's comparison of an entry's key with it (negative: before).
  bool Find(const std::string& name, const std::function<size_t(const uint8_t*)>& entrySize,
            const std::function<size_t(const uint8_t*)>& indexKeySize,
            const std::function<int(const uint8_t*)>& compare, Bytes* entry) const;

  // The topic offsets that keyword `keyword` names, looked up in |KWBTREE
  // without regard to case and read from |KWDATA.
  bool KeywordTopics(const std::string& keyword, std::vector<uint32_t>* offsets) const;
  bool ContextTopic(int32_t hash, uint32_t* offset) const;

  // The topics of |TOPIC in file order, decoded from its blocks.
  bool Topics(std::vector<ReadTopic>* topics, std::string* error) const;
  const ReadTopic* TopicAt(const std::vector<ReadTopic>& topics, uint32_t offset) const;

  uint16_t systemFlags() const { return systemFlags_; }
  std::string title() const { return title_; }
  uint32_t contentsOffset() const { return contentsOffset_; }
  // Decoded bytes of each |TOPIC block, and its framed size in the file.
  bool TopicBlocks(std::vector<Bytes>* decoded, std::vector<size_t>* framedSizes) const;

 private:
  const uint8_t* Page(const std::string& name, uint16_t page) const;
  std::map<std::string, Bytes> files_;
  uint16_t systemFlags_ = 0;
  std::string title_;
  uint32_t contentsOffset_ = 0xFFFFFFFF;
};

uint16_t U16(const uint8_t* p);
uint32_t U32(const uint8_t* p);

}  // namespace hlptest
