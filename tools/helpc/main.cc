// helpc SOURCE OUTPUT [HTML_OUTPUT]: compiles the plain help source into a
// help file and, when asked, the same help as one HTML page.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "help_source.h"
#include "hlp_writer.h"
#include "html_writer.h"

namespace {

bool ReadWholeFile(const char* path, std::string* text) {
  // Binary mode keeps the bytes as they are; ParseHelpSource itself drops the '\r' of CR LF line
  // ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

bool WriteWholeFile(const char* path, const void* data, size_t size) {
  // On Windows, text mode would write each 0x0A byte as two bytes and shift the offsets inside the
  // help file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: helpc SOURCE OUTPUT [HTML_OUTPUT]\n");
    return 2;
  }
  std::string text;
  if (!ReadWholeFile(argv[1], &text)) {
    std::fprintf(stderr, "helpc: cannot read %s\n", argv[1]);
    return 1;
  }
  helpc::HelpSource source;
  std::string error;
  helpc::Bytes bytes;
  std::string page;
  const bool html = argc == 4;
  // Both outputs are built in memory before either is written, so an error in the source leaves
  // existing files as they were. The first failing step ends the chain, so error holds its
  // message.
  if (!helpc::ParseHelpSource(text, &source, &error) ||
      !helpc::BuildHelpFile(source, &bytes, &error) ||
      (html && !helpc::BuildHtmlPage(source, &page, &error))) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!WriteWholeFile(argv[2], bytes.data(), bytes.size())) {
    std::fprintf(stderr, "helpc: cannot write %s\n", argv[2]);
    return 1;
  }
  // The help file is already written by now, and it stays if this write fails.
  if (html && !WriteWholeFile(argv[3], page.data(), page.size())) {
    std::fprintf(stderr, "helpc: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
