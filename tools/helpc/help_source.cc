// Reads the plain help source into topics and paragraphs (format in
// help_source.h).
#include "help_source.h"

#include <cctype>
#include <cstddef>

namespace helpc {
namespace {

// Narrows the range from both ends, so text of nothing but white space gives an empty string. The
// casts are needed because std::isspace is undefined for the negative values a plain char can
// have.
std::string Trim(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
  return s.substr(begin, end - begin);
}

std::string LineError(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Splits "[words](id)" jumps out of a paragraph's text.
bool SplitRuns(const std::string& text, int line, std::vector<TextRun>* runs, std::string* error) {
  // Gathers the text since the last jump; it becomes a run of its own at the next jump or at the
  // end. "See [Keys](keys) now" gives "See ", then "Keys" with the target "keys", then " now".
  std::string plain;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '[') {
      plain += text[i++];
      continue;
    }
    // The search for ')' starts at the "](", so a ')' among the words does not end the jump early.
    // In "See [Keys](keys) now" the '[' is at 4, close is 9 and end is 15, so words is 4
    // characters from 5 and target 4 from 11.
    size_t close = text.find("](", i);
    size_t end = close == std::string::npos ? std::string::npos : text.find(')', close);
    if (close == std::string::npos || end == std::string::npos) {
      *error = LineError(line, "a '[' without its '](topic)'");
      return false;
    }
    if (!plain.empty()) runs->push_back({plain, ""});
    plain.clear();
    std::string words = text.substr(i + 1, close - i - 1);
    std::string target = Trim(text.substr(close + 2, end - close - 2));
    // An empty target must be refused here, because an empty jumpTarget marks a run as plain text
    // and the jump would silently become mere words.
    if (words.empty() || target.empty()) {
      *error = LineError(line, "a jump needs words and a topic id");
      return false;
    }
    runs->push_back({words, target});
    i = end + 1;
  }
  if (!plain.empty()) runs->push_back({plain, ""});
  return true;
}

// HashValueOf in hlp_writer.cc has values for just these characters, and html_writer.cc puts
// lower-cased ids into attributes without escaping them, so a wider set needs changes in both.
bool IsContextIdChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Ids that differ only in case must count as one, because ContextHash folds case and gives both
// the same hash.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool AddParagraph(Topic* topic, ParagraphStyle style, const std::string& text, int line,
                  std::string* error) {
  Paragraph paragraph;
  paragraph.style = style;
  if (!SplitRuns(text, line, &paragraph.runs, error)) return false;
  topic->paragraphs.push_back(paragraph);
  return true;
}

std::vector<std::string> SplitKeywords(const std::string& list) {
  std::vector<std::string> keywords;
  size_t start = 0;
  // "K1; K2" is cut at 2 and then at its length 6; start becomes 7 and the loop ends. Empty
  // pieces, as in "K1;;K2" or after a closing semicolon, are dropped.
  while (start <= list.size()) {
    size_t semicolon = list.find(';', start);
    if (semicolon == std::string::npos) semicolon = list.size();
    std::string keyword = Trim(list.substr(start, semicolon - start));
    if (!keyword.empty()) keywords.push_back(keyword);
    start = semicolon + 1;
  }
  return keywords;
}

bool ApplyDirective(const std::string& line, int lineNumber, HelpSource* source,
                    bool* contentsMarked, std::string* error) {
  size_t space = line.find(' ');
  std::string directive = line.substr(0, space);
  std::string argument = space == std::string::npos ? "" : Trim(line.substr(space + 1));
  // Looked up anew on each call, since the push_back for an @topic can move the topics and leave
  // an older pointer dangling.
  Topic* topic = source->topics.empty() ? nullptr : &source->topics.back();
  if (directive == "@help-title") {
    source->title = argument;
  } else if (directive == "@copyright") {
    source->copyright = argument;
  } else if (directive == "@topic") {
    size_t split = argument.find(' ');
    Topic next;
    next.contextId = argument.substr(0, split);
    next.title = split == std::string::npos ? "" : Trim(argument.substr(split + 1));
    next.sourceLine = lineNumber;
    if (next.contextId.empty() || next.title.empty()) {
      *error = LineError(lineNumber, "@topic needs a context id and a title");
      return false;
    }
    source->topics.push_back(next);
  } else if (directive != "@keywords" && directive != "@contents") {
    *error = LineError(lineNumber, "unknown directive " + directive);
    return false;
  } else if (!topic) {
    *error = LineError(lineNumber, directive + " before the first @topic");
    return false;
  } else if (directive == "@keywords") {
    for (const std::string& keyword : SplitKeywords(argument)) topic->keywords.push_back(keyword);
  } else if (*contentsMarked) {
    *error = LineError(lineNumber, "a second @contents topic");
    return false;
  } else {
    *contentsMarked = true;
    // The current topic is the last one added. Without any @contents the default 0 stands, which
    // is the first topic.
    source->contentsTopic = static_cast<int>(source->topics.size()) - 1;
  }
  return true;
}

}  // namespace

