// kfind's queries and output (see kfind.h).
#include "kfind/kfind.h"

#include <cstdio>
#include <cstring>

#include "database/database.h"
#include "database/drive_identities.h"
#include "database/stored_name.h"
#include "database/file_access.h"
#include "database/message_ids.h"
#include "database/pattern.h"
#include "database/records.h"
#include "platform/ascii_case.h"
#include "platform/os.h"
#include "shell/settings.h"

namespace kfind {
namespace {

#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif
constexpr char kCsvLineEnd[] = "\r\n";

const char kUsage[] =
    "Usage: kfind [--home DIR] [--csv] QUERY\n"
    "Prints entries of the Kestrova history, one full path per line, in name order.\n"
    "It only reads: the history may be open in kestrova.exe meanwhile.\n"
    "Queries:\n"
    "  NAME           the entry of exactly that name, as the Search button finds it\n"
    "                 (upper case; anything from the first dot on is ignored)\n"
    "  PATTERN        the entries matching a name with * (any run of characters) or\n"
    "                 ? (one character), in any case; after a dot, the extension:\n"
    "                 kfind \"*HOLIDAY*\"   kfind \"*.NEF\"   kfind \"IMG_00??.JPG\"\n"
    "  --prefix TEXT  the entries whose names begin with TEXT\n"
    "  --missing      the entries with no known location\n"
    "  --all          every entry\n"
    "Options:\n"
    "  --home DIR     the home directory (default: the one that KESTROVA.INI in the\n"
    "                 Windows directory names, as kestrova.exe finds it)\n"
    "  --csv          CSV (RFC 4180) with a header row: name, extension, directory,\n"
    "                 date recorded, size, creation date, location, volume label\n"
    "                 (the label of the disk the directory's drive letter was when\n"
    "                 the history first met it; empty when not known)\n"
    "  --help         this text\n"
    "Exit status: 0 something matched, 1 nothing matched, 2 a usage error or a\n"
    "history that cannot be read.\n";

enum class Query { kNone, kName, kPattern, kPrefix, kMissing, kAll };

struct Arguments {
  Query query = Query::kNone;
  const char* text = "";
  const char* home = nullptr;
  bool csv = false;
  bool help = false;
};

void Put(TextSink* sink, const char* text) { sink->Write(text, std::strlen(text)); }

int UsageError(TextSink* err, const char* what) {
  char line[512];
  std::snprintf(line, sizeof line, "kfind: %s (kfind --help shows the usage)\n", what);
  Put(err, line);
  return kExitFailed;
}

bool SetQuery(Arguments* args, Query query, const char* text) {
  if (args->query != Query::kNone) return false;
  args->query = query;
  args->text = text;
  return true;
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
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      args->help = true;
    } else if (std::strcmp(arg, "--csv") == 0) {
      args->csv = true;
    } else if (std::strcmp(arg, "--home") == 0 || std::strcmp(arg, "--prefix") == 0) {
      if (i + 1 >= argc) {
        char what[64];
        std::snprintf(what, sizeof what, "%s needs a value", arg);
        return UsageError(err, what);
      }
      if (arg[2] == 'h') {
        args->home = argv[++i];
      } else if (!SetQuery(args, Query::kPrefix, argv[++i])) {
        return UsageError(err, "more than one query given");
      }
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
  return 0;
}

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

constexpr const char* kHistoryFiles[] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                         "compfile.dir", "compfile.mis"};

bool PathIn(const char* home, const char* name, char (&path)[os::kMaxPath]) {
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
  if (PathIn(home, "compfile.del", path) && os::FileExists(path))
    return ReadFailure(err, home, "compfile.del",
                       "a deletion was interrupted; start kestrova.exe to finish it");
  int32_t result = OpenDatabaseReadOnly(home);
  if (result == 0) return 0;
  const char* file = "";
  const char* reason = "";
  DescribeOpenFailure(result, &file, &reason);
  return ReadFailure(err, home, file, reason);
}

const char* LocationWord(uint8_t locationClass) {
  switch (locationClass) {
    case 2: return "fixed disk";
    case 1: return "not a fixed disk";
    default: return "no known location";
  }
}

struct EntryDetails {
  char fullName[kDisplayTextSize];
  char ext[4];
  char date[9];
  char directory[os::kMaxPath];
  uint32_t size;
  int32_t creationDate;
  uint8_t locationClass;
};

void CopyBounded(char* to, size_t capacity, const char* from, size_t fromSize) {
  size_t length = strnlen(from, fromSize);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// Everything about slot `slot`, read as the loader reads it: an offset
// beyond its data designates nothing. Caller holds the mutex.
void ReadDetails(int32_t slot, const char* fullName, EntryDetails* details) {
  HistoryDatabase& db = historyDatabase;
  std::memset(details, 0, sizeof *details);
  const NameTableEntry& entry = db.NameTable()[slot];
  CopyBounded(details->fullName, sizeof details->fullName, fullName, kDisplayTextSize);
  details->locationClass = entry.locationClass;
  HistoryRecord record;
  ReadStoredRecord(entry.recordIndex, &record);
  CopyBounded(details->ext, sizeof details->ext, record.ext, sizeof record.ext);
  CopyBounded(details->date, sizeof details->date, record.date, sizeof record.date);
  int32_t dirAt = DecodeOffset(record.dirOffset);
  if (record.dirOffset != 0 && dirAt >= 0 && dirAt < db.directoryBytes) {
    const char* directory = ResolveDirectory(record.dirOffset);
    CopyBounded(details->directory, sizeof details->directory, directory, os::kMaxPath);
  }
  unsigned char stats[kFileStatsRecordSize];
  if (ReadAt(db.misFile, Bytes(entry.recordIndex, kFileStatsRecordSize), stats, sizeof stats)) {
    FileStatsRecord decoded;
    DecodeFileStatsRecord(stats, &decoded);
    details->size = decoded.fileSize;
    details->creationDate = decoded.creationDate;
  }
}

// The full name of a slot read afresh (the exact lookup takes no snapshot).
void FullNameOfSlot(int32_t slot, char (&fullName)[kDisplayTextSize]) {
  const NameTableEntry& entry = historyDatabase.NameTable()[slot];
  CopyBounded(fullName, sizeof fullName, entry.name, sizeof entry.name);
  if (!entry.hasTail) return;
  char tail[kTailReadSize];
  if (ReadTail(entry, tail) == 0) return;
  size_t length = std::strlen(fullName);
  CopyBounded(fullName + length, sizeof fullName - length, tail, sizeof tail);
}

// The text of a number or a date in a CSV line, and of the longest location word.
constexpr size_t kCsvNumberSize = 16;
constexpr size_t kCsvLocationSize = sizeof "no known location";
// A CSV line at its longest: every field quoted and made of quotes only
// (a damaged history can hold them), the six commas and the NUL.
constexpr size_t kCsvLineSize = 2 * (sizeof(EntryDetails::fullName) + sizeof(EntryDetails::ext) +
                                     sizeof(EntryDetails::directory) + sizeof(EntryDetails::date) +
                                     2 * kCsvNumberSize + kCsvLocationSize +
                                     sizeof(os::VolumeIdentity::label)) +
                                8;

class Printer {
 public:
  Printer(TextSink* out, bool csv, const DriveIdentities* drives)
      : out_(out), csv_(csv), drives_(drives) {
    if (csv_) {
      Put(out_, "name,extension,directory,date recorded,size,creation date,location,volume label");
      Put(out_, kCsvLineEnd);
    }
  }

  void Print(const EntryDetails& d) {
    ++printed_;
    char line[kCsvLineSize];
    if (!csv_) {
      std::snprintf(line, sizeof line, "%s%s.%s%s", d.directory, d.fullName, d.ext, kLineEnd);
      Put(out_, line);
      return;
    }
    char number[kCsvNumberSize];
    char created[kCsvNumberSize] = "";
    if (d.creationDate > 0) {
      std::snprintf(created, sizeof created, "%04d-%02d-%02d", d.creationDate / 10000,
                    d.creationDate / 100 % 100, d.creationDate % 100);
    }
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(d.size));
    const char* fields[] = {d.fullName, d.ext,   d.directory, d.date, number, created,
                            LocationWord(d.locationClass), VolumeLabelOf(d.directory)};
    size_t length = 0;
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
      if (i > 0 && length + 1 < sizeof line) line[length++] = ',';
      AppendCsvField(fields[i], line, &length, sizeof line);
    }
    out_->Write(line, length);
    Put(out_, kCsvLineEnd);
  }

