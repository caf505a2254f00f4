// The help compiler: parses small sources, builds help files and reads them
// back with an independent reader (hlp_reader), checking what the viewer
// relies on: the directory, the keyword and context B+ trees, the topic
// blocks and the text. The real help source is checked for the topics and
// keywords that Kestrova asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "help_source.h"
#include "hlp_reader.h"
#include "hlp_writer.h"

namespace {

using hlptest::Bytes;
using hlptest::HelpFileReader;
using hlptest::ReadTopic;

// The && runs the stages in order and stops at the first that fails, so error holds the message of
// that stage and nothing is built from a source that did not parse.
bool Compile(const std::string& text, Bytes* file, std::string* error) {
  helpc::HelpSource source;
  return helpc::ParseHelpSource(text, &source, error) && helpc::BuildHelpFile(source, file, error);
}

// The reader and its topic list travel together because TopicAt resolves an offset by searching
// the list that Topics filled from the same file.
struct Opened {
  HelpFileReader reader;
  std::vector<ReadTopic> topics;
};

// The ASSERT macros return from the function they stand in, which is why this returns void and
// hands its result out through opened. A failed step ends this helper only, not the test that
// called it.
void CompileAndOpen(const std::string& text, Opened* opened) {
  Bytes file;
  std::string error;
  ASSERT_TRUE(Compile(text, &file, &error)) << error;
  ASSERT_TRUE(opened->reader.Open(file, &error)) << error;
  ASSERT_TRUE(opened->reader.Topics(&opened->topics, &error)) << error;
}

// Follows a keyword to its topic and insists on exactly one. Every failure comes back as text in
// parentheses, so the caller's EXPECT_EQ prints the reason: a keyword listed under two topics
// gives "(2 topics)", which matches no expected title.
std::string TitleForKeyword(const Opened& o, const std::string& keyword) {
  std::vector<uint32_t> offsets;
  if (!o.reader.KeywordTopics(keyword, &offsets)) return "(keyword not found)";
  if (offsets.size() != 1) return "(" + std::to_string(offsets.size()) + " topics)";
  const ReadTopic* topic = o.reader.TopicAt(o.topics, offsets[0]);
  return topic ? topic->title : "(no topic at that offset)";
}

// Paragraphs are joined without a separator because the text the reader returns already ends each
// one with its own newline.
std::string AllText(const ReadTopic& topic) {
  std::string text;
  for (const std::string& p : topic.paragraphs) text += p;
  return text;
}

// The details matter to the tests below: the main topic has no @keywords, "mole task" is the one
// lower-case keyword, and the topics stand in the order main, second, third, which tests rely on
// when they index the list.
const char kSmallSource[] =
    "@help-title Small Help\n"
    "@topic main Main Page\n"
    "@contents\n"
    "= Main\n"
    "Go to [the second page](second) or [the third](third).\n"
    "@topic second Second Page\n"
    "@keywords SEARCH; mole task\n"
    "= Second\n"
    "- an item\n"
    "@topic third Third Page\n"
    "@keywords ADD; DELETE\n"
    "Plain text.\n";

TEST(HelpFile, DirectoryNamesEveryInternalFile) {
  Opened o;
  CompileAndOpen(kSmallSource, &o);
  std::vector<std::string> names;
  for (const auto& [name, content] : o.reader.files()) names.push_back(name);
  // The whole list is compared, so an internal file that is added, lost or renamed fails here, not
  // just a missing one.
  EXPECT_EQ(names, (std::vector<std::string>{"|CONTEXT", "|FONT", "|KWBTREE", "|KWDATA", "|KWMAP",
                                             "|SYSTEM", "|TOPIC", "|TTLBTREE"}));
  EXPECT_EQ(o.reader.title(), "Small Help");
}

TEST(HelpFile, KeywordsOpenTheirTopics) {
  Opened o;
  CompileAndOpen(kSmallSource, &o);
  struct Case {
    const char* keyword;
    const char* title;
  } cases[] = {
      {"SEARCH", "Second Page"}, {"mole task", "Second Page"}, {"ADD", "Third Page"},
      {"DELETE", "Third Page"},  {"MOLE TASK", "Second Page"},  // keywords ignore case
  };
  for (const Case& c : cases) EXPECT_EQ(TitleForKeyword(o, c.keyword), c.title) << c.keyword;
  std::vector<uint32_t> none;
  // "Main" occurs in a title and a heading but in no @keywords line, so finding it would mean that
  // other text leaks into the keyword tree.
  EXPECT_FALSE(o.reader.KeywordTopics("Main", &none));
}

TEST(HelpFile, KeywordTreeIsInCaseInsensitiveOrder) {
  Opened o;
  CompileAndOpen(kSmallSource, &o);
  std::vector<std::string> order;
  // LeafEntries needs the length of each variable-sized entry to step to the next: the keyword,
  // its terminating zero and six more bytes. "ADD" takes 3 + 7 = 10 bytes.
  auto size = [](const uint8_t* p) -> size_t {
    return std::strlen(reinterpret_cast<const char*>(p)) + 7;
  };
  // Building the string from a char pointer stops at the terminating zero, which drops the six
  // bytes behind the keyword.
  for (const Bytes& e : o.reader.LeafEntries("|KWBTREE", size))
    order.push_back(reinterpret_cast<const char*>(e.data()));
  // Plain byte order would put "mole task" last, since lower-case letters sort after capitals in
  // ASCII. Its place before "SEARCH" is what proves that case is ignored.
  EXPECT_EQ(order, (std::vector<std::string>{"ADD", "DELETE", "mole task", "SEARCH"}));
  EXPECT_EQ(o.reader.File("|KWMAP").size(), 6u);  // one leaf page
}

TEST(HelpFile, ContentsRecordAndJumpsNameRealTopics) {
  Opened o;
  CompileAndOpen(kSmallSource, &o);
  ASSERT_EQ(o.topics.size(), 3u);
  const ReadTopic* contents = o.reader.TopicAt(o.topics, o.reader.contentsOffset());
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->title, "Main Page");
  std::string text = AllText(*contents);
  EXPECT_NE(text.find("Go to "), std::string::npos) << text;
  // A jump carries the hash of the context id, not an offset. It therefore works only if |CONTEXT
  // maps the same hash to a topic, which the loop below checks for each id.
  const std::string second =
      "<jump " + std::to_string(helpc::ContextHash("second")) + ">the second page</jump>";
  EXPECT_NE(text.find(second), std::string::npos) << text;
  for (const char* id : {"main", "second", "third"}) {
    uint32_t offset = 0;
    ASSERT_TRUE(o.reader.ContextTopic(helpc::ContextHash(id), &offset)) << id;
    ASSERT_NE(o.reader.TopicAt(o.topics, offset), nullptr) << id;
  }
}

