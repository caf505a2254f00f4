// The Mole's move log: one line of plain text in "mole.log" in the home
// directory for every directory the Mole clears or rewrites, so that a
// location it changed can always be traced back.
//
// A line reads
//   2026-12-31 21:40:05<TAB>IMG_0001.JPG<TAB>C:\PICS\<TAB>D:\NEW\<TAB>#1A2B3C4D
// (local date and time, the entry's full name and extension, the old
// directory, the new one or "not found", and the CRC-32 of everything before
// the last tab) and ends with CR LF. The lines of one change go to the file
// in one write, after a line end of their own when the file does not end in
// one, so a torn write leaves at most one broken line, which fails its
// checksum and is skipped by every reader.
//
// The log is bounded: a line that would take it past its limit first moves
// it over "mole.old" (the one before is replaced in one rename) and starts
// a new "mole.log", so the two files together hold at most twice the limit.
//
// A MoveLog belongs to the thread that writes through it (the Mole's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"

constexpr char kMoveLogName[] = "mole.log";
constexpr char kOldMoveLogName[] = "mole.old";
constexpr char kMoveLogNotFound[] = "not found";
constexpr uint32_t kMoveLogLimit = 2 * 1024 * 1024;

class MoveLog {
 public:
  explicit MoveLog(uint32_t limitBytes = kMoveLogLimit) : limitBytes_(limitBytes) {}
  MoveLog(const MoveLog&) = delete;
  MoveLog& operator=(const MoveLog&) = delete;

  // The log of the home directory `homeDirectory`; false when its paths do
  // not fit. Nothing is opened before the first line.
  bool SetHome(const char* homeDirectory);

  // Appends the line for the entry `fullName` (name and tail) with extension
  // `ext`, whose directory went from `oldDirectory` to `newDirectory`
  // (nullptr: "not found", none known before, or cleared). False when the
  // line could not be written whole; the caller goes on with its change
  // either way.
  bool Record(const char* fullName, const char* ext, const char* oldDirectory,
              const char* newDirectory);

  // The same in two steps, for several changes made together: Add keeps
  // the line, WritePending writes every kept line in one write (before the
  // changes they stand for are made).
  bool Add(const char* fullName, const char* ext, const char* oldDirectory,
           const char* newDirectory);
  bool WritePending();

 private:
  bool OpenLog();
  bool Rotate();

  uint32_t limitBytes_;
  char logPath_[os::kMaxPath] = {};
  char oldPath_[os::kMaxPath] = {};
  os::File file_;
  uint32_t size_ = 0;        // the open log's length as far as this object wrote it
  bool endsInLine_ = true;   // the open log ends with a line end (or is empty)
  bool rotationFailed_ = false;
  std::string pending_;  // whole lines not yet written
};

// One line of the log as a reader takes it.
struct MoveLogLine {
  std::string when;          // "2026-12-31 21:40:05"
  std::string entry;         // full name, "." and extension ("NAME" without one)
  std::string oldDirectory;  // kMoveLogNotFound when none was known
  std::string newDirectory;  // kMoveLogNotFound when the directory was cleared
};

// The whole lines of `text` (a log's bytes), oldest first; a torn, damaged
// or foreign line is skipped.
std::vector<MoveLogLine> ParseMoveLog(const std::string& text);

// Every whole line of the home's two logs, oldest first ("mole.old", then
// "mole.log"); a missing log holds none. Reads through read-only shared
// handles, so it runs beside the Mole. False when a log that is there cannot
// be read (then `lines` holds what could).
bool ReadMoveLogs(const char* homeDirectory, std::vector<MoveLogLine>* lines);

// The entry text a line names for `fullName` and `ext`: "NAME.EXT", or
// "NAME" without an extension.
std::string MoveLogEntryText(const char* fullName, const char* ext);