  int Status() const { return printed_ > 0 ? kExitMatched : kExitNothingMatched; }

 private:
  const char* VolumeLabelOf(const char* directory) const {
    const unsigned char letter = os::UpperAscii(static_cast<unsigned char>(directory[0]));
    if (directory[1] != ':' || letter < 'A' || letter > 'Z') return "";
    const int index = letter - 'A';
    return drives_->known[index] ? drives_->identity[index].label : "";
  }

  TextSink* out_;
  bool csv_;
  const DriveIdentities* drives_;
  long printed_ = 0;
};

// The query name as the Search button forms it: upper case (ASCII), cut
// before the first dot, " " for an empty text.
void FormExactQuery(const char* text, EntryBuffer* query) {
  std::memset(query, 0, sizeof *query);
  QueryNameOf(text, query->name);
  if (query->name[0] == '\0') query->name[0] = ' ';
}

int RunExact(const char* text, Printer* printer) {
  EntryBuffer query;
  FormExactQuery(text, &query);
  if (GetEntryCount() <= 0) return printer->Status();
  os::MutexLock lock(GetDatabaseMutex());
  if (FindEntry(&query) != 1) return printer->Status();
  int32_t slot = historyDatabase.foundPosition;
  char fullName[kDisplayTextSize];
  FullNameOfSlot(slot, fullName);
  EntryDetails details;
  ReadDetails(slot, fullName, &details);
  printer->Print(details);
  return printer->Status();
}

