// Writes a help source as one plain HTML page, for systems without a WinHelp
// viewer: a table of contents and a keyword index, then one section per
// topic. Jumps become links inside the page; the page holds no script and
// refers to no other file.
#pragma once

#include <string>
#include <vector>

#include "help_source.h"

namespace helpc {

// Where a topic and its keywords can be reached in the page, as fragment
// names (page.html#name).
struct TopicAnchors {
  std::string section;                // the context id in lower case
  std::vector<std::string> keywords;  // one per keyword of the topic, in its order
};

// A keyword as a fragment name: letters and digits in lower case, every run
// of other characters one "-" ("mole task" gives "mole-task").
std::string KeywordAnchorName(const std::string& keyword);

// Every topic's anchors, index for index with source.topics. Names are
// unique in the page: context ids come first; a keyword whose name its own
// topic already has shares it, and one that another topic holds gets "-2",
// "-3" and so on.
std::vector<TopicAnchors> PageAnchors(const HelpSource& source);

bool BuildHtmlPage(const HelpSource& source, std::string* out, std::string* error);

}  // namespace helpc
