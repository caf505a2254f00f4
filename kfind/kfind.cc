// kfind's queries and output (see kfind.h).
#include "kfind/kfind.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/drive_identities.h"
#include "database/history_scan.h"
#include "database/stored_name.h"
#include "database/message_ids.h"
#include "database/pattern.h"
#include "mole/move_log.h"
#include "platform/ascii_case.h"
#include "platform/os.h"
#include "shell/settings.h"

namespace kfind {
namespace {

#ifdef _WIN32
// Answers one query against the history files and prints the matching entries as paths or CSV. Run
// parses the arguments, opens the history read-only, then hands over to an exact lookup or to a
// scan over a snapshot of the names. Both gather an entry's data by slot with ReadDetails and pass
// it to a Printer, whose count of printed entries decides between the matched and nothing-matched
// statuses. The open history is shared state in historyDatabase, so OpenHistory must succeed
// before a query runs, and both query paths hold the database mutex while they read slots.
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif
// CSV lines end in CR LF on each platform, as RFC 4180 asks; plain lines follow the platform.
constexpr char kCsvLineEnd[] = "\r\n";

const char kUsage[] =
    "Usage: kfind [OPTIONS] [FILTERS] QUERY\n"
    "Prints entries of the Kestrova history, one full path per line, in name order.\n"
    "It only reads: the history may be open in kestrova.exe meanwhile.\n"
    "Queries:\n"
    "  NAME           the entry of exactly that name, as the Search button finds it\n"
    "                 (upper case; anything from the first dot on is ignored)\n"
    "  PATTERN        the entries matching a name with * (any run of characters) or\n"
    "                 ? (one character), in any case; after the first dot, the\n"
    "                 extension, cut to the three characters an add keeps\n"
    "                 (\"*.JPEG\" finds PHOTO.JPE); \".JP?\" is any name with that\n"
    "                 extension:\n"
    "                 kfind \"*HOLIDAY*\"   kfind \"*.NEF\"   kfind \"IMG_00??.JPG\"\n"
    "  --prefix TEXT  the entries whose names begin with TEXT\n"
    "  --missing      the entries with no known location; one the Mole cleared\n"
    "                 shows where it was last seen (from mole.log)\n"
    "  --all          every entry\n"
    "Filters, with any query (an entry must pass each one given):\n"
    "  --larger SIZE, --smaller SIZE\n"
    "                 more, or fewer, bytes than SIZE (700, 20K, 5M, 2G; K is 1024)\n"
    "  --created-after DATE, --created-before DATE\n"
    "                 the file's creation date on or after, or before, DATE\n"
    "                 (2024-02-29); an entry with no creation date passes neither\n"
    "  --recorded-after DATE, --recorded-before DATE\n"
    "                 the same for the date the entry was recorded (its two-digit\n"
    "                 years 80 to 99 are the 1900s, the others the 2000s)\n"
    "  --drive X      the entries whose directory is on drive X\n"
    "Order and amount:\n"
    "  --sort KEY     name (the default), size, created, recorded or directory;\n"
    "                 entries equal by KEY stay in name order\n"
    "  --reverse      the order turned round\n"
    "  --limit N      at most the first N entries of that order\n"
    "  --count        only the number of entries selected\n"
    "Options:\n"
    "  --home DIR     the home directory (default: the one that KESTROVA.INI in the\n"
    "                 Windows directory names, as kestrova.exe finds it)\n"
    "  --csv          CSV (RFC 4180) with a header row: name, extension, directory,\n"
    "                 date recorded, size, creation date, location, volume label\n"
    "                 (the label of the disk the directory's drive letter was when\n"
    "                 the history first met it; empty when not known); a field that\n"
    "                 begins with = + - @, a tab or a CR gets a ' before it, so that\n"
    "                 a spreadsheet shows it as text and runs no formula\n"
    "  --csv-raw      the same CSV with every field as stored, for scripts\n"
    "  --raw          arguments and output as the history's bytes, unconverted\n"
    "  --codepage N   the code page the history's text is read in for UTF-8\n"
    "                 (default: the ANSI code page; natively 1252)\n"
    "  --utf8         on Windows, UTF-8 also into a file or a pipe (with a\n"
    "                 byte-order mark before CSV); a console always shows the\n"
    "                 names as Explorer does\n"
    "  --help         this text\n"
    "Natively the arguments and the output are UTF-8; on Windows, the output to a\n"
    "file or a pipe is in the ANSI code page, as the history is.\n"
    "Exit status: 0 something matched, 1 nothing matched, 2 a usage error or a\n"
    "history that cannot be read.\n";

enum class Query { kNone, kName, kPattern, kPrefix, kMissing, kAll };
enum class SortKey { kName, kSize, kCreated, kRecorded, kDirectory };

// The longest name the exact lookup takes, as the Search button sends it.
constexpr size_t kMaxQueryName = kMaxStoredNameLength;

// What an entry must also be to be printed; days as year * 10000 + month *
// 100 + day, 0 for no bound; sizes -1 for no bound.
struct Filters {
  int64_t larger = -1;   // more bytes than this
  int64_t smaller = -1;  // fewer bytes than this
  int32_t createdAfter = 0;  // on this day or later
  int32_t createdBefore = 0;  // before this day
  int32_t recordedAfter = 0;
  int32_t recordedBefore = 0;
  char drive = '\0';  // upper case
  bool Any() const {
    return larger >= 0 || smaller >= 0 || createdAfter || createdBefore || recordedAfter ||
           recordedBefore || drive != '\0';
  }
};

struct Arguments {
  Query query = Query::kNone;
  std::string text;  // the query's text in the history's code page
  const char* home = nullptr;
  bool csv = false;
  CsvStyle csvStyle = CsvStyle::kSpreadsheet;
  bool help = false;
  bool raw = false;   // arguments and output as the history's bytes
  bool utf8 = false;  // UTF-8 also into a file or a pipe on Windows
  uint32_t codePage = os::kAnsiCodePage;
  Filters filters;
  SortKey sortKey = SortKey::kName;
  bool reverse = false;
  long limit = -1;
  bool count = false;
};

// Natively the arguments and the output are UTF-8; on Windows they are in the
// ANSI code page, as the history is, unless the output is asked for in UTF-8.
#ifdef _WIN32
constexpr bool kNativeTextIsUtf8 = false;
#else
constexpr bool kNativeTextIsUtf8 = true;
#endif

bool Put(TextSink* sink, const char* text) { return sink->Write(text, std::strlen(text)); }

// Returns the exit status so that a caller can report and leave in one statement. A message beyond
// 511 characters is cut.
int UsageError(TextSink* err, const char* what) {
  char line[512];
  std::snprintf(line, sizeof line, "kfind: %s (kfind --help shows the usage)\n", what);
  Put(err, line);
  return kExitFailed;
}

// The first query wins and a second is refused, even when it repeats the same option, as in --all
// --all.
bool SetQuery(Arguments* args, Query query, const char* text) {
  if (args->query != Query::kNone) return false;
  args->query = query;
  args->text = text;
  return true;
}

// Options that take the next argument as their value.
bool TakesValue(const char* option) {
  static const char* const kValueOptions[] = {
      "--home",           "--prefix",          "--codepage",       "--larger",
      "--smaller",        "--created-after",   "--created-before", "--recorded-after",
      "--recorded-before", "--drive",          "--sort",           "--limit"};
  for (const char* name : kValueOptions) {
    if (std::strcmp(option, name) == 0) return true;
  }
  return false;
}

// A size in bytes, with K, M or G for 1024, 1024 * 1024 or 1024 * 1024 * 1024.
bool ParseSize(const char* text, int64_t* size) {
  char* end = nullptr;
  if (text[0] < '0' || text[0] > '9') return false;
  unsigned long long value = std::strtoull(text, &end, 10);
  unsigned long long unit = 1;
  switch (os::UpperAscii(static_cast<unsigned char>(*end))) {
    case '\0': break;
    case 'K': unit = 1024ull; break;
    case 'M': unit = 1024ull * 1024; break;
    case 'G': unit = 1024ull * 1024 * 1024; break;
    default: return false;
  }
  if (*end != '\0' && end[1] != '\0') return false;
  if (value > (1ull << 40) / unit) return false;
  *size = static_cast<int64_t>(value * unit);
  return true;
}

// An ISO date, YYYY-MM-DD, as year * 10000 + month * 100 + day.
bool ParseDate(const char* text, int32_t* day) {
  static const int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  int year = std::atoi(text);
  int month = std::atoi(text + 5);
  int dayOfMonth = std::atoi(text + 8);
  if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > kDaysIn[month - 1])
    return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && dayOfMonth == 29 && !leap) return false;
  *day = year * 10000 + month * 100 + dayOfMonth;
  return true;
}

