// helpc SOURCE OUTPUT: compiles the plain help source into a help file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "help_source.h"
#include "hlp_writer.h"

namespace {

bool ReadWholeFile(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

bool WriteWholeFile(const char* path, const helpc::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: helpc SOURCE OUTPUT\n");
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
  if (!helpc::ParseHelpSource(text, &source, &error) || !helpc::BuildHelpFile(source, &bytes, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!WriteWholeFile(argv[2], bytes)) {
    std::fprintf(stderr, "helpc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