TEST(HelpFile, ListItemsCarryABulletAndTheirText) {
  Opened o;
  CompileAndOpen(kSmallSource, &o);
  ASSERT_EQ(o.topics[1].paragraphs.size(), 2u);
  EXPECT_EQ(o.topics[1].paragraphs[0], "Second\n");
  // The byte 0x95 is the bullet in Windows code page 1252. The space after it also ends the hex
  // escape; without it the "a" of "an" would be read as another hex digit.
  EXPECT_EQ(o.topics[1].paragraphs[1], "\x95 an item\n");
}

// The hash that jumps and |CONTEXT use, against values of the format's
// character table: digits 1-9 count as themselves, '0' as 10, '.' 12, '_' 13,
// letters of either case from 17 ('A') on.
TEST(HelpFile, ContextHashFollowsTheCharacterTable) {
  // Each character multiplies the hash so far by 43 and adds its table value, so "AB" is 17 * 43 +
  // 18 = 749. The empty id is a special case that gives 1.
  struct Case {
    const char* id;
    int32_t hash;
  } cases[] = {
      {"", 1},   {"A", 17}, {"a", 17},
      {"Z", 42}, {"0", 10}, {"9", 9},
      {"_", 13}, {".", 12}, {"AB", 17 * 43 + 18},
  };
  for (const Case& c : cases) EXPECT_EQ(helpc::ContextHash(c.id), c.hash) << c.id;
  // Long ids wrap around 32 bits rather than saturate.
  uint32_t h = 0;
  // Unsigned arithmetic keeps the wrap well defined. Six letters J give 3913224744, which still
  // fits in 32 bits; the seventh wraps.
  for (int i = 0; i < 12; ++i) h = h * 43 + 26;  // 'J'
  EXPECT_EQ(helpc::ContextHash("JJJJJJJJJJJJ"), static_cast<int32_t>(h));
}