bool ParseSortKey(const char* text, SortKey* key) {
  static const struct {
    const char* name;
    SortKey key;
  } kKeys[] = {{"name", SortKey::kName},
               {"size", SortKey::kSize},
               {"created", SortKey::kCreated},
               {"recorded", SortKey::kRecorded},
               {"directory", SortKey::kDirectory}};
  for (const auto& k : kKeys) {
    if (std::strcmp(text, k.name) == 0) {
      *key = k.key;
      return true;
    }
  }
  return false;
}

int BadValue(TextSink* err, const char* option, const char* value, const char* wanted) {
  char what[400];
  std::snprintf(what, sizeof what, "%s %.100s: %s", option, value, wanted);
  return UsageError(err, what);
}

// 0 when `value` of `option` makes sense; otherwise the usage error is written.
int TakeValue(const char* option, const char* value, Arguments* args, TextSink* err) {
  Filters& f = args->filters;
  auto is = [option](const char* name) { return std::strcmp(option, name) == 0; };
  if (is("--home")) {
    args->home = value;
  } else if (is("--prefix")) {
    if (!SetQuery(args, Query::kPrefix, value)) return UsageError(err, "more than one query given");
  } else if (is("--codepage")) {
    char* end = nullptr;
    unsigned long page = std::strtoul(value, &end, 10);
    if (end == value || *end != '\0' || page == 0 || page > 65535)
      return BadValue(err, option, value, "a code page number");
    args->codePage = static_cast<uint32_t>(page);
  } else if (is("--larger") || is("--smaller")) {
    if (!ParseSize(value, is("--larger") ? &f.larger : &f.smaller))
      return BadValue(err, option, value, "a size such as 700, 20K, 5M or 2G");
  } else if (is("--created-after") || is("--created-before") || is("--recorded-after") ||
             is("--recorded-before")) {
    int32_t* day = is("--created-after")    ? &f.createdAfter
                   : is("--created-before") ? &f.createdBefore
                   : is("--recorded-after") ? &f.recordedAfter
                                            : &f.recordedBefore;
    if (!ParseDate(value, day)) return BadValue(err, option, value, "a date such as 2024-02-29");
  } else if (is("--drive")) {
    unsigned char letter = os::UpperAscii(static_cast<unsigned char>(value[0]));
    bool colon = value[1] == ':' && value[2] == '\0';
    if (letter < 'A' || letter > 'Z' || (value[1] != '\0' && !colon))
      return BadValue(err, option, value, "a drive letter such as D");
    f.drive = static_cast<char>(letter);
  } else if (is("--sort")) {
    if (!ParseSortKey(value, &args->sortKey))
      return BadValue(err, option, value, "name, size, created, recorded or directory");
  } else if (is("--limit")) {
    char* end = nullptr;
    long limit = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || limit < 0)
      return BadValue(err, option, value, "a number of entries");
    args->limit = limit;
  }
  return 0;
}

