// The start of the Mole's scan (its own handles on compfile.dat and
// compfile.ext, its own copy of compfile.dir) and the verification pass that
// checks every stored location.
#include <algorithm>
#include <cstring>

#include "database/database.h"
#include "database/drive_identities.h"
#include "database/file_access.h"
#include "database/records.h"
#include "database/stored_name.h"
#include "mole/mole_scan.h"
#include "platform/ascii_case.h"

namespace {

constexpr uint32_t kTestPathSize = 264;
constexpr uint32_t kDirectoryLineSize = 260;  // 259 characters and a NUL
// Records per read of the pass: one seek and one read per block instead of
// per record (15 KB on the Mole thread's stack).
constexpr int32_t kVerifyBlockRecords = 512;

// Appends `text` to the NUL-terminated `out`; false, with `out` unchanged,
// when the result would not fit in `size` bytes.
bool AppendText(char* out, size_t size, const char* text, size_t textLength) {
  size_t used = std::strlen(out);
  if (used + textLength + 1 > size) return false;
  std::memcpy(out + used, text, textLength);
  out[used + textLength] = '\0';
  return true;
}

bool AppendText(char* out, size_t size, const char* text) {
  return AppendText(out, size, text, std::strlen(text));
}

bool JoinPath(char* out, size_t size, const char* directory, const char* file) {
  out[0] = '\0';
  return AppendText(out, size, directory) && AppendText(out, size, file);
}

// Holds the database mutex, where there is one, for its scope: the drives
// file is written by adds on the main thread too.
class DatabaseLock {
 public:
  DatabaseLock() : mutex_(GetDatabaseMutex()) {
    if (mutex_ && mutex_->IsValid()) mutex_->Lock();
    else mutex_ = nullptr;
  }
  ~DatabaseLock() {
    if (mutex_) mutex_->Unlock();
  }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  os::NamedMutex* mutex_;
};

// The record count under the mutex: an add on the main thread changes it.
int32_t CountRecords() {
  os::NamedMutex* mutex = GetDatabaseMutex();
  if (!mutex || !mutex->IsValid()) return GetEntryCount();
  os::MutexLock lock(mutex);
  return GetEntryCount();
}

// Reads compfile.dir line by line as the database's own load does, so that
// every dirOffset designates the same string in both copies. False when the
// file has a size but cannot be read to its end: then no directory may be
// judged missing.
bool LoadDirectoryText(const char* dirPath, MoleScanContext* context) {
  uint32_t size = 0;
  os::SearchError error = os::SearchError::kNone;
  // Only a file that is not there has no text; a search that failed says
  // nothing, and taking it for an empty file would clear every directory.
  if (!os::FindFileSize(dirPath, &size, &error) && error != os::SearchError::kNotFound) return false;
  if (size == 0) return true;
  // A last line without a line end takes one byte more than the file.
  os::MemoryBlock& block = context->moleDirectoryText;
  if (!block.Allocate(static_cast<size_t>(size) + 1)) return false;
  os::TextFile text;
  if (!text.OpenForReading(dirPath, false)) return false;
  char line[kDirectoryLineSize];
  uint32_t used = 0;
  for (;;) {
    uint32_t length = 0;
    os::TextFile::LineResult result = text.ReadLine(line, sizeof line, &length);
    if (result == os::TextFile::LineResult::kEnd) break;
    if (result == os::TextFile::LineResult::kError) return false;
    // Over-long lines come back in pieces, each with its own NUL, and the
    // file may have grown since its size was taken.
    size_t needed = static_cast<size_t>(used) + length + 1;
    if (needed > block.Size() && !block.Resize(needed + kDirectoryLineSize)) return false;
    std::memcpy(block.Data() + used, line, length + 1);
    used = static_cast<uint32_t>(needed);
  }
  context->directoryTextBytes = used;
  return true;
}

// The directory string at a stored dirOffset, or nullptr when the offset
// lies outside the snapshot (such a record is left alone).
const char* DirectoryAt(const MoleScanContext& context, int32_t dirOffset) {
  int32_t offset = DecodeOffset(dirOffset);
  if (offset < 0 || static_cast<uint32_t>(offset) >= context.directoryTextBytes) return nullptr;
  return context.moleDirectoryText.Data() + offset;
}

// The record's full name: its name field, then the tail read through the
// Mole's own handle (a tail that cannot be read counts as empty).
void ReadFullName(MoleScanContext* context, const unsigned char* bytes, char* fullName) {
  const char* name = RecordName(bytes);
  size_t nameLength = strnlen(name, kNameFieldLength);
  std::memcpy(fullName, name, nameLength);
  fullName[nameLength] = '\0';
  int32_t tailOffset = RecordTailOffset(bytes);
  if (tailOffset == 0) return;
  char tail[kTailReadSize + 1] = {};
  uint32_t done = 0;
  if (!context->moleExtendFile.Seek(static_cast<uint32_t>(DecodeOffset(tailOffset))) ||
      !context->moleExtendFile.Read(tail, kTailReadSize, &done)) {
    return;
  }
  tail[done < kTailReadSize ? done : kTailReadSize] = '\0';
  std::strcat(fullName, tail);
}

// What the pass found of a record's file.
enum class Presence {
  kThere,      // a name in its directory stands for the entry
  kNotThere,   // its directory (or the drive) definitely says no such name
  kUndecided,  // a call failed: nothing is known of the file
};

struct Finding {
  Presence presence;
  os::SearchError error;  // with kUndecided, why
};

Finding There() { return {Presence::kThere, os::SearchError::kNone}; }
Finding NotThere() { return {Presence::kNotThere, os::SearchError::kNone}; }
Finding Undecided(os::SearchError error) { return {Presence::kUndecided, error}; }

// Failures that say the drive, not the folder, stopped answering.
bool IsDriveFailure(os::SearchError error) {
  return error == os::SearchError::kNotReady || error == os::SearchError::kUnreachable;
}

// A listing holding more names than this is not kept: its records are
// looked up one by one (8 bytes a name and short name).
constexpr size_t kMaxListedNames = 1000000;

// The entry a file name stands for, as one key (FNV-1a over the stored name,
// a NUL and the stored extension). Two names sharing a key can only make a
// missing file seem present, which keeps its record as it is.
uint64_t KeyOf(const char* name, const char* ext) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](unsigned char c) { hash = (hash ^ os::UpperAscii(c)) * 1099511628211ull; };
  for (const char* p = name; *p; ++p) add(static_cast<unsigned char>(*p));
  add(0);
  for (const char* p = ext; *p; ++p) add(static_cast<unsigned char>(*p));
  return hash;
}