bool ParseHelpSource(const std::string& text, HelpSource* source, std::string* error) {
  *source = HelpSource();
  // Kept apart from contentsTopic, whose 0 could mean either the default or a first topic that was
  // marked.
  bool contentsMarked = false;
  int lineNumber = 0;
  size_t pos = 0;
  // After a closing newline, pos equals the size and one more, empty line is read and skipped;
  // then pos passes the size and the loop ends.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string raw = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNumber;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = Trim(raw);
    Topic* topic = source->topics.empty() ? nullptr : &source->topics.back();

    if (line.empty() || StartsWith(line, "#")) continue;

    if (line[0] == '@') {
      if (!ApplyDirective(line, lineNumber, source, &contentsMarked, error)) return false;
      continue;
    }

    if (!topic) {
      *error = LineError(lineNumber, "text before the first @topic");
      return false;
    }
    // The markers are tested on the trimmed line, so indentation does not matter. A list item
    // needs the space after '-', so "-5 degrees" stays body text, while "=Keys" is a heading
    // without one.
    bool added = line[0] == '=' ? AddParagraph(topic, ParagraphStyle::kHeading,
                                               Trim(line.substr(1)), lineNumber, error)
                 : StartsWith(line, "- ")
                     ? AddParagraph(topic, ParagraphStyle::kListItem, Trim(line.substr(2)),
                                    lineNumber, error)
                     : AddParagraph(topic, ParagraphStyle::kBody, line, lineNumber, error);
    if (!added) return false;
  }
  // Jumps may name topics further down, so their targets can be checked only after the last line
  // is read.
  return ValidateHelpSource(*source, error);
}

int FindTopic(const HelpSource& source, const std::string& contextId) {
  for (size_t i = 0; i < source.topics.size(); ++i) {
    if (SameIgnoringCase(source.topics[i].contextId, contextId)) return static_cast<int>(i);
  }
  return -1;
}

// Stops at the first problem. BuildHelpFile and BuildHtmlPage run it again on what they are given,
// because their later steps use the result of FindTopic as an index without a test for -1.
bool ValidateHelpSource(const HelpSource& source, std::string* error) {
  if (source.topics.empty()) {
    *error = "the help source has no @topic";
    return false;
  }
  if (source.title.empty()) {
    *error = "the help source has no @help-title";
    return false;
  }
  // Admits 0x20 to 0x7e, so a tab inside a line is refused, as is each byte of a multibyte UTF-8
  // character.
  auto isPlainText = [](const std::string& s) {
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u > 0x7e) return false;
    }
    return true;
  };
  for (size_t i = 0; i < source.topics.size(); ++i) {
    const Topic& topic = source.topics[i];
    const std::string where = LineError(topic.sourceLine, "topic " + topic.contextId + ": ");
    for (char c : topic.contextId) {
      if (!IsContextIdChar(c)) {
        *error = where + "a context id holds only letters, digits, '_' and '.'";
        return false;
      }
    }
    // FindTopic returns the first match, so a topic that does not find itself repeats an earlier
    // id. With "Keys" at 0 and "keys" at 3, the check fails at i = 3, where 0 comes back.
    if (FindTopic(source, topic.contextId) != static_cast<int>(i)) {
      *error = where + "the context id is used twice";
      return false;
    }
    if (!isPlainText(topic.title)) {
      *error = where + "the title must be plain printable ASCII";
      return false;
    }
    for (const std::string& keyword : topic.keywords) {
      if (!isPlainText(keyword)) {
        *error = where + "keyword '" + keyword + "' must be plain printable ASCII";
        return false;
      }
    }
    for (const Paragraph& paragraph : topic.paragraphs) {
      for (const TextRun& run : paragraph.runs) {
        if (!isPlainText(run.text)) {
          *error = where + "text must be plain printable ASCII: " + run.text;
          return false;
        }
        if (!run.jumpTarget.empty() && FindTopic(source, run.jumpTarget) < 0) {
          *error = where + "jump to an unknown topic " + run.jumpTarget;
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace helpc