// 0 when the arguments make sense; otherwise the usage error is written.
int ParseArguments(int argc, const char* const* argv, Arguments* args, TextSink* err) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool option = !optionsEnded && arg[0] == '-' && arg[1] == '-';
    if (!option) {
      Query query = IsNamePattern(arg) ? Query::kPattern : Query::kName;
      if (!SetQuery(args, query, arg)) return UsageError(err, "more than one query given");
      continue;
    }
    if (TakesValue(arg)) {
      if (i + 1 >= argc) {
        char what[64];
        std::snprintf(what, sizeof what, "%s needs a value", arg);
        return UsageError(err, what);
      }
      int taken = TakeValue(arg, argv[++i], args, err);
      if (taken != 0) return taken;
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      args->help = true;
    } else if (std::strcmp(arg, "--csv") == 0) {
      args->csv = true;
    } else if (std::strcmp(arg, "--csv-raw") == 0) {
      args->csv = true;
      args->csvStyle = CsvStyle::kRaw;
    } else if (std::strcmp(arg, "--raw") == 0) {
      args->raw = true;
    } else if (std::strcmp(arg, "--utf8") == 0) {
      args->utf8 = true;
    } else if (std::strcmp(arg, "--reverse") == 0) {
      args->reverse = true;
    } else if (std::strcmp(arg, "--count") == 0) {
      args->count = true;
    } else if (std::strcmp(arg, "--missing") == 0 || std::strcmp(arg, "--all") == 0) {
      if (!SetQuery(args, arg[2] == 'm' ? Query::kMissing : Query::kAll, ""))
        return UsageError(err, "more than one query given");
    } else {
      char what[300];
      std::snprintf(what, sizeof what, "unknown option %.200s", arg);
      return UsageError(err, what);
    }
  }
  if (!args->help && args->query == Query::kNone) return UsageError(err, "no query given");
  if (args->home && std::strlen(args->home) >= os::kMaxPath)
    return UsageError(err, "home directory too long");
  if (args->raw && args->utf8) return UsageError(err, "--raw and --utf8 exclude each other");
  return 0;
}

