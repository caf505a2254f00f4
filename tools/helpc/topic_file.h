// Lays the topics out as the |TOPIC internal file: 4 KB blocks of topic
// links, a topic header record per topic and a text record per paragraph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "help_source.h"

namespace helpc {

// Block geometry. The blocks are LZ77-framed (|SYSTEM flag 4), so every
// block is addressed as 16 KB of decoded data, the one block layout that all
// readers agree on; the framing holds literals only, so a block carries at
// most kTopicBlockPayload decoded bytes.
constexpr uint32_t kTopicBlockSize = 4096;
constexpr uint32_t kTopicBlockHeaderSize = 12;
constexpr uint32_t kDecodedBlockSize = 0x4000;
constexpr uint32_t kTopicBlockPayload = 3630;  // n + ceil(n / 8) <= 4096 - 12

// Font numbers of the |FONT descriptors that the text records select.
enum FontNumber : uint16_t { kBodyFont = 0, kHeadingFont = 1 };

// Frames bytes as LZ77 data made of literals only: a flag byte of zero bits
// before every eight bytes.
Bytes FrameAsLiterals(const Bytes& data);

struct TopicFile {
  Bytes bytes;
  // The topic offset (block number * 0x8000 + characters before it in the
  // block) at which each topic starts, which |CONTEXT, |KWDATA, |TTLBTREE
  // and the contents record refer to.
  std::vector<uint32_t> topicOffsets;
};

bool BuildTopicFile(const HelpSource& source, TopicFile* out, std::string* error);

}  // namespace helpc
