// Builds |TOPIC in two passes: records are made first, laid into blocks,
// and then written with the positions and topic offsets that the layout gave.
#include "topic_file.h"

#include "hlp_writer.h"

namespace helpc {
namespace {

constexpr uint32_t kTopicLinkSize = 21;
constexpr uint32_t kTopicHeaderSize = 28;
constexpr uint8_t kTopicHeaderRecord = 0x02;
constexpr uint8_t kTextRecord = 0x20;
constexpr uint32_t kNone = 0xFFFFFFFF;

// Paragraph formatting commands.
constexpr uint8_t kSetFont = 0x80;
constexpr uint8_t kEndOfParagraph = 0x82;
constexpr uint8_t kEndOfHotspot = 0x89;
constexpr uint8_t kTopicJump = 0xE3;
constexpr uint8_t kEndOfCommands = 0xFF;

// Paragraph info bits that say which spacing values follow.
constexpr uint16_t kSpacingAboveFollows = 0x0002;
constexpr uint16_t kSpacingBelowFollows = 0x0004;
constexpr uint16_t kLeftIndentFollows = 0x0010;

// The "compressed" integers of text records: the low bit says whether the
// short (even) or the long (odd) form is used.
void CompressedSignedShort(ByteWriter* w, int32_t v) {
  if (v >= -64 && v < 64) {
    w->U8(static_cast<uint32_t>((v + 64) * 2));
  } else {
    w->U16(static_cast<uint32_t>((v + 16384) * 2 + 1));
  }
}

void CompressedUnsignedShort(ByteWriter* w, uint32_t v) {
  if (v < 128) {
    w->U8(v * 2);
  } else {
    w->U16(v * 2 + 1);
  }
}

// Only the two-byte form is used; record sizes stay far below its limit.
void CompressedSignedLong(ByteWriter* w, int32_t v) {
  w->U16(static_cast<uint32_t>((v + 16384) * 2));
}

struct Record {
  uint8_t type = 0;
  ByteWriter data1;  // after the 21-byte link header
  ByteWriter data2;  // the strings
  // Layout results.
  uint32_t block = 0;
  uint32_t position = 0;    // TOPICPOS of the link
  uint32_t characters = 0;  // characters before it in its block
  uint32_t size() const { return kTopicLinkSize + data1.size() + data2.size(); }
};

void ParagraphInfo(ParagraphStyle style, ByteWriter* w) {
  w->U8(0);     // unknown, zero in compiled files
  w->U8(0x80);  // unknown biased byte: 0x80 is its zero
  w->U16(0);    // id
  switch (style) {
    case ParagraphStyle::kHeading:
      w->U16(kSpacingAboveFollows | kSpacingBelowFollows);
      CompressedSignedShort(w, 6);
      CompressedSignedShort(w, 6);
      break;
    case ParagraphStyle::kListItem:
      w->U16(kSpacingAboveFollows | kLeftIndentFollows);
      CompressedSignedShort(w, 3);
      CompressedSignedShort(w, 24);
      break;
    case ParagraphStyle::kBody:
      w->U16(kSpacingAboveFollows);
      CompressedSignedShort(w, 6);
      break;
  }
}

// One text record per paragraph; a jump names its target by the hash of its
// context id, which the viewer looks up in |CONTEXT. The viewer reads it as pairs: a string
// from data2, then one formatting command from data1, so every string written
// here is followed by exactly one command.
Record TextRecord(const HelpSource& source, const Paragraph& paragraph) {
  ByteWriter strings;
  ByteWriter commands;
  strings.Text("");
  commands.U8(kSetFont);
  commands.U16(paragraph.style == ParagraphStyle::kHeading ? kHeadingFont : kBodyFont);
  std::string pending = paragraph.style == ParagraphStyle::kListItem ? "\x95 " : "";
  for (const TextRun& run : paragraph.runs) {
    if (run.jumpTarget.empty()) {
      pending += run.text;
      continue;
    }
    strings.Text(pending);
    pending.clear();
    commands.U8(kTopicJump);
    commands.I32(ContextHash(source.topics[FindTopic(source, run.jumpTarget)].contextId));
    strings.Text(run.text);
    commands.U8(kEndOfHotspot);
  }
  strings.Text(pending);
  commands.U8(kEndOfParagraph);
  strings.Text("");
  commands.U8(kEndOfCommands);

  Record record;
  record.type = kTextRecord;
  CompressedSignedLong(&record.data1, static_cast<int32_t>(strings.size()));
  CompressedUnsignedShort(&record.data1, static_cast<uint32_t>(strings.size()));
  ParagraphInfo(paragraph.style, &record.data1);
  record.data1.Append(commands.bytes());
  record.data2.Append(strings.bytes());
  return record;
}

Record HeaderRecord(const std::string& title) {
  Record record;
  record.type = kTopicHeaderRecord;
  record.data1.PadTo(kTopicHeaderSize);  // filled in after the layout
  record.data2.Text(title);
  return record;
}

// Places records in blocks; a record never straddles two blocks, so a block
// that cannot take the next record ends early (its rest is zeros).
bool LayOut(std::vector<Record>* records, std::string* error) {
  uint32_t block = 0;
  uint32_t used = 0;
  uint32_t characters = 0;
  for (Record& r : *records) {
    if (r.size() > kTopicBlockPayload) {
      *error =
          "a paragraph of " + std::to_string(r.size()) + " bytes is too long for a topic block";
      return false;
    }
    if (used + r.size() > kTopicBlockPayload) {
      ++block;
      used = 0;
      characters = 0;
    }
    r.block = block;
    r.position = kTopicBlockHeaderSize + block * kDecodedBlockSize + used;
    r.characters = characters;
    used += r.size();
    if (r.type == kTextRecord) characters += r.data2.size();
  }
  return true;
}

uint32_t TopicOffsetOf(const Record& r) { return r.block * 0x8000 + r.characters; }

}  // namespace

Bytes FrameAsLiterals(const Bytes& data) {
  Bytes framed;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 8 == 0) framed.push_back(0);
    framed.push_back(data[i]);
  }
  return framed;
}