// The query's text in the history's code page, when it came as UTF-8.
int ConvertQueryText(Arguments* args, TextSink* err) {
  if (args->raw || !kNativeTextIsUtf8) return 0;
  std::string converted;
  if (!os::Utf8ToCodePage(args->codePage, args->text.c_str(), &converted)) {
    char what[400];
    std::snprintf(what, sizeof what, "%.200s is not UTF-8 text of code page %u's characters",
                  args->text.c_str(), args->codePage == os::kAnsiCodePage ? 1252u : args->codePage);
    return UsageError(err, what);
  }
  args->text = converted;
  return 0;
}

// The output as the user reads it: the history's bytes as UTF-8 (natively,
// or on Windows with --utf8 into a file or pipe), or as they are (a Windows
// console converts them itself, see main.cc).
class EncodingSink : public TextSink {
 public:
  EncodingSink(TextSink* out, uint32_t codePage, bool toUtf8)
      : out_(out), codePage_(codePage), toUtf8_(toUtf8) {}
  bool Write(const char* text, size_t length) override {
    if (!toUtf8_) return out_->Write(text, length);
    converted_.clear();
    if (!os::CodePageToUtf8(codePage_, text, length, &converted_)) {
      reason_ = "the history's text is not in a code page known here";
      return false;
    }
    return out_->Write(converted_.data(), converted_.size());
  }
  bool Flush() override { return out_->Flush(); }
  const char* FailureReason() const override { return reason_ ? reason_ : out_->FailureReason(); }

 private:
  TextSink* out_;
  uint32_t codePage_;
  bool toUtf8_;
  std::string converted_;
  const char* reason_ = nullptr;
};

// An empty file name means that the trouble lies with the home directory or the history as a
// whole, and the message then names home alone.
int ReadFailure(TextSink* err, const char* home, const char* file, const char* reason) {
  char line[700];
  if (file[0] != '\0') {
    std::snprintf(line, sizeof line, "kfind: %s\\%s: %s\n", home, file, reason);
  } else {
    std::snprintf(line, sizeof line, "kfind: %s: %s\n", home, reason);
  }
  Put(err, line);
  return kExitFailed;
}

// OpenHistory probes these in order, so the first absent file is the one that the user is told
// about.
constexpr const char* kHistoryFiles[] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                         "compfile.dir", "compfile.mis"};

