// The plain help source: what a help file says, before it is laid out in the
// WinHelp format. ParseHelpSource reads the text form kept in help/.
//
// The text form, line by line:
//   # ...                      a comment
//   @help-title TEXT           the help file's title (the viewer's caption)
//   @copyright TEXT            the copyright line of the viewer's About box
//   @topic ID TITLE            starts a topic: context id and title
//   @keywords K1; K2           keywords that open the current topic
//   @contents                  the current topic is the contents topic
//   = TEXT                     a heading paragraph
//   - TEXT                     a list item paragraph
//   other lines                a body text paragraph
// Every line is one paragraph (let long lines wrap in the editor); blank
// lines only space the source out.
// In text, [words](ID) is a jump to the topic with context id ID.
#pragma once

#include <string>
#include <vector>

namespace helpc {

// A run of text in one paragraph; a run with a target is a jump hotspot.
struct TextRun {
  std::string text;
  std::string jumpTarget;  // context id, empty for plain text
};

enum class ParagraphStyle { kBody, kHeading, kListItem };

struct Paragraph {
  ParagraphStyle style = ParagraphStyle::kBody;
  std::vector<TextRun> runs;
};

struct Topic {
  std::string contextId;
  std::string title;
  std::vector<std::string> keywords;
  std::vector<Paragraph> paragraphs;
  int sourceLine = 0;
};

struct HelpSource {
  std::string title;
  std::string copyright;
  std::vector<Topic> topics;
  int contentsTopic = 0;  // index into topics
};

// Parses the text form. On failure returns false and sets *error to a
// message that names the line ("line 12: ...").
bool ParseHelpSource(const std::string& text, HelpSource* source, std::string* error);

// Checks what the layout relies on: at least one topic, context ids of the
// legal characters and unique, jump targets that exist, plain 7-bit text.
bool ValidateHelpSource(const HelpSource& source, std::string* error);

// Index of the topic with this context id (compared without regard to case,
// as the viewer does), or -1.
int FindTopic(const HelpSource& source, const std::string& contextId);

}  // namespace helpc