bool BuildTopicFile(const HelpSource& source, TopicFile* out, std::string* error) {
  std::vector<Record> records;
  std::vector<size_t> headerIndex;
  for (size_t t = 0; t < source.topics.size(); ++t) {
    headerIndex.push_back(records.size());
    records.push_back(HeaderRecord(source.topics[t].title));
    for (const Paragraph& paragraph : source.topics[t].paragraphs) {
      records.push_back(TextRecord(source, paragraph));
    }
  }
  if (!LayOut(&records, error)) return false;

  out->topicOffsets.clear();
  for (size_t index : headerIndex) out->topicOffsets.push_back(TopicOffsetOf(records[index]));

  for (size_t t = 0; t < headerIndex.size(); ++t) {
    size_t first = headerIndex[t];
    size_t end = t + 1 < headerIndex.size() ? headerIndex[t + 1] : records.size();
    uint32_t topicBytes = 0;
    for (size_t i = first; i < end; ++i) topicBytes += records[i].size();
    ByteWriter& h = records[first].data1;
    h.PatchU32(0, topicBytes);
    h.PatchU32(4, kNone);  // no browse sequence
    h.PatchU32(8, kNone);
    h.PatchU32(12, static_cast<uint32_t>(t));
    h.PatchU32(16, kNone);  // no non-scrolling region
    h.PatchU32(20, out->topicOffsets[t]);
    h.PatchU32(24, t + 1 < headerIndex.size() ? records[end].position : kNone);
  }

  ByteWriter file;
  uint32_t lastBlock = records.back().block;
  size_t next = 0;
  for (uint32_t block = 0; block <= lastBlock; ++block) {
    size_t blockStart = file.size();
    size_t first = next;
    uint32_t lastHeaderBefore = kNone;
    for (size_t i = 0; i < first; ++i) {
      if (records[i].type == kTopicHeaderRecord) lastHeaderBefore = records[i].position;
    }
    file.U32(first == 0 ? kNone : records[first - 1].position);
    file.U32(records[first].position);
    file.U32(lastHeaderBefore);
    ByteWriter decoded;
    while (next < records.size() && records[next].block == block) {
      const Record& r = records[next];
      decoded.U32(r.size());
      decoded.U32(r.data2.size());
      decoded.U32(next == 0 ? kNone : records[next - 1].position);
      decoded.U32(next + 1 < records.size() ? records[next + 1].position : kNone);
      decoded.U32(kTopicLinkSize + r.data1.size());
      decoded.U8(r.type);
      decoded.Append(r.data1.bytes());
      decoded.Append(r.data2.bytes());
      ++next;
    }
    file.Append(FrameAsLiterals(decoded.bytes()));
    file.PadTo(blockStart + kTopicBlockSize);
  }
  out->bytes = file.Take();
  return true;
}

}  // namespace helpc
