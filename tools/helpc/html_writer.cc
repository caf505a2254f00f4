// Lays a help source out as one HTML page (see html_writer.h). The same
// source always gives the same bytes.
#include "html_writer.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "hlp_writer.h"

namespace helpc {
namespace {

constexpr char kStyle[] =
    "body { font-family: Arial, Helvetica, sans-serif; max-width: 48em; margin: 1em auto; padding: "
    "0 1em;"
    " line-height: 1.4; color: #202020; background: #ffffff; }\n"
    "h1 { font-size: 160%; margin-bottom: 0.2em; }\n"
    "h2 { font-size: 130%; color: #003c78; }\n"
    "h3 { font-size: 110%; }\n"
    "nav, section { border-top: 1px solid #c0c0c0; margin-top: 1.5em; }\n"
    ".keywords { color: #505050; font-size: 90%; }\n"
    ".index { columns: 2; }\n"
    "footer { border-top: 1px solid #c0c0c0; margin-top: 2em; color: #505050; font-size: 90%; }\n";

std::string Escape(const std::string& text) {
  std::string out;
  // Each input character is looked at once, so the '&' of an inserted "&lt;" is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The anchors must come from PageAnchors for this same source, because the index that FindTopic
// gives is used on them directly.
std::string Runs(const HelpSource& source, const std::vector<TopicAnchors>& anchors,
                 const Paragraph& paragraph) {
  std::string html;
  for (const TextRun& run : paragraph.runs) {
    if (run.jumpTarget.empty()) {
      html += Escape(run.text);
    } else {
      // Validation has made sure that every jump names a topic.
      int target = FindTopic(source, run.jumpTarget);
      html += "<a href=\"#" + anchors[target].section + "\">" + Escape(run.text) + "</a>";
    }
  }
  return html;
}

// The first heading usually repeats the title that the section already shows.
bool RepeatsTitle(const Topic& topic, size_t paragraph) {
  // The size is tested before runs[0], since a heading without text has no runs. The match is
  // exact, so a heading that differs from the title only in case is still shown.
  return paragraph == 0 && topic.paragraphs[0].style == ParagraphStyle::kHeading &&
         topic.paragraphs[0].runs.size() == 1 && topic.paragraphs[0].runs[0].text == topic.title;
}

void WriteContents(const HelpSource& source, const std::vector<TopicAnchors>& anchors,
                   std::string* html) {
  *html += "<nav>\n<h2>Contents</h2>\n<ul>\n";
  for (size_t t = 0; t < source.topics.size(); ++t) {
    *html += "<li><a href=\"#" + anchors[t].section + "\">" + Escape(source.topics[t].title) +
             "</a></li>\n";
  }
  *html += "</ul>\n";

  struct IndexEntry {
    std::string keyword, anchor;
  };
  // Holds one entry per topic and keyword, so a keyword of two topics is listed twice, each time
  // with its own link.
  std::vector<IndexEntry> index;
  for (size_t t = 0; t < source.topics.size(); ++t) {
    for (size_t k = 0; k < source.topics[t].keywords.size(); ++k) {
      index.push_back({source.topics[t].keywords[k], anchors[t].keywords[k]});
    }
  }
  if (index.empty()) {
    *html += "</nav>\n";
    return;
  }
  // Keywords that differ only in case compare as equal, and the stable sort keeps them in topic
  // order. With std::sort their order would be unspecified.
  std::stable_sort(index.begin(), index.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return KeywordLess(a.keyword, b.keyword);
  });
  *html += "<h2>Index</h2>\n<ul class=\"index\">\n";
  for (const IndexEntry& entry : index) {
    *html += "<li><a href=\"#" + entry.anchor + "\">" + Escape(entry.keyword) + "</a></li>\n";
  }
  *html += "</ul>\n</nav>\n";
}

void WriteTopic(const HelpSource& source, const std::vector<TopicAnchors>& anchors, size_t t,
                std::string* html) {
  const Topic& topic = source.topics[t];
  *html += "<section id=\"" + anchors[t].section + "\">\n<h2>" + Escape(topic.title) + "</h2>\n";
  if (!topic.keywords.empty()) {
    *html += "<p class=\"keywords\">Keywords:";
    for (size_t k = 0; k < topic.keywords.size(); ++k) {
      // A keyword that shares the section's name gets no id, because the section element already
      // carries it and an id must be unique in a page.
      const std::string& anchor = anchors[t].keywords[k];
      *html += k == 0 ? " " : ", ";
      *html += anchor == anchors[t].section ? "<span>" : "<span id=\"" + anchor + "\">";
      *html += Escape(topic.keywords[k]) + "</span>";
    }
    *html += "</p>\n";
  }
  bool inList = false;
  for (size_t p = 0; p < topic.paragraphs.size(); ++p) {
    const Paragraph& paragraph = topic.paragraphs[p];
    const bool item = paragraph.style == ParagraphStyle::kListItem;
    // List tags are written only where items begin or stop. Body, item, item, body opens one list
    // before the first item and closes it before the last paragraph.
    if (item != inList) *html += item ? "<ul>\n" : "</ul>\n";
    inList = item;
    if (RepeatsTitle(topic, p)) continue;
    const std::string text = Runs(source, anchors, paragraph);
    switch (paragraph.style) {
      case ParagraphStyle::kHeading: *html += "<h3>" + text + "</h3>\n"; break;
      case ParagraphStyle::kListItem: *html += "<li>" + text + "</li>\n"; break;
      case ParagraphStyle::kBody: *html += "<p>" + text + "</p>\n"; break;
    }
  }
  // A topic that ends with an item has no later paragraph to close its list.
  if (inList) *html += "</ul>\n";
  *html += "</section>\n";
}

}  // namespace

std::string KeywordAnchorName(const std::string& keyword) {
  std::string name;
  // A dash is added only after a letter or digit, so leading signs vanish and a run of them gives
  // one dash. "C++ (new)" becomes "c-new-" and then loses the last dash.
  for (char c : keyword) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      name += static_cast<char>(std::tolower(u));
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  // A keyword such as "++" leaves nothing, so it falls back to a fixed name; PageAnchors numbers
  // any repeats.
  return name.empty() ? "keyword" : name;
}

std::vector<TopicAnchors> PageAnchors(const HelpSource& source) {
  std::vector<TopicAnchors> anchors(source.topics.size());
  std::set<std::string> taken;
  // All sections are named before any keyword, so a keyword of an early topic cannot take the id
  // of a later one. Validation refuses ids that differ only in case, which keeps the lower-cased
  // names distinct.
  for (size_t t = 0; t < source.topics.size(); ++t) {
    anchors[t].section = LowerCase(source.topics[t].contextId);
    taken.insert(anchors[t].section);
  }
  for (size_t t = 0; t < source.topics.size(); ++t) {
    for (const std::string& keyword : source.topics[t].keywords) {
      const std::string base = KeywordAnchorName(keyword);
      std::string name = base;
      // Tries "-2", "-3" and so on until the name is free or is this topic's own section. If
      // "print" is a topic, the keyword "Print" becomes "print-2" under the topic "setup", but
      // stays "print" under the topic "print" itself.
      for (int n = 2; taken.count(name) && name != anchors[t].section; ++n)
        name = base + "-" + std::to_string(n);
      taken.insert(name);
      anchors[t].keywords.push_back(name);
    }
  }
  return anchors;
}

bool BuildHtmlPage(const HelpSource& source, std::string* out, std::string* error) {
  // Has to come before any page is laid out, because Runs would index the anchors with -1 for a
  // jump to an unknown topic.
  if (!ValidateHelpSource(source, error)) return false;
  // Worked out once and passed to both writers, so that the links and the ids they point to agree.
  const std::vector<TopicAnchors> anchors = PageAnchors(source);
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<title>" + Escape(source.title) + "</title>\n<style>\n" + kStyle +
          "</style>\n</head>\n<body>\n";
  html += "<header>\n<h1>" + Escape(source.title) + "</h1>\n</header>\n";
  WriteContents(source, anchors, &html);
  for (size_t t = 0; t < source.topics.size(); ++t) WriteTopic(source, anchors, t, &html);
  if (!source.copyright.empty())
    html += "<footer>\n<p>" + Escape(source.copyright) + "</p>\n</footer>\n";
  html += "</body>\n</html>\n";
  *out = html;
  return true;
}

}  // namespace helpc
