// The help as one HTML page: anchors named after keywords and unique in the
// page, text escaped, jumps as links inside the page; and the page that
// ships holds every topic, keyword and paragraph of the help source, as the
// compiler's own reader sees the source.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "help_source.h"
#include "html_writer.h"

namespace {

using helpc::HelpSource;
using helpc::TopicAnchors;

// Tests the HTML form of the help in two ways. The HtmlPage tests parse small sources written
// inline, or fill one in by hand, and compare anchors and markup with literal strings. The
// ShippedPage tests load the real source and the built page from disk, compute the anchors from
// the source, and look up each topic and keyword in the matching section and in the navigation.
// They rely on PageAnchors returning its entries in the order of the source's topics and keywords,
// since both are walked with the same index.
bool ReadFile(const char* path, std::string* text) {
  // Binary mode keeps line endings as they are in the file, so the text is compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

void Parse(const std::string& text, HelpSource* source) {
  std::string error;
  // ASSERT_TRUE returns from this function only, and needs it to be void; that is why the source
  // comes back through a pointer and why callers run on after a failure.
  ASSERT_TRUE(helpc::ParseHelpSource(text, source, &error)) << error;
}

std::string Page(const std::string& text) {
  HelpSource source;
  Parse(text, &source);
  std::string page, error;
  EXPECT_TRUE(helpc::BuildHtmlPage(source, &page, &error)) << error;
  return page;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Stepping by one counts overlapping matches too: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What a reader sees of a piece of the page: tags dropped, entities decoded.
std::string VisibleText(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    // The flag is cleared after the copy test, so the closing bracket is dropped with its tag.
    if (c == '>') inTag = false;
  }
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  // &amp; has to be decoded last: "&amp;lt;" must become "&lt;", not "<". Searching on from at + 1
  // keeps a character just inserted from being decoded again.
  for (const auto& [entity, character] : entities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::char_traits<char>::length(entity), character);
    }
  }
  return text;
}

std::string ParagraphText(const helpc::Paragraph& paragraph) {
  std::string text;
  for (const helpc::TextRun& run : paragraph.runs) text += run.text;
  return text;
}

TEST(HtmlPage, KeywordsBecomeFragmentNames) {
  // Letters become lower case, a run of other characters becomes one hyphen, and none stays at the
  // ends. A keyword with nothing left falls back to "keyword".
  const std::pair<const char*, const char*> cases[] = {
      {"SEARCH", "search"},
      {"mole task", "mole-task"},
      {"  Home -- Directory! ", "home-directory"},
      {"C++ files", "c-files"},
      {"+++", "keyword"},
      {"Version 2.1", "version-2-1"},
  };
  for (const auto& [keyword, name] : cases)
    EXPECT_EQ(helpc::KeywordAnchorName(keyword), name) << keyword;
}

TEST(HtmlPage, AnchorsAreUniqueAndContextIdsComeFirst) {
  HelpSource source;
  Parse(
      "@help-title T\n"
      "@topic Main First\n@keywords MAIN; second; same\nText.\n"
      "@topic second Second\n@keywords same; Same\nText.\n",
      &source);
  std::vector<TopicAnchors> anchors = helpc::PageAnchors(source);
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[0].section, "main");
  EXPECT_EQ(anchors[1].section, "second");
  // MAIN shares its own topic's name; "second" belongs to the other topic.
  EXPECT_EQ(anchors[0].keywords, (std::vector<std::string>{"main", "second-2", "same"}));
  // "same" was taken in the first topic and numbering runs across the page; "Same" lowers to the
  // same name and gets the next number.
  EXPECT_EQ(anchors[1].keywords, (std::vector<std::string>{"same-2", "same-3"}));
}