bool PathIn(const char* home, const char* name, char (&path)[os::kMaxPath]) {
  // snprintf returns the length it needed, not what it wrote, so a result equal to the buffer size
  // already means that the path was cut.
  int length = std::snprintf(path, sizeof path, "%s\\%s", home, name);
  return length > 0 && length < static_cast<int>(sizeof path);
}

// The file and the reason for a failed load.
void DescribeOpenFailure(int32_t id, const char** file, const char** reason) {
  switch (id) {
    case kDataOpenError:
      *file = "compfile.dat";
      *reason = "cannot be opened, or holds fewer records than compfile.idx counts";
      return;
    case kIndexOpenError:
      *file = "compfile.idx";
      *reason = "cannot be opened";
      return;
    case kIndexAccessError:
      *file = "compfile.idx";
      *reason = "cannot be read, or holds a negative count";
      return;
    case kExtendOpenError:
      *file = "compfile.ext";
      *reason = "cannot be opened";
      return;
    case kDirAccessError:
      *file = "compfile.dir";
      *reason = "cannot be opened or read";
      return;
    case kMisAccessError:
      *file = "compfile.mis";
      *reason = "cannot be opened";
      return;
    case kMemoryAllocateFailed:
      *file = "compfile.idx";
      *reason = "counts more entries than memory can hold";
      return;
    default: *file = ""; *reason = "the history cannot be read";
  }
}

// Opens the history read-only; 0, or the exit status after the message.
int OpenHistory(const char* home, TextSink* err) {
  if (!os::FileExists(home)) return ReadFailure(err, home, "", "no such home directory");
  char path[os::kMaxPath];
  for (const char* name : kHistoryFiles) {
    if (!PathIn(home, name, path)) return ReadFailure(err, home, name, "path too long");
    if (!os::FileExists(path)) return ReadFailure(err, home, name, "no such file");
  }
  // kestrova.exe finishes these before it loads anything; until it has, the
  // files are half-way through a rewrite.
  if (PathIn(home, "compfile.rsq", path) && os::FileExists(path))
    return ReadFailure(err, home, "compfile.rsq",
                       "a resequencing was interrupted; start kestrova.exe to finish it");
  switch (FindInterruptedDelete(home)) {
    case InterruptedDelete::kNone: break;
    case InterruptedDelete::kPending:
      return ReadFailure(err, home, "compfile.del",
                         "a deletion was interrupted; start kestrova.exe to finish it");
    case InterruptedDelete::kUnreadable:
      return ReadFailure(err, home, "compfile.del", "cannot be read");
  }
  return 0;
}

const char* LocationWord(uint8_t locationClass) {
  switch (locationClass) {
    case kFixedDisk: return "fixed disk";
    case kNotFixedDisk: return "not a fixed disk";
    default: return "no known location";
  }
}

// The text of a number or a date in a CSV line, and of the longest location word.
constexpr size_t kCsvNumberSize = 16;
constexpr size_t kCsvLocationSize = sizeof "no known location";
// A CSV line at its longest: every field quoted and made of quotes only
// (a damaged history can hold them), an apostrophe before each, the seven
// commas and the NUL.
constexpr size_t kCsvLineSize = 2 * (sizeof(ScannedEntry::fullName) + sizeof(ScannedEntry::ext) +
                                     os::kMaxPath + sizeof(ScannedEntry::date) +
                                     2 * kCsvNumberSize + kCsvLocationSize +
                                     sizeof(os::VolumeIdentity::label)) +
                                8 + 8;

// Writes the entries; after the first write that fails it writes nothing
// more, so that kfind ends saying so instead of printing a part as a whole.
class Printer {
 public:
  Printer(TextSink* out, bool csv, CsvStyle style, const DriveIdentities* drives)
      : out_(out), csv_(csv), style_(style), drives_(drives) {}

  void Header() {
    if (!csv_) return;
    Emit("name,extension,directory,date recorded,size,creation date,location,volume label");
    Emit(kCsvLineEnd);
  }

