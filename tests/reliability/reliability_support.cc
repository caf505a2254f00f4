// The reliability tests' shared pieces (see reliability_support.h).
#include "tests/reliability/reliability_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "database/file_access.h"
#include "database/history_database.h"
#include "platform/os.h"
#include "tests/support/test_support.h"

namespace reliability {
namespace {

// Builds entries, reads a whole open history through the browsing and lookup calls, and copies the
// database files to and from memory. Tests compare the resulting History and Snapshot values
// instead of looking into the database. ReadHistory takes its names from BrowseNames and looks
// each one up, so both need an open database; the snapshot functions work on the files alone.
const char* const kDatabaseFiles[] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                      "compfile.dir", "compfile.mis"};

}  // namespace

int Scale() {
  const char* text = std::getenv("KESTROVA_RELIABILITY_SCALE");
  int scale = text ? std::atoi(text) : 1;
  // Unset, non-numeric, zero and negative values all give 1, so loops scaled by this run at least
  // once.
  return scale > 0 ? scale : 1;
}

EntryBuffer Entry(const std::string& name, const char* ext) {
  EntryBuffer entry{};
  // A name too long for the field is cut to fit and stays terminated.
  std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
  std::snprintf(entry.ext, sizeof entry.ext, "%s", ext);
  std::strcpy(entry.date, "07/04/26");
  return entry;
}

std::vector<std::string> BrowseNames() {
  std::vector<std::string> names;
  if (GetEntryCount() <= 0) return names;
  EntryBuffer entry = Entry("");
  char text[kDisplayTextSize];
  if (SeekEntry(&entry, text) == 0) return names;
  // The size limit ends a walk that never reaches its end: with 3 entries it stops at 4 names, one
  // too many, which a comparison can notice.
  do {
    names.push_back(text);
  } while (NextEntry(&entry, text) == 1 && names.size() <= static_cast<size_t>(GetEntryCount()));
  return names;
}

namespace {

// What the entry's record, its tail and its statistics hold; the entry has
// just been found by `entry`'s name.
void ReadStoredParts(EntryBuffer* entry, Seen* seen) {
  if (GetRecordIndex(entry) != 0) return;
  os::MutexLock lock(GetDatabaseMutex());
  HistoryRecord record{};
  ReadStoredRecord(entry->recordIndex, &record);
  if (record.dirOffset != 0) seen->directory = ResolveDirectory(record.dirOffset);
  NameTableEntry slot{};
  slot.recordIndex = entry->recordIndex;
  char tail[kTailReadSize + 1] = {};
  ReadTail(slot, tail);
  seen->tail.assign(tail, strnlen(tail, kTailReadSize));
  unsigned char stats[kFileStatsRecordSize] = {};
  if (ReadAt(historyDatabase.misFile, Bytes(entry->recordIndex, kFileStatsRecordSize), stats,
             sizeof stats)) {
    DecodeFileStatsRecord(stats, &seen->stats);
  } else {
    seen->stats.reserved1 = -1;  // reads as unreadable, unlike any stored record
  }
}

}  // namespace

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.path << "." << seen.ext << " " << seen.date << " dir \"" << seen.directory
       << "\" tail \"" << seen.tail << "\" size " << seen.stats.fileSize << " created "
       << seen.stats.creationDate << " reserved " << seen.stats.reserved1 << ","
       << seen.stats.reserved2;
}

Seen ReadSeen(const std::string& fullName) {
  Seen seen;
  EntryBuffer entry = Entry(fullName, "");
  if (ReadEntry(&entry) != 0) {
    seen.path = "<not found>";
    return seen;
  }
  seen.ext.assign(entry.ext, strnlen(entry.ext, sizeof entry.ext));
  seen.date.assign(entry.date, strnlen(entry.date, sizeof entry.date));
  seen.path.assign(entry.name, strnlen(entry.name, sizeof entry.name));
  EntryBuffer again = Entry(fullName, "");
  ReadStoredParts(&again, &seen);
  return seen;
}

History ReadHistory() {
  History history;
  const std::vector<std::string> names = BrowseNames();
  for (const std::string& name : names) {
    Seen seen;
    // Damage can leave two entries of one name (a tail cut off); a lookup
    // by name reaches one of them, and which one is not part of the order.
    const auto alike = std::count(names.begin(), names.end(), name);
    if (alike > 1) {
      seen.path = "<one of " + std::to_string(alike) + " alike>";
    } else {
      seen = ReadSeen(name);
    }
    history.emplace(name, seen);
  }
  return history;
}