// A help file bigger than one topic block: every record stays inside one
// block, every block's framed data fits, and topic offsets carry the block
// number in their high bits.
TEST(HelpFile, LargeHelpSpansBlocksAndStaysAddressable) {
  std::ostringstream text;
  text << "@help-title Big\n";
  const int kTopics = 40;
  for (int t = 0; t < kTopics; ++t) {
    text << "@topic t" << t << " Topic number " << t << "\n@keywords key" << t << "\n";
    // The padding grows from 200 to 385 characters so that records of different sizes meet the
    // block ends. It comes to 1755 characters a topic, about 70000 over all 40.
    for (int p = 0; p < 6; ++p) {
      text << "Paragraph " << p << " of topic " << t << ": " << std::string(200 + 37 * p, 'x')
           << " [back](t0)\n";
    }
  }
  Opened o;
  CompileAndOpen(text.str(), &o);
  ASSERT_EQ(o.topics.size(), static_cast<size_t>(kTopics));
  std::vector<Bytes> blocks;
  std::vector<size_t> framed;
  ASSERT_TRUE(o.reader.TopicBlocks(&blocks, &framed));
  EXPECT_GT(blocks.size(), 5u);
  for (size_t b = 0; b < framed.size(); ++b) EXPECT_LE(framed[b], 4096u - 12u) << "block " << b;
  for (int t = 0; t < kTopics; ++t) {
    EXPECT_EQ(TitleForKeyword(o, "key" + std::to_string(t)), "Topic number " + std::to_string(t));
    // The two numberings must agree on the block: topicOffset counts blocks in steps of 0x8000,
    // position in steps of 0x4000 after the first 12 bytes. A position of 0x4000 + 12 is block 1,
    // so its topicOffset must lie from 0x8000 to 0xFFFF.
    EXPECT_EQ(o.topics[t].topicOffset >> 15, (o.topics[t].position - 12) / 0x4000) << t;
  }
  // The last topic must start in one of the last two blocks, which shows that the block number
  // keeps rising to the end of the file.
  EXPECT_GE(o.topics.back().topicOffset >> 15, blocks.size() - 2);
  for (const ReadTopic& topic : o.topics) EXPECT_EQ(topic.paragraphs.size(), 6u) << topic.title;
}

// Enough keywords for several leaf pages and an index page: every keyword is
// still found by descending from the root, and |KWMAP names each leaf.
TEST(HelpFile, ManyKeywordsBuildAnIndexedTree) {
  std::ostringstream text;
  text << "@help-title Keywords\n@topic only The only topic\n@keywords ";
  const int kKeywords = 600;
  // Starting at 100000 gives every number six digits, so text order equals numeric order. The
  // separator after the last keyword leaves an empty item, which the entry count below shows is
  // not stored.
  for (int k = 0; k < kKeywords; ++k) text << "keyword number " << 100000 + k << "; ";
  text << "\nText.\n";
  Opened o;
  CompileAndOpen(text.str(), &o);
  hlptest::BtreeInfo info = o.reader.Btree("|KWBTREE");
  EXPECT_EQ(info.levels, 2);
  EXPECT_EQ(info.entries, static_cast<uint32_t>(kKeywords));
  EXPECT_EQ(info.structure, "F24");
  for (int k = 0; k < kKeywords; k += 7) {
    EXPECT_EQ(TitleForKeyword(o, "keyword number " + std::to_string(100000 + k)), "The only topic")
        << k;
  }
  const Bytes& map = o.reader.File("|KWMAP");
  ASSERT_EQ(map.size() % 6, 0u);
  // With two levels, one page is the root and all the others are leaves, hence the minus one.
  EXPECT_EQ(map.size() / 6, info.totalPages - 1u);
  uint32_t previous = 0;
  // Each record is a 4-byte number that must rise from leaf to leaf, then a 2-byte page number
  // that must equal the record's index: the record at byte 12 names page 2.
  for (size_t i = 0; i < map.size(); i += 6) {
    uint32_t first = hlptest::U32(map.data() + i);
    EXPECT_EQ(hlptest::U16(map.data() + i + 4), i / 6);
    if (i > 0) {
      EXPECT_GT(first, previous);
    }
    previous = first;
  }
}

// Output that depended on anything but the source, such as uninitialised padding, could show up
// here as a difference.
TEST(HelpFile, SameSourceGivesTheSameBytes) {
  Bytes a;
  Bytes b;
  std::string error;
  ASSERT_TRUE(Compile(kSmallSource, &a, &error)) << error;
  ASSERT_TRUE(Compile(kSmallSource, &b, &error)) << error;
  EXPECT_EQ(a, b);
}