  // `lastSeen`: where the Mole last saw an entry without a directory, or "".
  void Print(const ScannedEntry& d, const char* lastSeen = "") {
    char line[kCsvLineSize];
    if (!csv_) {
      std::snprintf(line, sizeof line, "%s%s.%s", d.directory, d.fullName, d.ext);
      Emit(line);
      if (d.directory[0] == '\0' && lastSeen[0] != '\0') {
        Emit("  (last seen in ");
        Emit(lastSeen);
        Emit(")");
      }
      Emit(kLineEnd);
      return;
    }
    char number[kCsvNumberSize];
    char created[kCsvNumberSize] = "";
    if (d.creationDate > 0) {
      std::snprintf(created, sizeof created, "%04d-%02d-%02d", d.creationDate / 10000,
                    d.creationDate / 100 % 100, d.creationDate % 100);
    }
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(d.fileSize));
    const char* fields[] = {d.fullName, d.ext,   d.directory, d.date, number, created,
                            LocationWord(d.locationClass), VolumeLabelOf(d.directory)};
    size_t length = 0;
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
      if (i > 0 && length + 1 < sizeof line) line[length++] = ',';
      AppendCsvField(fields[i], style_, line, &length, sizeof line);
    }
    Emit(line, length);
    Emit(kCsvLineEnd);
  }

  void PrintCount(size_t count) {
    char line[32];
    std::snprintf(line, sizeof line, "%lu%s", static_cast<unsigned long>(count), kLineEnd);
    Emit(line);
  }

  // The output's last bytes forced out; false when they, or anything
  // before them, could not be written.
  bool Finish() {
    if (!failed_ && !out_->Flush()) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  void Emit(const char* text) { Emit(text, std::strlen(text)); }
  void Emit(const char* text, size_t length) {
    if (!failed_ && !out_->Write(text, length)) failed_ = true;
  }

  const char* VolumeLabelOf(const char* directory) const {
    const unsigned char letter = os::UpperAscii(static_cast<unsigned char>(directory[0]));
    if (letter < 'A' || letter > 'Z' || directory[1] != ':') return "";
    const int index = letter - 'A';
    return drives_->known[index] ? drives_->identity[index].label : "";
  }

  TextSink* out_;
  bool csv_;
  CsvStyle style_;
  const DriveIdentities* drives_;
  bool failed_ = false;
};

// The query name as the Search button forms it: upper case (ASCII), cut
// before the first dot, " " for an empty text.
void FormExactQuery(const char* text, char (&name)[kMaxQueryName + 1]) {
  std::memset(name, 0, sizeof name);
  QueryNameOf(text, name);
  if (name[0] == '\0') name[0] = ' ';
}

// The records the query selects, in the file's order.
void SelectRecords(const Arguments& args, HistoryScan* scan, std::vector<int32_t>* records) {
  records->clear();
  switch (args.query) {
    case Query::kName: {
      char name[kMaxQueryName + 1];
      FormExactQuery(args.text.c_str(), name);
      int32_t record = scan->FindExact(name);
      if (record >= 0) records->push_back(record);
      return;
    }
    case Query::kPattern: {
      NamePattern pattern;
      FormNamePattern(args.text.c_str(), &pattern);
      scan->FindPattern(pattern, records);
      return;
    }
    case Query::kPrefix: scan->FindPrefix(args.text.c_str(), records); return;
    case Query::kMissing:
      scan->Select([scan](int32_t r) { return scan->LocationClass(r) == kNoKnownLocation; },
                   records);
      return;
    default: scan->Select([](int32_t) { return true; }, records);
  }
}

// The stored "%m/%d/%y" as year * 10000 + month * 100 + day, the years 80 to
// 99 in the 1900s and the rest in the 2000s; 0 for a date that is none.
int32_t RecordedDay(const char* date) {
  int month = 0;
  int day = 0;
  int year = 0;
  char end = '\0';
  if (std::sscanf(date, "%2d/%2d/%2d%c", &month, &day, &year, &end) != 3) return 0;
  if (month < 1 || month > 12 || day < 1 || day > 31 || std::strlen(date) != 8) return 0;
  return (year >= 80 ? 1900 + year : 2000 + year) * 10000 + month * 100 + day;
}