TEST(HtmlPage, TextIsEscapedListsAreGroupedAndJumpsStayInThePage) {
  std::string page = Page(
      "@help-title Tags <b> & \"quotes\"\n"
      "@topic main Main\n@contents\n= Main\n"
      "Less < more & <script>alert(1)</script> \"quoted\".\n"
      "- one [jump](SECOND)\n- two\nAfter the list.\n"
      "@topic second Second\n@keywords mole task\nText.\n");
  EXPECT_NE(page.find("<title>Tags &lt;b&gt; &amp; &quot;quotes&quot;</title>"), std::string::npos);
  EXPECT_NE(
      page.find(
          "<p>Less &lt; more &amp; &lt;script&gt;alert(1)&lt;/script&gt; &quot;quoted&quot;.</p>"),
      std::string::npos);
  EXPECT_EQ(Count(page, "<script"), 0u);
  // Adjacent items share one list, which closes before the next paragraph. The jump to SECOND
  // finds the topic "second" despite the case.
  EXPECT_NE(
      page.find("<ul>\n<li>one <a href=\"#second\">jump</a></li>\n<li>two</li>\n</ul>\n<p>After "
                "the list.</p>"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("<span id=\"mole-task\">mole task</span>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"#mole-task\">mole task</a>"), std::string::npos)
      << "the index links the keyword";
  // Only links inside the page, and nothing loaded from elsewhere.
  EXPECT_EQ(Count(page, "href=\""), Count(page, "href=\"#"));
  EXPECT_EQ(Count(page, "src="), 0u);
}

TEST(HtmlPage, RefusesASourceThatFailsValidation) {
  // Filled in directly, so the bad jump reaches BuildHtmlPage without going through
  // ParseHelpSource.
  HelpSource source;
  source.title = "T";
  source.topics.push_back(
      {"main", "Main", {}, {{helpc::ParagraphStyle::kBody, {{"jump", "nowhere"}}}}, 1});
  std::string page, error;
  EXPECT_FALSE(helpc::BuildHtmlPage(source, &page, &error));
  // The message must name the missing target, so a refusal for some other reason does not pass.
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

// The page that the build made from help/onehelp.txt, checked against the
// source as the compiler reads it.
class ShippedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    ASSERT_TRUE(ReadFile(KESTROVA_HELP_SOURCE, &text)) << KESTROVA_HELP_SOURCE;
    // If parsing fails, SetUp still runs on, but GoogleTest skips the test body after a fatal
    // failure.
    Parse(text, &source_);
    ASSERT_TRUE(ReadFile(KESTROVA_HELP_PAGE, &page_)) << KESTROVA_HELP_PAGE;
    anchors_ = helpc::PageAnchors(source_);
  }
  // The section of a topic, from its opening tag to its end.
  std::string Section(const std::string& name) const {
    // The closing quote in the pattern keeps "main" from matching "main-2". A missing tag gives an
    // empty string, which the callers' checks then report.
    size_t begin = page_.find("<section id=\"" + name + "\">");
    if (begin == std::string::npos) return "";
    size_t end = page_.find("</section>", begin);
    return end == std::string::npos ? "" : page_.substr(begin, end - begin);
  }
  std::string Navigation() const {
    size_t begin = page_.find("<nav>");
    size_t end = page_.find("</nav>");
    return begin == std::string::npos || end == std::string::npos
               ? ""
               : page_.substr(begin, end - begin);
  }
  HelpSource source_;
  std::string page_;
  std::vector<TopicAnchors> anchors_;
};

TEST_F(ShippedPage, HoldsEveryTopicWithAllItsText) {
  // Without a lower bound, a source that parsed to no topics would pass the loop untested.
  ASSERT_GE(source_.topics.size(), 6u);
  for (size_t t = 0; t < source_.topics.size(); ++t) {
    const helpc::Topic& topic = source_.topics[t];
    const std::string section = Section(anchors_[t].section);
    ASSERT_FALSE(section.empty()) << "no section for topic " << topic.contextId;
    // A jump puts tags in the middle of a paragraph, so the text is searched with tags removed.
    const std::string visible = VisibleText(section);
    EXPECT_NE(section.find("<h2>" + VisibleText(topic.title) + "</h2>"), std::string::npos)
        << topic.title;
    for (const helpc::Paragraph& paragraph : topic.paragraphs) {
      EXPECT_NE(visible.find(ParagraphText(paragraph)), std::string::npos)
          << "topic " << topic.contextId << " lacks: " << ParagraphText(paragraph);
    }
    EXPECT_NE(Navigation().find("<a href=\"#" + anchors_[t].section + "\">"), std::string::npos)
        << "the contents do not link " << topic.contextId;
  }
}

TEST_F(ShippedPage, EveryKeywordHasAnAnchorInItsTopic) {
  size_t keywords = 0;
  for (size_t t = 0; t < source_.topics.size(); ++t) {
    const std::string section = Section(anchors_[t].section);
    for (size_t k = 0; k < source_.topics[t].keywords.size(); ++k) {
      const std::string& keyword = source_.topics[t].keywords[k];
      const std::string& anchor = anchors_[t].keywords[k];
      ++keywords;
      EXPECT_NE(VisibleText(section).find(keyword), std::string::npos) << keyword;
      EXPECT_EQ(anchor, helpc::KeywordAnchorName(keyword))
          << "a shipped keyword needed a number to be unique";
      // The section includes its own opening tag, so a keyword that shares its topic's name is
      // satisfied by the section's id.
      EXPECT_NE(section.find(" id=\"" + anchor + "\""), std::string::npos)
          << "no anchor " << anchor;
      // Counted over the whole page, as a fragment link needs an id that occurs once.
      EXPECT_EQ(Count(page_, " id=\"" + anchor + "\""), 1u) << anchor;
      EXPECT_NE(Navigation().find("<a href=\"#" + anchor + "\">" + keyword + "</a>"),
                std::string::npos)
          << "the index lacks " << keyword;
    }
  }
  // The keywords that Kestrova itself passes to the help are among them.
  EXPECT_GE(keywords, 4u);
}

}  // namespace
