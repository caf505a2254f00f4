// Writes the seed corpus of the loader fuzzer: small histories made by the
// program's own AddEntry (short and long names, several directories, a
// deletion, a resequencing), each framed as one fuzz input.
//   make_corpus OUTPUT_FOLDER
#include <cstdio>
#include <cstring>
#include <string>

#include "database/database.h"
#include "platform/os.h"
#include "tests/fuzz/loader_input.h"
#include "tests/support/test_support.h"

namespace {

// Builds a separate database for every entry of a seed table and turns it into one input file for
// the fuzzer. For each seed, main makes a fresh home, opens the database there, applies the
// additions, the deletion and the resequencing through the database's own calls, and closes it.
// Only then does Write read the files back and frame them with two INI texts and a script. The
// database is process-wide state, so one seed must be closed before the next opens. A failing
// open, add, delete or write ends the program with status 1, and seeds already written stay in
// place.
void Quiet(os::WindowHandle, int) {}

bool Add(const char* name, const char* ext, const char* directory) {
  EntryBuffer entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", name);
  std::snprintf(entry.ext, sizeof entry.ext, "%s", ext);
  std::strcpy(entry.date, "03/14/26");
  return AddEntry(nullptr, &entry, directory, 0) == 0;
}

bool Delete(const char* name) {
  EntryBuffer entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", name);
  return DeleteEntry(nullptr, &entry) == 0;
}

// Join stores each chunk's length in two bytes and reserves 0xFFFF for an absent chunk, so every
// file read here has to stay shorter than 65535 bytes.
bool Write(const std::string& home, const std::string& path, const std::string& script) {
  fuzzload::Input input;
  for (int i = 0; i < fuzzload::kLocatorIni; ++i) {
    // The home INI is not read from disk because the database calls never go through the settings;
    // its text is supplied below.
    if (i == fuzzload::kHomeIni) continue;
    input.present[i] = true;
    input.chunk[i] = fuzzload::ReadRunFile(testsupport::PathIn(home, fuzzload::kChunkFiles[i]));
  }
  input.present[fuzzload::kHomeIni] = true;
  input.chunk[fuzzload::kHomeIni] =
      "[Kestrova]\r\ndrive=C:\r\ndir=\\HOME\\\r\nfname=*\r\next=.*\r\nright=640\r\n"
      "bottom=480\r\nxpos=10\r\nypos=20\r\n";
  input.present[fuzzload::kLocatorIni] = true;
  // The locator carries this home's path. The fuzzer makes its own home with the same
  // MakeHome("home") call.
  input.chunk[fuzzload::kLocatorIni] = "[Kestrova]\r\nhomedir=" + home + "\r\n";
  input.script = script;
  std::string bytes = fuzzload::Join(input);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may fail
  // only when flushed.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus OUTPUT_FOLDER\n");
    return 2;
  }
  os::SetMessageSink(Quiet);
  const std::string out = argv[1];
  struct Seed {
    const char* file;
    int entries;
    bool deleteOne;
    bool resequence;
    const char* script;
  };
  // A script step is an operation byte, a shape byte and name bytes. In "three-mixed", 3 selects
  // an add and 5 a name of five characters; 'A' is 65, and 65 % 45 picks 'U', so the name is
  // UVWXY. The literals are split because a hex escape would otherwise swallow the letters A to F
  // after it.
  const Seed seeds[] = {
      {"empty", 0, false, false, ""},
      {"one-short", 1, false, false, ""},
      {"three-mixed", 3, false, false,
       "\x03\x05"
       "ABCDE\x04\x01"
       "A"},
      {"twelve-dirs", 12, false, false,
       "\x02\x09"
       "ABCDEFGHIJ\x07\x0C"
       "ABCDEFGHIJKL"},
      {"deleted", 8, true, false,
       "\x04\x05"
       "ABCDE\x01\x01"
       "Z"},
      {"resequenced", 20, true, true,
       "\x05\x01"
       "A\x02\x01"
       "B"},
  };
  const char* const names[] = {"REPORT",
                               "HOLIDAYPHOTOGRAPHS",
                               "A",
                               "ABCDEFGH",
                               "ABCDEFGHX",
                               "ZEBRA-STRIPES",
                               "O'NEIL",
                               "MINUTES2026",
                               "X",
                               "LETTER",
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                               "BUDGET"};
  const char* const dirs[] = {"C:\\HOME\\", "C:\\PICS\\", "D:\\DOCS\\", "E:\\CD\\"};
  for (const Seed& seed : seeds) {
    std::string home = fuzzload::MakeHome("home");
    if (OpenDatabase(home.c_str()) != 0) return 1;
    for (int i = 0; i < seed.entries; ++i) {
      std::string name = names[i % 12];
      // Keeps names distinct once the table repeats: entry 12 becomes REPORT12.
      if (i >= 12) name += std::to_string(i);
      if (!Add(name.c_str(), i % 3 ? "TXT" : "JPG", dirs[i % 4])) return 1;
    }
    // Needs a seed of at least two entries, since names[1] is the second one added.
    if (seed.deleteOne && !Delete(names[1])) return 1;
    if (seed.resequence) {
      ResequenceDatabase(nullptr, home.c_str());
      CloseDatabase();
      if (OpenDatabase(home.c_str()) != 0) return 1;
    }
    CloseDatabase();
    // strlen ends the script at its first zero byte, so a seed script cannot contain one.
    std::string script(seed.script, std::strlen(seed.script));
    if (!Write(home, out + "/" + seed.file, script)) return 1;
  }
  return 0;
}