namespace {

// The first few of many lines, and how many more there were.
class Lines {
 public:
  void Add(const std::string& line) {
    if (++count_ <= kShown) text_ += line + "\n";
  }
  std::string Text() const {
    return count_ <= kShown ? text_
                            : text_ + "... and " + std::to_string(count_ - kShown) + " more\n";
  }

 private:
  static constexpr int kShown = 8;
  std::string text_;
  int count_ = 0;
};

std::string Shown(const Seen& seen) {
  std::ostringstream out;
  PrintTo(seen, &out);
  return out.str();
}

}  // namespace

std::string Differences(const History& expected, const History& after) {
  Lines lines;
  for (const auto& item : expected) {
    auto found = after.find(item.first);
    if (found == after.end()) {
      lines.Add(item.first + ": gone");
    } else if (after.count(item.first) != expected.count(item.first)) {
      lines.Add(item.first + ": " + std::to_string(after.count(item.first)) + " times");
    } else if (expected.count(item.first) == 1 && found->second != item.second) {
      lines.Add(item.first + ": " + Shown(item.second) + " -> " + Shown(found->second));
    }
  }
  for (const auto& item : after) {
    if (!expected.count(item.first)) lines.Add(item.first + ": new " + Shown(item.second));
  }
  return lines.Text();
}

namespace {

// Whether the Mole's verification may take this directory from an entry
// whose file it does not find there: only on a fixed drive.
bool OnFixedDrive(const std::string& directory) {
  if (directory.size() < 3 || directory[1] != ':' || directory[2] != '\\') return false;
  return os::DriveTypeOf(directory.substr(0, 3).c_str()) == os::DriveType::kFixed;
}

// Whether `after` is `before` relocated to a directory holding its file.
bool RelocatedToItsFile(const std::string& fullName, const Seen& before, const Seen& after) {
  if (after.directory.empty()) return false;
  Seen relocated = before;
  relocated.directory = after.directory;
  relocated.path = after.directory + fullName;
  return after == relocated && testsupport::Exists(relocated.path + "." + before.ext);
}

}  // namespace

bool MoleMayHaveLeft(const History& before, const History& clean, const History& after,
                     std::string* why) {
  why->clear();
  if (after.size() != before.size()) {
    *why = std::to_string(before.size()) + " entries before, " + std::to_string(after.size()) +
           " after:\n" + Differences(before, after);
    return false;
  }
  for (const auto& item : before) {
    auto found = after.find(item.first);
    if (found == after.end() || after.count(item.first) != before.count(item.first)) {
      *why = item.first + ": gone or doubled";
      return false;
    }
    if (found->second == item.second) continue;
    auto cleanFound = clean.find(item.first);
    const bool touched = cleanFound != clean.end() && cleanFound->second != item.second;
    if (touched && found->second == cleanFound->second) continue;
    // Found again in another place that holds its file (the walk may meet
    // several, and a stopped run ends at any of them).
    if (touched && RelocatedToItsFile(item.first, item.second, found->second)) continue;
    // Verified missing and not found again before the failure.
    if (touched && OnFixedDrive(item.second.directory) &&
        found->second == item.second.WithoutDirectory(item.first)) {
      continue;
    }
    *why = item.first + ": " + Shown(item.second) + " -> " + Shown(found->second) +
           (touched ? " (the undisturbed run left " + Shown(cleanFound->second) + ")"
                    : " (the undisturbed run left it alone)");
    return false;
  }
  return true;
}

Snapshot TakeSnapshot(const std::string& home) {
  Snapshot files;
  for (const char* name : kDatabaseFiles)
    files[name] = testsupport::ReadBytes(testsupport::PathIn(home, name));
  return files;
}

void WriteSnapshot(const std::string& home, const Snapshot& files) {
  for (const auto& file : files)
    testsupport::WriteBytes(testsupport::PathIn(home, file.first.c_str()), file.second);
  // Clears leftover work files, so that an earlier run cannot affect the next open.
  RemoveScratch(home);
}

void RemoveScratch(const std::string& home) {
  for (const char* name : {"compfile.tmp", "misfile.tmp", "compfile.rsq", "drill.tmp"})
    os::RemoveFile(testsupport::PathIn(home, name).c_str());
}

}  // namespace reliability