bool BeginsWithIgnoringCase(const char* name, const char* prefix) {
  for (; *prefix != '\0'; ++name, ++prefix) {
    unsigned char a = static_cast<unsigned char>(*name);
    unsigned char b = static_cast<unsigned char>(*prefix);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

int RunOverSnapshot(const Arguments& args, Printer* printer, TextSink* err) {
  NameSnapshot snapshot;
  if (!snapshot.Take()) {
    Put(err, "kfind: not enough memory to read the names\n");
    return kExitFailed;
  }
  NamePattern pattern;
  if (args.query == Query::kPattern) FormNamePattern(args.text, &pattern);
  os::MutexLock lock(GetDatabaseMutex());
  const NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t slot = 0; slot < snapshot.Count(); ++slot) {
    const char* fullName = snapshot.FullName(slot);
    bool selected = false;
    switch (args.query) {
      case Query::kPattern:
        selected = MatchesNamePattern(pattern, fullName, snapshot.Ext(slot));
        break;
      case Query::kPrefix: selected = BeginsWithIgnoringCase(fullName, args.text); break;
      case Query::kMissing: selected = table[slot].locationClass == 0; break;
      default: selected = true;
    }
    if (!selected) continue;
    EntryDetails details;
    ReadDetails(slot, fullName, &details);
    printer->Print(details);
  }
  return printer->Status();
}

}  // namespace

void AppendCsvField(const char* field, char* out, size_t* length, size_t capacity) {
  size_t at = *length;
  bool quote = std::strpbrk(field, ",\"\r\n") != nullptr;
  auto put = [&](char c) {
    if (at + 1 < capacity) out[at++] = c;
  };
  if (quote) put('"');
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
  if (parsed != 0) return parsed;
  if (args.help) {
    Put(out, kUsage);
    return kExitMatched;
  }
  char home[os::kMaxPath];
  if (args.home) {
    std::snprintf(home, sizeof home, "%s", args.home);
  } else {
    ReadHomeDirectory(home);
  }
  int opened = OpenHistory(home, err);
  if (opened != 0) {
    CloseDatabase();
    return opened;
  }
  // A drives file that cannot be read leaves the labels empty.
  DriveIdentities drives;
  if (args.csv) LoadDriveIdentities(home, &drives);
  Printer printer(out, args.csv, &drives);
  int status = args.query == Query::kName ? RunExact(args.text, &printer)
                                          : RunOverSnapshot(args, &printer, err);
  CloseDatabase();
  return status;
}

}  // namespace kfind