// The key of a file name of ASCII bytes alone, without StoredNameOf's
// character steps (a code-page call per byte on Win32): such a name is cut
// at its first "." and its extension is the three bytes after it. False
// for other names, and for a name part too long for an entry.
bool KeyOfAsciiName(const char* fileName, uint64_t* key) {
  uint64_t hash = 14695981039346656037ull;
  size_t at = 0;
  for (; fileName[at] != '\0' && fileName[at] != '.'; ++at) {
    const unsigned char c = static_cast<unsigned char>(fileName[at]);
    if (c >= 0x80 || at >= kMaxStoredNameLength) return false;
    hash = (hash ^ os::UpperAscii(c)) * 1099511628211ull;
  }
  hash = hash * 1099511628211ull;  // the NUL between name and extension
  if (fileName[at] == '.') {
    for (size_t i = at + 1; i <= at + 3 && fileName[i] != '\0'; ++i) {
      const unsigned char c = static_cast<unsigned char>(fileName[i]);
      if (c >= 0x80) return false;
      hash = (hash ^ os::UpperAscii(c)) * 1099511628211ull;
    }
    for (const char* p = fileName + at + 1; *p; ++p) {
      if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
  }
  *key = hash;
  return true;
}

bool AddKeyOfFile(const char* fileName, std::vector<uint64_t>* keys) {
  if (fileName[0] == '\0') return true;
  uint64_t key = 0;
  if (!KeyOfAsciiName(fileName, &key)) {
    StoredName stored;
    if (!StoredNameOf(fileName, &stored)) return true;
    key = KeyOf(stored.name, stored.ext);
  }
  if (keys->size() >= kMaxListedNames) return false;
  keys->push_back(key);
  return true;
}

// How the pass matches an entry's name and extension.
struct EntryName {
  const char* name;  // the full name, as stored
  char ext[kExtFieldLength + 1];
  // The stored form of the whole "name.ext": an entry whose name holds a dot
  // (a typed add) stands for the file of that whole name too.
  StoredName whole;
  bool hasWhole = false;
  bool pattern = false;    // holds a search wildcard: any match of it counts
  bool highBytes = false;  // bytes a search folds by rules beyond ASCII
};

void DescribeEntryName(const char* fullName, const char* ext, EntryName* entry) {
  entry->name = fullName;
  const size_t extLength = strnlen(ext, kExtFieldLength);
  std::memcpy(entry->ext, ext, extLength);
  entry->ext[extLength] = '\0';
  for (const char* text : {fullName, static_cast<const char*>(entry->ext)}) {
    for (const char* p = text; *p; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (std::strchr("*?<>\"", c)) entry->pattern = true;
      if (c >= 0x80) entry->highBytes = true;
    }
  }
  if (std::strchr(fullName, '.')) {
    char whole[kTestPathSize] = "";
    if (AppendText(whole, sizeof whole, fullName) &&
        (entry->ext[0] == '\0' || (AppendText(whole, sizeof whole, ".") &&
                                   AppendText(whole, sizeof whole, entry->ext)))) {
      entry->hasWhole = StoredNameOf(whole, &entry->whole);
    }
  }
}

bool Listed(const FolderListing& listing, const EntryName& entry) {
  auto holds = [&listing](uint64_t key) {
    return std::binary_search(listing.keys.begin(), listing.keys.end(), key);
  };
  return holds(KeyOf(entry.name, entry.ext)) ||
         (entry.hasWhole && holds(KeyOf(entry.whole.name, entry.whole.ext)));
}

bool EqualIgnoringCase(const char* a, const char* b) {
  return os::CompareNamesIgnoringCase(a, b) == 0;
}

// True when the file `fileName` is one the entry stands for.
bool StandsForEntry(const char* fileName, const EntryName& entry) {
  if (fileName[0] == '\0') return false;
  if (IsFileOfEntry(fileName, entry.name, entry.ext)) return true;
  if (entry.hasWhole && IsFileOfEntry(fileName, entry.whole.name, entry.whole.ext)) return true;
  if (!entry.highBytes) return false;
  StoredName stored;
  return StoredNameOf(fileName, &stored) && EqualIgnoringCase(stored.name, entry.name) &&
         EqualIgnoringCase(stored.ext, entry.ext);
}

// The kept listing of `directory`, or nullptr.
const FolderListing* KeptListingOf(MoleScanContext* context, const char* directory) {
  for (FolderListing& listing : context->listings) {
    if (listing.directory == directory) {
      listing.lastUse = ++context->listingUses;
      return &listing;
    }
  }
  return nullptr;
}

// Keys kept in a slot's storage when it is reused for another folder; the
// storage of a larger listing is released, so that a few huge folders do
// not stay held for the whole pass.
constexpr size_t kKeptKeyCapacity = 65536;

// The least recently used listing, emptied for `directory`'s names.
FolderListing& FreeListingFor(MoleScanContext* context) {
  FolderListing* oldest = &context->listings[0];
  for (FolderListing& listing : context->listings) {
    if (listing.lastUse < oldest->lastUse) oldest = &listing;
  }
  oldest->directory = nullptr;
  oldest->keys.clear();
  if (oldest->keys.capacity() > kKeptKeyCapacity) std::vector<uint64_t>().swap(oldest->keys);
  oldest->lastUse = ++context->listingUses;
  return *oldest;
}

// Lists `directory` into a kept listing; nullptr when it could not be
// listed whole (then the folder is remembered for the rest of the pass).
const FolderListing* ListDirectory(MoleScanContext* context, const char* directory) {
  if (context->unlistedFolders.count(directory)) return nullptr;
  FolderListing& listing = FreeListingFor(context);
  char pattern[kTestPathSize] = "";
  if (!AppendText(pattern, sizeof pattern, directory) ||
      !AppendText(pattern, sizeof pattern, "*.*")) {
    context->unlistedFolders[directory] = os::SearchError::kOther;
    return nullptr;
  }
  os::FileSearch search;
  if (search.Start(pattern)) {
    do {
      const os::FindData& found = search.Current();
      if (!AddKeyOfFile(found.name, &listing.keys) ||
          !AddKeyOfFile(found.shortName, &listing.keys)) {
        listing.keys.clear();
        std::vector<uint64_t>().swap(listing.keys);
        context->unlistedFolders[directory] = os::SearchError::kNone;
        return nullptr;
      }
    } while (search.Next());
  }
  // A folder that is gone holds no names; any other failure tells nothing.
  const os::SearchError error = search.Error();
  if (error != os::SearchError::kNone && !os::SaysNotThere(error)) {
    listing.keys.clear();
    context->unlistedFolders[directory] = error;
    return nullptr;
  }
  std::sort(listing.keys.begin(), listing.keys.end());
  listing.directory = directory;
  return &listing;
}

// A search for the names that can stand for the entry ("name.ext*"), each
// checked against it; `pattern` is its own search for a wildcard name.
Finding SearchForEntry(const char* directory, const EntryName& entry) {
  char pattern[kTestPathSize] = "";
  if (!AppendText(pattern, sizeof pattern, directory) ||
      !AppendText(pattern, sizeof pattern, entry.name) ||
      (entry.ext[0] != '\0' && (!AppendText(pattern, sizeof pattern, ".") ||
                                !AppendText(pattern, sizeof pattern, entry.ext))) ||
      (!entry.pattern && !AppendText(pattern, sizeof pattern, "*"))) {
    return Undecided(os::SearchError::kOther);
  }
  os::FileSearch search;
  if (search.Start(pattern)) {
    do {
      const os::FindData& found = search.Current();
      if (entry.pattern || StandsForEntry(found.name, entry) ||
          StandsForEntry(found.shortName, entry))
        return There();
    } while (search.Next());
  }
  const os::SearchError error = search.Error();
  if (error == os::SearchError::kNone || os::SaysNotThere(error)) return NotThere();
  return Undecided(error);
}

// The look-up of the one path "directory\name.ext" (cheap): kThere when a
// file or folder has that very name.
Finding LookUpOwnPath(const char* path, size_t nameAt, bool* asked) {
  *asked = false;
  if (!os::PathEndsInNameMatchingOnlyItself(path, nameAt)) return Undecided(os::SearchError::kNone);
  *asked = true;
  os::FindData found;
  os::SearchError error = os::SearchError::kNone;
  switch (os::LookUpExactPath(path, &found, &error)) {
    case os::ExactLookup::kFound: return There();
    case os::ExactLookup::kMissing: return NotThere();
    case os::ExactLookup::kUnknown: break;
  }
  return Undecided(error);
}

Finding JudgeFromListing(const FolderListing& listing, const char* directory,
                         const EntryName& entry) {
  if (Listed(listing, entry)) return There();
  return entry.highBytes ? SearchForEntry(directory, entry) : NotThere();
}

// A folder that is not there: it holds no names for the rest of the pass.
void NoteFolderGone(MoleScanContext* context, const char* directory) {
  FreeListingFor(context).directory = directory;
}

// Whether the entry's file is in `directory`, at the cost of at most one
// slow call (a listing or a search) besides cheap look-ups of one path;
// `path` is directory, name, "." and extension, its name at `nameAt`.
Finding LookForEntryFile(MoleScanContext* context, const char* directory, const EntryName& entry,
                      const char* path, size_t nameAt) {
  const bool again = directory == context->lastDirectory;
  context->lastDirectory = directory;
  if (entry.pattern) return SearchForEntry(directory, entry);
  if (const FolderListing* kept = KeptListingOf(context, directory))
    return JudgeFromListing(*kept, directory, entry);
  auto unlisted = context->unlistedFolders.find(directory);
  if (unlisted != context->unlistedFolders.end() && unlisted->second != os::SearchError::kNone)
    return Undecided(unlisted->second);
  const bool listable = unlisted == context->unlistedFolders.end();
  // The second record in a row of a folder lists it: one listing answers
  // for all its records.
  if (again && listable) {
    if (const FolderListing* listed = ListDirectory(context, directory))
      return JudgeFromListing(*listed, directory, entry);
  }
  bool asked = false;
  Finding own = LookUpOwnPath(path, nameAt, &asked);
  if (own.presence == Presence::kThere) return own;
  if (own.presence == Presence::kUndecided && IsDriveFailure(own.error)) return own;
  if (asked && own.presence == Presence::kNotThere) {
    // Cheap again: whether the folder itself is there (a drive's root
    // always is, while the drive answers).
    char folder[kTestPathSize];
    const size_t length = nameAt - 1;
    os::FindData found;
    if (length > 2 && length < sizeof folder) {
      std::memcpy(folder, directory, length);
      folder[length] = '\0';
      if (os::LookUpExactPath(folder, &found) == os::ExactLookup::kMissing) {
        NoteFolderGone(context, directory);
        return NotThere();
      }
    }
  }
  // No file of that very name: the names that stand for the entry otherwise
  // (photo.jpeg for PHOTO.JPE) are told by a listing of the folder, or, for a
  // folder too large to hold, by a search.
  if (listable && !context->unlistedFolders.count(directory)) {
    if (const FolderListing* listed = ListDirectory(context, directory))
      return JudgeFromListing(*listed, directory, entry);
  }
  unlisted = context->unlistedFolders.find(directory);
  if (unlisted != context->unlistedFolders.end() && unlisted->second != os::SearchError::kNone)
    return Undecided(unlisted->second);
  return SearchForEntry(directory, entry);
}

DriveJudgement& JudgementOf(MoleScanContext* context, const char* directory) {
  char root[4];
  DriveRootOf(directory, root);
  const unsigned char letter = os::UpperAscii(static_cast<unsigned char>(root[0]));
  const int index = root[1] == ':' && letter >= 'A' && letter <= 'Z' ? letter - 'A' : 26;
  return context->drives[index];
}

bool SameIdentity(const os::VolumeIdentity& a, const os::VolumeIdentity& b) {
  return a.serial == b.serial && std::strcmp(a.label, b.label) == 0;
}

void AskIdentity(DriveJudgement* drive, const char* root) {
  if (drive->identityAsked) return;
  drive->identityAsked = true;
  drive->identityKnown = os::VolumeIdentityOf(root, &drive->identity);
}

// A file was found on the drive: a drive the history has no identity for
// learns it now.
void NoteDriveOfFoundFile(MoleScanContext* context, const char* directory) {
  DriveJudgement& drive = JudgementOf(context, directory);
  if (drive.recorded || drive.identityAsked) return;
  char root[4];
  DriveRootOf(directory, root);
  if (root[1] != ':') return;
  AskIdentity(&drive, root);
  if (!drive.identityKnown) return;
  DatabaseLock lock;
  if (RecordDriveIdentity(context->homeDirectory, root[0], drive.identity)) {
    drive.recorded = true;
    drive.recordedIdentity = drive.identity;
  }
}

// What a file that is not in its directory tells: only a fixed drive that is
// still the disk the history knows under its letter, and that answers now,
// shows that the file is gone from its place.
bool AbsenceIsProven(MoleScanContext* context, const char* directory) {
  DriveJudgement& drive = JudgementOf(context, directory);
  char root[4];
  DriveRootOf(directory, root);
  if (!drive.typeAsked) {
    drive.type = os::DriveTypeOf(root);
    drive.typeAsked = true;
  }
  if (drive.type != os::DriveType::kFixed) return false;
  if (drive.recorded) {
    AskIdentity(&drive, root);
    if (!drive.identityKnown || !SameIdentity(drive.identity, drive.recordedIdentity)) return false;
  }
  // The type was asked once; whether the drive is still there is asked now.
  if (!os::DriveAnswers(root)) {
    drive.silent = true;
    return false;
  }
  return true;
}

void SetClass(const char* fullName, uint8_t locationClass) {
  EntryBuffer entry{};
  std::strcpy(entry.name, fullName);
  SetLocationClass(&entry, locationClass);
}

void VerifyRecord(MoleScanContext* context, int32_t index, unsigned char* bytes) {
  if (IsDamagedRecord(bytes)) return;  // never searched for nor rewritten
  int32_t dirOffset = RecordDirOffset(bytes);
  if (dirOffset == 0) return;
  if (context->directoryTextBytes == 0) {
    WriteRecordDirectory(&context->moleDataFile, index, bytes, 0);
    return;
  }
  const char* directory = DirectoryAt(*context, dirOffset);
  if (!directory) return;
  // name (8) + tail (248) + NUL fits the EntryBuffer's name field.
  char fullName[sizeof(EntryBuffer::name)];
  ReadFullName(context, bytes, fullName);
  const char* ext = RecordExt(bytes);
  char path[kTestPathSize];
  // A path that does not fit cannot name an existing file; it is passed over
  // rather than judged by a cut copy.
  if (!JoinPath(path, sizeof path, directory, fullName) || !AppendText(path, sizeof path, ".") ||
      !AppendText(path, sizeof path, ext, strnlen(ext, kExtFieldLength))) {
    return;
  }
  DriveJudgement& drive = JudgementOf(context, directory);
  if (drive.silent) {
    SetClass(fullName, kNotFixedDisk);
    return;
  }
  EntryName entry;
  DescribeEntryName(fullName, ext, &entry);
  const Finding finding = LookForEntryFile(context, directory, entry, path, std::strlen(directory));
  switch (finding.presence) {
    case Presence::kThere:
      NoteDriveOfFoundFile(context, directory);
      NoteFoundInPlace(context, index);
      return;
    case Presence::kUndecided:
      if (IsDriveFailure(finding.error)) drive.silent = true;
      SetClass(fullName, kNotFixedDisk);
      return;
    case Presence::kNotThere: break;
  }
  if (AbsenceIsProven(context, directory)) {
    context->moveLog.Record(fullName, ext, directory, nullptr);
    WriteRecordDirectory(&context->moleDataFile, index, bytes, 0);
    SetClass(fullName, kNoKnownLocation);
  } else {
    // The medium may only be absent, or be another disk: the directory stays.
    SetClass(fullName, kNotFixedDisk);
  }
}

ScanStep VerifyOneRecordAtATime(MoleScanContext* context) {
  for (int32_t index = 0; index < context->recordCount; ++index) {
    if (StopRequested(MoleCheckpoint::kRecord)) return ScanStep::kStopped;
    unsigned char bytes[kHistoryRecordSize];
    if (!ReadRecordBytes(&context->moleDataFile, index, bytes)) break;
    VerifyRecord(context, index, bytes);
  }
  return ScanStep::kGoOn;
}

// Reads up to `count` records from record `first` on; the number of whole
// records read (0 when the read fails).
int32_t ReadRecordBlock(os::File* file, int32_t first, int32_t count, unsigned char* bytes) {
  uint32_t done = 0;
  if (!ReadBlockAt(*file, Bytes(first, kHistoryRecordSize), bytes, Bytes(count, kHistoryRecordSize),
                   &done))
    return 0;
  return static_cast<int32_t>(done / kHistoryRecordSize);
}

// The same pass with a block of records per read. The next block is read
// only after the checkpoint of its first record, and the pass ends at the
// first record that did not come whole, as the record-by-record pass does.
// Only the Mole writes these records while it runs (adds land beyond the
// count taken at its start), so the bytes of a block stay those on disk.
ScanStep VerifyInBlocks(MoleScanContext* context) {
  unsigned char block[kVerifyBlockRecords * kHistoryRecordSize];
  int32_t blockFirst = 0;
  int32_t blockRecords = 0;
  bool blockCameShort = false;
  for (int32_t index = 0; index < context->recordCount; ++index) {
    if (StopRequested(MoleCheckpoint::kRecord)) return ScanStep::kStopped;
    if (index == blockFirst + blockRecords) {
      if (blockCameShort) break;
      const int32_t wanted = std::min(kVerifyBlockRecords, context->recordCount - index);
      blockFirst = index;
      blockRecords = ReadRecordBlock(&context->moleDataFile, index, wanted, block);
      blockCameShort = blockRecords < wanted;
      if (blockRecords == 0) break;
    }
    VerifyRecord(context, index,
                 block + static_cast<size_t>(index - blockFirst) * kHistoryRecordSize);
  }
  return ScanStep::kGoOn;
}

ScanStep VerifyLocations(MoleScanContext* context, RecordReads reads) {
  return reads == RecordReads::kInBlocks ? VerifyInBlocks(context)
                                         : VerifyOneRecordAtATime(context);
}

// Which disk each drive letter was, as the drives file knows it; a file that
// cannot be read leaves every drive as unrecorded, as a history without one.
void LoadRecordedDrives(MoleScanContext* context) {
  DriveIdentities recorded;
  {
    DatabaseLock lock;
    if (!LoadDriveIdentities(context->homeDirectory, &recorded)) return;
  }
  for (int letter = 0; letter < 26; ++letter) {
    context->drives[letter].recorded = recorded.known[letter];
    context->drives[letter].recordedIdentity = recorded.identity[letter];
  }
}

// The scan's own handles and its copy of compfile.dir; false when the scan
// cannot start (it then ends quietly).
bool OpenScanContext(const char* homeDirectory, MoleScanContext* context) {
  HistoryPaths paths;
  if (strnlen(homeDirectory, sizeof context->homeDirectory) >= sizeof context->homeDirectory)
    return false;
  std::strcpy(context->homeDirectory, homeDirectory);
  if (!FormHistoryPaths(homeDirectory, &paths) ||
      !JoinPath(context->listFilePath, sizeof context->listFilePath, homeDirectory,
                "\\drill.tmp")) {
    return false;
  }
  std::strcpy(context->statsFilePath, paths.mis);
  if (!context->moveLog.SetHome(homeDirectory) ||
      !os::OpenFile(paths.data, os::Share::kReadWrite, &context->moleDataFile) ||
      !os::OpenFile(paths.extend, os::Share::kReadWrite, &context->moleExtendFile) ||
      !LoadDirectoryText(paths.dir, context))
    return false;
  LoadRecordedDrives(context);
  return true;
}

}  // namespace