// Only the parser runs, so even a jump to a missing topic must be caught before building. Lines
// count from 1, and ids that differ only in case, such as a and A, are duplicates because they
// hash alike.
TEST(HelpSource, RejectsMistakesWithTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"text before any topic", "@help-title T\nHello\n", "line 2: text before the first @topic"},
      {"unknown directive", "@help-title T\n@topic a A\n@colour red\n",
       "line 3: unknown directive @colour"},
      {"jump to a missing topic", "@help-title T\n@topic a A\nSee [b](b).\n",
       "jump to an unknown topic b"},
      {"unclosed jump", "@help-title T\n@topic a A\nSee [b.\n",
       "line 3: a '[' without its '](topic)'"},
      {"duplicate context id", "@help-title T\n@topic a A\n@topic A B\n",
       "line 3: topic A: the context id is used twice"},
      {"bad context id", "@help-title T\n@topic a-b A\n", "a context id holds only letters"},
      {"second contents", "@help-title T\n@topic a A\n@contents\n@topic b B\n@contents\n",
       "line 5: a second @contents"},
      {"topic without title", "@help-title T\n@topic a\n",
       "line 2: @topic needs a context id and a title"},
      {"no title", "@topic a A\nText\n", "no @help-title"},
      {"no topics", "@help-title T\n", "no @topic"},
      {"non-ASCII text", "@help-title T\n@topic a A\ncaf\xc3\xa9\n", "plain printable ASCII"},
  };
  for (const Case& c : cases) {
    helpc::HelpSource source;
    std::string error;
    EXPECT_FALSE(helpc::ParseHelpSource(c.text, &source, &error)) << c.name;
    // The message need only occur somewhere in the error, which lets some cases leave out the line
    // number.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// The help file that ships: the topics that Kestrova's help calls open and
// what the Resequence topic must tell a user after a failure.
class ShippedHelp : public ::testing::Test {
 protected:
  // The path is a macro that the build must define. googletest skips the test body after a fatal
  // failure in SetUp, so the tests below run only on a help file that compiled and opened.
  void SetUp() override {
    std::ifstream in(KESTROVA_HELP_SOURCE, std::ios::binary);
    ASSERT_TRUE(in) << KESTROVA_HELP_SOURCE;
    std::ostringstream text;
    text << in.rdbuf();
    CompileAndOpen(text.str(), &help_);
  }
  // Matches the exact title and returns null if there is none. The pointer refers into
  // help_.topics and is valid only while that list is unchanged.
  const ReadTopic* Topic(const std::string& title) const {
    for (const ReadTopic& t : help_.topics) {
      if (t.title == title) return &t;
    }
    return nullptr;
  }
  Opened help_;
};

TEST_F(ShippedHelp, EveryKeywordThatKestrovaPassesOpensItsTopic) {
  struct Case {
    const char* keyword;
    const char* title;
  } cases[] = {
      {"SEARCH", "Searching the history"},
      {"ADD", "Adding files"},
      {"DELETE", "Deleting entries"},
      {"mole task", "The Mole background task"},
  };
  // Titles are compared in full, so renaming a topic in the help source needs the same change in
  // this table.
  for (const Case& c : cases) EXPECT_EQ(TitleForKeyword(help_, c.keyword), c.title) << c.keyword;
}

TEST_F(ShippedHelp, ContentsTopicLinksEveryOtherTopic) {
  const ReadTopic* contents = help_.reader.TopicAt(help_.topics, help_.reader.contentsOffset());
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->title, "Kestrova Help Contents");
  std::string text = AllText(*contents);
  for (const char* id : {"search", "add", "delete", "mole", "resequence", "files"}) {
    // Links are found by id, so their wording may change freely. The closing ">" keeps a hash from
    // matching the start of a longer number. A new topic is covered once its id joins the list.
    EXPECT_NE(text.find("<jump " + std::to_string(helpc::ContextHash(id)) + ">"), std::string::npos)
        << id;
  }
}

TEST_F(ShippedHelp, ResequenceTopicExplainsTheRecovery) {
  const ReadTopic* topic = Topic("Resequencing the database");
  ASSERT_NE(topic, nullptr);
  std::string text = AllText(*topic);
  for (const char* needed :
       {"compfile.tmp holds the records", "misfile.tmp the statistics records", "compfile.rsq",
        "Never copy compfile.tmp or misfile.tmp over them", "while Kestrova is not running",
        "Init Failed - review the help Resequence topic"}) {
    // Phrases must match to the letter, case included, so rewording the topic means updating them
    // here.
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  }
  // The scratch files are reused and may be older than the history: copying
  // them over it by hand can lose entries, so the topic must never advise it.
  for (const char* unsafe :
       {"copy compfile.tmp over compfile.dat", "misfile.tmp over compfile.mis"}) {
    // The required warning passes this check because it says "over them" and so contains neither
    // phrase.
    EXPECT_EQ(text.find(unsafe), std::string::npos) << unsafe;
  }
}

}  // namespace