int32_t RecordedDayOf(const HistoryScan& scan, int32_t record) {
  char date[9];
  scan.RecordedDate(record, date);
  return RecordedDay(date);
}

bool InRange(int32_t day, int32_t after, int32_t before) {
  if (after != 0 && (day == 0 || day < after)) return false;
  if (before != 0 && (day == 0 || day >= before)) return false;
  return true;
}

bool PassesFilters(const Filters& f, const HistoryScan& scan, int32_t record) {
  if (f.larger >= 0 && scan.FileSize(record) <= f.larger) return false;
  if (f.smaller >= 0 && scan.FileSize(record) >= f.smaller) return false;
  if ((f.createdAfter || f.createdBefore) &&
      !InRange(scan.CreationDate(record), f.createdAfter, f.createdBefore))
    return false;
  if ((f.recordedAfter || f.recordedBefore) &&
      !InRange(RecordedDayOf(scan, record), f.recordedAfter, f.recordedBefore))
    return false;
  if (f.drive != '\0') {
    const char* directory = scan.Directory(record);
    if (os::UpperAscii(static_cast<unsigned char>(directory[0])) != f.drive || directory[1] != ':')
      return false;
  }
  return true;
}

// Name order first, so that entries equal by another key stay in it.
void Order(const Arguments& args, HistoryScan* scan, std::vector<int32_t>* records) {
  scan->SortInNameOrder(records);
  auto by = [records](auto key) {
    std::stable_sort(records->begin(), records->end(),
                     [&key](int32_t a, int32_t b) { return key(a, b); });
  };
  switch (args.sortKey) {
    case SortKey::kName: break;
    case SortKey::kSize:
      by([scan](int32_t a, int32_t b) { return scan->FileSize(a) < scan->FileSize(b); });
      break;
    case SortKey::kCreated:
      by([scan](int32_t a, int32_t b) { return scan->CreationDate(a) < scan->CreationDate(b); });
      break;
    case SortKey::kRecorded:
      by([scan](int32_t a, int32_t b) {
        return RecordedDayOf(*scan, a) < RecordedDayOf(*scan, b);
      });
      break;
    case SortKey::kDirectory:
      by([scan](int32_t a, int32_t b) {
        return os::CompareNamesIgnoringCase(scan->Directory(a), scan->Directory(b)) < 0;
      });
      break;
  }
  if (args.reverse) std::reverse(records->begin(), records->end());
}

// Beyond this many entries to print as CSV, compfile.mis is read whole.
constexpr size_t kStatsReadOneByOne = 4096;

bool NeedsEveryStatistic(const Arguments& args) {
  const Filters& f = args.filters;
  return f.larger >= 0 || f.smaller >= 0 || f.createdAfter || f.createdBefore ||
         args.sortKey == SortKey::kSize || args.sortKey == SortKey::kCreated;
}

// The last directory the Mole's log saw each entry in: the new one of its
// last line, or the old one when that line cleared it.
std::map<std::string, std::string> LastSeenDirectories(const char* home, TextSink* err) {
  std::map<std::string, std::string> lastSeen;
  std::vector<MoveLogLine> lines;
  if (!ReadMoveLogs(home, &lines)) {
    char line[os::kMaxPath + 64];
    std::snprintf(line, sizeof line, "kfind: %s\\%s: cannot be read\n", home, kMoveLogName);
    Put(err, line);
  }
  for (const MoveLogLine& line : lines) {
    const std::string& seen =
        line.newDirectory != kMoveLogNotFound ? line.newDirectory : line.oldDirectory;
    if (seen != kMoveLogNotFound) lastSeen[line.entry] = seen;
  }
  return lastSeen;
}