bool ReadRecordBytes(os::File* file, int32_t index, unsigned char* bytes) {
  uint32_t done = 0;
  if (index < 0 || !file->Seek(static_cast<uint32_t>(index) * kHistoryRecordSize)) return false;
  // A short last record is never written back: that would lengthen the file.
  return file->Read(bytes, kHistoryRecordSize, &done) && done == kHistoryRecordSize;
}

bool WriteRecordDirectory(os::File* file, int32_t index, unsigned char* bytes, int32_t dirOffset) {
  SetRecordDirOffset(bytes, dirOffset);
  return file->Seek(static_cast<uint32_t>(index) * kHistoryRecordSize) &&
         file->Write(bytes, kHistoryRecordSize);
}

ScanStep MoleScan(const char* fixedDriveTable, int32_t fixedDriveCount, const char* homeDirectory) {
  MoleScanContext context;
  context.recordCount = CountRecords();
  if (context.recordCount < 1 || fixedDriveCount < 1) return ScanStep::kGoOn;
  if (!OpenScanContext(homeDirectory, &context)) return ScanStep::kGoOn;
  if (VerifyLocations(&context, RecordReads::kInBlocks) == ScanStep::kStopped) {
    return ScanStep::kStopped;
  }
  if (StopRequested(MoleCheckpoint::kBeforeDriveScan)) return ScanStep::kStopped;
  if (ScanDrives(&context, fixedDriveTable, context.listFilePath, fixedDriveCount) ==
      DriveScanResult::kStopped) {
    return ScanStep::kStopped;
  }
  if (StopRequested(MoleCheckpoint::kScanEnd)) return ScanStep::kStopped;
  return ScanStep::kGoOn;
}

ScanStep VerifyStoredLocations(const char* homeDirectory, RecordReads reads) {
  MoleScanContext context;
  context.recordCount = CountRecords();
  if (context.recordCount < 1 || !OpenScanContext(homeDirectory, &context)) {
    return ScanStep::kGoOn;
  }
  return VerifyLocations(&context, reads);
}