int RunQuery(const Arguments& args, const char* home, HistoryScan* scan, Printer* printer,
             TextSink* err) {
  std::vector<int32_t> records;
  SelectRecords(args, scan, &records);
  if (NeedsEveryStatistic(args) || (args.csv && !args.count && records.size() > kStatsReadOneByOne))
    scan->ReadAllStats();
  if (args.filters.Any()) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](int32_t r) { return !PassesFilters(args.filters, *scan, r); }),
                  records.end());
  }
  const int status = records.empty() ? kExitNothingMatched : kExitMatched;
  if (args.count) {
    printer->PrintCount(records.size());
    return status;
  }
  Order(args, scan, &records);
  if (args.limit >= 0 && records.size() > static_cast<size_t>(args.limit))
    records.resize(static_cast<size_t>(args.limit));
  std::map<std::string, std::string> lastSeen;
  if (args.query == Query::kMissing && !args.csv) lastSeen = LastSeenDirectories(home, err);
  printer->Header();
  for (int32_t record : records) {
    if (printer->Failed()) break;
    ScannedEntry entry;
    // A listing shows only the path: its statistics and drive stay unread.
    if (args.csv) {
      scan->Read(record, &entry);
    } else {
      scan->ReadPath(record, &entry);
    }
    const auto seen = lastSeen.find(MoveLogEntryText(entry.fullName, entry.ext));
    printer->Print(entry, seen == lastSeen.end() ? "" : seen->second.c_str());
  }
  return status;
}

int OutputFailure(TextSink* out, TextSink* err) {
  char line[300];
  std::snprintf(line, sizeof line, "kfind: the output could not be written: %.200s\n",
                out->FailureReason());
  Put(err, line);
  return kExitFailed;
}

}  // namespace

void AppendCsvField(const char* field, CsvStyle style, char* out, size_t* length,
                    size_t capacity) {
  size_t at = *length;
  bool quote = std::strpbrk(field, ",\"\r\n") != nullptr;
  auto put = [&](char c) {
    if (at + 1 < capacity) out[at++] = c;
  };
  if (quote) put('"');
  if (style == CsvStyle::kSpreadsheet && field[0] != '\0' && std::strchr("=+-@\t\r", field[0]))
    put('\'');
  for (const char* p = field; *p != '\0'; ++p) {
    if (*p == '"') put('"');
    put(*p);
  }
  if (quote) put('"');
  *length = at;
}

int Run(int argc, const char* const* argv, TextSink* out, TextSink* err) {
  Arguments args;
  int parsed = ParseArguments(argc, argv, &args, err);
  if (parsed == 0) parsed = ConvertQueryText(&args, err);
  if (parsed != 0) return parsed;
  if (args.help) {
    if (Put(out, kUsage) && out->Flush()) return kExitMatched;
    return OutputFailure(out, err);
  }
  char home[os::kMaxPath];
  if (args.home) {
    std::snprintf(home, sizeof home, "%s", args.home);
  } else {
    ReadHomeDirectory(home);
  }
  int opened = OpenHistory(home, err);
  if (opened != 0) return opened;
  HistoryScan scan;
  int32_t result = scan.Open(home);
  if (result != 0) {
    const char* file = "";
    const char* reason = "";
    DescribeOpenFailure(result, &file, &reason);
    return ReadFailure(err, home, file, reason);
  }
  const bool toUtf8 = !args.raw && (kNativeTextIsUtf8 || (args.utf8 && !out->IsConsole()));
  EncodingSink encoded(out, args.codePage, toUtf8);
  // Spreadsheets take a CSV file for UTF-8 by its byte-order mark.
  if (args.csv && args.utf8 && toUtf8 && !args.count && !out->Write("\xEF\xBB\xBF", 3))
    return OutputFailure(out, err);
  // A drives file that cannot be read leaves the labels empty.
  DriveIdentities drives;
  if (args.csv) LoadDriveIdentities(home, &drives);
  Printer printer(toUtf8 ? &encoded : out, args.csv && !args.count, args.csvStyle, &drives);
  int status = RunQuery(args, home, &scan, &printer, err);
  // Sizes and dates that could not be read are not zeros to print or filter by.
  if (scan.StatsFailed()) return ReadFailure(err, home, "compfile.mis", "cannot be read");
  if (!printer.Finish()) return OutputFailure(&encoded, err);
  return status;
}

}  // namespace kfind
