// The crash-state explorer (crash_explorer.h).
#include "tests/support/crash_explorer.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "database/database.h"
#include "database/history_database.h"
#include "database/records.h"
#include "platform/fault.h"
#include "platform/os.h"
#include "tests/support/test_support.h"

namespace crashstates {

bool ShownEntry::operator<(const ShownEntry& o) const {
  return std::tie(name, ext, date, directory, fileSize, creationDate, reservedBits) <
         std::tie(o.name, o.ext, o.date, o.directory, o.fileSize, o.creationDate, o.reservedBits);
}

bool ShownEntry::operator==(const ShownEntry& o) const {
  return name == o.name && ext == o.ext && date == o.date && directory == o.directory &&
         fileSize == o.fileSize && creationDate == o.creationDate && reservedBits == o.reservedBits;
}

namespace {

constexpr uint32_t kSector = 512;
constexpr int kWholeSubsetLimit = 12;
constexpr int kRandomSubsetsPerStretch = 24;
constexpr int kFailuresKept = 5;
// A sampled run cuts short the recovery of this many journalled states.
constexpr int kSampledRecoveries = 2;
constexpr const char* kHistoryFiles[] = {"compfile.dat", "compfile.idx", "compfile.ext",
                                         "compfile.dir", "compfile.mis"};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

enum class CallKind { kCreate, kTruncate, kWrite, kFlush, kSetLength, kRemove, kRename };

struct Call {
  Call(CallKind callKind, std::string fileName) : kind(callKind), name(std::move(fileName)) {}
  CallKind kind;
  std::string name;
  std::string to;  // kRename
  uint64_t offset = 0;
  std::string bytes;    // kWrite
  uint32_t length = 0;  // kSetLength
};

// The calls made to the files directly in one home, once Begin is called.
// Handles opened before (the open database's) are known from their opening.
class CallLog : public os::fault::Recorder {
 public:
  CallLog(const std::string& home, const HomeFiles& existing) : prefix_(Lower(home) + "\\") {
    for (const auto& file : existing) names_.insert(file.first);
  }

  void Begin() { recording_ = true; }
  void End() { recording_ = false; }
  const std::vector<Call>& calls() const { return calls_; }

  void Opened(const char* path, intptr_t handle, bool truncated) override {
    std::string name;
    if (!NameInHome(path, &name)) {
      handles_.erase(handle);
      return;
    }
    handles_[handle] = name;
    if (!names_.count(name)) {
      names_.insert(name);
      Add({CallKind::kCreate, name});
    }
    if (truncated) Add({CallKind::kTruncate, name});
  }
  void Closed(intptr_t handle) override { handles_.erase(handle); }
  void Wrote(intptr_t handle, uint64_t offset, const void* bytes, uint32_t size) override {
    auto found = handles_.find(handle);
    if (found == handles_.end()) return;
    Call call{CallKind::kWrite, found->second};
    call.offset = offset;
    call.bytes.assign(static_cast<const char*>(bytes), size);
    Add(std::move(call));
  }
  void Flushed(intptr_t handle) override {
    auto found = handles_.find(handle);
    if (found != handles_.end()) Add({CallKind::kFlush, found->second});
  }
  void LengthSet(intptr_t handle, uint32_t size) override {
    auto found = handles_.find(handle);
    if (found == handles_.end()) return;
    Call call{CallKind::kSetLength, found->second};
    call.length = size;
    Add(std::move(call));
  }
  void Removed(const char* path) override {
    std::string name;
    if (!NameInHome(path, &name)) return;
    names_.erase(name);
    Add({CallKind::kRemove, name});
  }
  void Moved(const char* from, const char* to) override {
    std::string source, target;
    if (!NameInHome(from, &source) || !NameInHome(to, &target)) return;
    names_.erase(source);
    names_.insert(target);
    for (auto& handle : handles_) {
      if (handle.second == source) handle.second = target;
    }
    Call call{CallKind::kRename, source};
    call.to = target;
    Add(std::move(call));
  }

 private:
  bool NameInHome(const char* path, std::string* name) const {
    std::string lower = Lower(path);
    if (lower.compare(0, prefix_.size(), prefix_) != 0) return false;
    *name = lower.substr(prefix_.size());
    return !name->empty() && name->find('\\') == std::string::npos;
  }
  void Add(Call call) {
    if (recording_) calls_.push_back(std::move(call));
  }

  std::string prefix_;
  bool recording_ = false;
  std::map<intptr_t, std::string> handles_;
  std::set<std::string> names_;
  std::vector<Call> calls_;
};

// Installs a CallLog for its lifetime.
class RecorderScope {
 public:
  explicit RecorderScope(CallLog* log) { os::fault::SetRecorder(log); }
  ~RecorderScope() { os::fault::SetRecorder(nullptr); }
  RecorderScope(const RecorderScope&) = delete;
  RecorderScope& operator=(const RecorderScope&) = delete;
};

// ---------------------------------------------------------------------------
// Home files
// ---------------------------------------------------------------------------

HomeFiles ReadHome(const std::string& home) {
  HomeFiles files;
  os::FileSearch search;
  if (!search.Start((home + "\\*.*").c_str())) return files;
  do {
    const os::FindData& found = search.Current();
    if (found.attributes & os::kAttributeDirectory) continue;
    files[Lower(found.name)] = testsupport::ReadBytes(testsupport::PathIn(home, found.name));
  } while (search.Next());
  return files;
}

// The names of the files in `home`; false when the listing failed (an
// empty folder is not a failure).
bool NamesIn(const std::string& home, std::vector<std::string>* names) {
  names->clear();
  os::FileSearch search;
  if (!search.Start((home + "\\*.*").c_str())) return search.NothingMatched();
  do {
    if (!(search.Current().attributes & os::kAttributeDirectory)) {
      names->push_back(Lower(search.Current().name));
    }
  } while (search.Next());
  return search.Error() == os::SearchError::kNone;
}

// Makes the file at `path` hold exactly `bytes`. A file already there is
// written over and cut to length rather than emptied first: its pages are
// used again, where a truncation frees them all only to take them anew.
bool WriteOver(const std::string& path, const std::string& bytes) {
  const std::string host = testsupport::HostPath(path);
  if (host.empty()) return false;
  FILE* file = std::fopen(host.c_str(), "r+b");
  if (!file) return testsupport::WriteBytes(path, bytes);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  std::filesystem::resize_file(host, bytes.size(), error);
  return written && closed && !error;
}

// Makes `home` hold exactly `files`; false when it could not.
bool WriteHome(const std::string& home, const HomeFiles& files) {
  std::vector<std::string> present;
  if (!NamesIn(home, &present)) return false;
  for (const std::string& name : present) {
    if (files.count(name)) continue;
    if (!os::RemoveFile(testsupport::PathIn(home, name.c_str()).c_str())) return false;
  }
  for (const auto& file : files) {
    if (!WriteOver(testsupport::PathIn(home, file.first.c_str()), file.second)) return false;
  }
  return true;
}

size_t HashOf(const HomeFiles& files) {
  size_t hash = 1469598103934665603ull & SIZE_MAX;
  std::hash<std::string> hasher;
  for (const auto& file : files) {
    hash = (hash ^ hasher(file.first)) * 1099511628211ull;
    hash = (hash ^ hasher(file.second)) * 1099511628211ull;
  }
  return hash;
}

// ---------------------------------------------------------------------------
// Pieces: the calls cut into what reaches the disk as a whole
// ---------------------------------------------------------------------------

struct Piece {
  int call;
  bool metadata;  // a creation, removal or rename: forced by any flush
  uint64_t offset = 0;
  uint32_t from = 0;  // the piece's bytes within its write
  uint32_t size = 0;
  int forcedBy = INT_MAX;  // the first flush that forces it
};

std::vector<Piece> CutIntoPieces(const std::vector<Call>& calls) {
  std::vector<Piece> pieces;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const Call& call = calls[static_cast<size_t>(i)];
    switch (call.kind) {
      case CallKind::kFlush: break;
      case CallKind::kCreate:
      case CallKind::kRemove:
      case CallKind::kRename: pieces.push_back({i, true}); break;
      case CallKind::kTruncate:
      case CallKind::kSetLength: pieces.push_back({i, false}); break;
      case CallKind::kWrite: {
        uint32_t done = 0;
        const uint32_t size = static_cast<uint32_t>(call.bytes.size());
        while (done < size) {
          const uint64_t at = call.offset + done;
          const uint32_t room = kSector - static_cast<uint32_t>(at % kSector);
          const uint32_t take = std::min(room, size - done);
          Piece piece{i, false};
          piece.offset = at;
          piece.from = done;
          piece.size = take;
          pieces.push_back(piece);
          done += take;
        }
        break;
      }
    }
  }
  // Backwards: the next flush of each file, and the next flush of any.
  std::map<std::string, int> nextFlush;
  int nextAny = INT_MAX;
  size_t p = pieces.size();
  for (int i = static_cast<int>(calls.size()) - 1; i >= 0; --i) {
    const Call& call = calls[static_cast<size_t>(i)];
    if (call.kind == CallKind::kFlush) {
      nextFlush[call.name] = i;
      nextAny = i;
      continue;
    }
    while (p > 0 && pieces[p - 1].call == i) {
      Piece& piece = pieces[--p];
      if (piece.metadata) {
        piece.forcedBy = nextAny;
      } else {
        auto found = nextFlush.find(call.name);
        piece.forcedBy = found == nextFlush.end() ? INT_MAX : found->second;
      }
    }
  }
  return pieces;
}

// Applies `piece` of `call` to `files`, keeping only its first `keep` bytes
// (a torn write) when `keep` is below its size.
void ApplyPiece(const Call& call, const Piece& piece, uint32_t keep, HomeFiles* files) {
  auto found = files->find(call.name);
  switch (call.kind) {
    case CallKind::kFlush: return;
    case CallKind::kCreate:
      if (found == files->end()) (*files)[call.name] = std::string();
      return;
    case CallKind::kRemove:
      if (found != files->end()) files->erase(found);
      return;
    case CallKind::kRename:
      if (found == files->end()) return;
      (*files)[call.to] = found->second;
      files->erase(call.name);
      return;
    case CallKind::kTruncate:
      if (found != files->end()) found->second.clear();
      return;
    case CallKind::kSetLength:
      if (found != files->end()) found->second.resize(call.length, '\0');
      return;
    case CallKind::kWrite: {
      if (found == files->end()) return;  // its creation never reached the disk
      std::string& bytes = found->second;
      const uint32_t size = std::min(keep, piece.size);
      if (bytes.size() < piece.offset + size) bytes.resize(piece.offset + size, '\0');
      std::memcpy(&bytes[piece.offset], call.bytes.data() + piece.from, size);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

// A power-loss state: at the stretch ending at call `end`, which of its
// pending pieces reached the disk.
struct PowerState {
  enum Mode { kSubset, kOmitOne, kTear, kRandom } mode;
  int end;
  uint64_t bits = 0;  // kSubset: over the pending pieces
  int index = 0;      // kOmitOne: the pending piece left out; kTear: pieces kept whole
  uint32_t keep = 0;  // kTear: bytes kept of the next piece
  uint32_t seed = 0;  // kRandom
};

// Owns its base and calls: a state is built again from them when its hash
// matches an earlier state's.
class StateBuilder {
 public:
  StateBuilder(HomeFiles base, std::vector<Call> calls)
      : base_(std::move(base)), calls_(std::move(calls)), pieces_(CutIntoPieces(calls_)) {}

  int CallCount() const { return static_cast<int>(calls_.size()); }

  // What a kill before call `cut` leaves.
  HomeFiles KillPoint(int cut) const {
    HomeFiles files = base_;
    for (const Piece& piece : pieces_) {
      if (piece.call >= cut) break;
      ApplyPiece(calls_[static_cast<size_t>(piece.call)], piece, piece.size, &files);
    }
    return files;
  }

  // The ends of the stretches: every flush, and the end of the calls.
  std::vector<int> StretchEnds() const {
    std::vector<int> ends;
    for (int i = 0; i < CallCount(); ++i) {
      if (calls_[static_cast<size_t>(i)].kind == CallKind::kFlush) ends.push_back(i);
    }
    ends.push_back(CallCount());
    return ends;
  }

  std::vector<int> Pending(int end) const {
    std::vector<int> pending;
    for (int i = 0; i < static_cast<int>(pieces_.size()); ++i) {
      const Piece& piece = pieces_[static_cast<size_t>(i)];
      if (piece.call >= end) break;
      if (piece.forcedBy >= end) pending.push_back(i);
    }
    return pending;
  }

  // Every power-loss state of the stretch ending at `end`.
  void PowerStates(int end, std::vector<PowerState>* states) const {
    const std::vector<int> pending = Pending(end);
    const int count = static_cast<int>(pending.size());
    if (count == 0) return;
    if (count <= kWholeSubsetLimit) {
      for (uint64_t bits = 0; bits < (uint64_t{1} << count); ++bits) {
        states->push_back({PowerState::kSubset, end, bits});
      }
    } else {
      for (int i = 0; i < count; ++i) states->push_back({PowerState::kOmitOne, end, 0, i});
      for (int r = 0; r < kRandomSubsetsPerStretch; ++r) {
        PowerState state{PowerState::kRandom, end};
        state.seed = static_cast<uint32_t>(end * 7919 + r);
        states->push_back(state);
      }
    }
    // Torn last write: every cut of it at a sector boundary, and in the
    // middle of each sector.
    const int lastCall = pieces_[static_cast<size_t>(pending.back())].call;
    if (calls_[static_cast<size_t>(lastCall)].kind != CallKind::kWrite) return;
    int pieces = 0;
    for (int index : pending) pieces += pieces_[static_cast<size_t>(index)].call == lastCall;
    for (int whole = 0; whole < pieces; ++whole) {
      const uint32_t size = pieces_[static_cast<size_t>(pending[count - pieces + whole])].size;
      if (whole > 0) states->push_back({PowerState::kTear, end, 0, whole, 0});
      if (size > 1) states->push_back({PowerState::kTear, end, 0, whole, size / 2});
    }
  }

  HomeFiles Build(const PowerState& state) const {
    const std::vector<int> pending = Pending(state.end);
    const int count = static_cast<int>(pending.size());
    std::vector<char> reached(static_cast<size_t>(count), 1);
    std::vector<uint32_t> kept(static_cast<size_t>(count), UINT32_MAX);
    switch (state.mode) {
      case PowerState::kSubset:
        for (int i = 0; i < count; ++i) reached[static_cast<size_t>(i)] = (state.bits >> i) & 1;
        break;
      case PowerState::kOmitOne: reached[static_cast<size_t>(state.index)] = 0; break;
      case PowerState::kRandom: {
        std::mt19937 random(state.seed);
        for (char& r : reached) r = static_cast<char>(random() & 1);
        break;
      }
      case PowerState::kTear: {
        const int lastCall = pieces_[static_cast<size_t>(pending.back())].call;
        int first = count;
        while (first > 0 && pieces_[static_cast<size_t>(pending[first - 1])].call == lastCall) {
          --first;
        }
        for (int i = first + state.index; i < count; ++i) reached[static_cast<size_t>(i)] = 0;
        if (state.keep > 0) {
          reached[static_cast<size_t>(first + state.index)] = 1;
          kept[static_cast<size_t>(first + state.index)] = state.keep;
        }
        break;
      }
    }
    HomeFiles files = base_;
    size_t next = 0;
    for (int i = 0; i < static_cast<int>(pieces_.size()); ++i) {
      const Piece& piece = pieces_[static_cast<size_t>(i)];
      if (piece.call >= state.end) break;
      uint32_t keep = piece.size;
      if (next < pending.size() && pending[next] == i) {
        const bool applied = reached[next] != 0;
        keep = std::min(keep, kept[next]);
        ++next;
        if (!applied) continue;
      }
      ApplyPiece(calls_[static_cast<size_t>(piece.call)], piece, keep, &files);
    }
    return files;
  }

 private:
  const HomeFiles base_;
  const std::vector<Call> calls_;
  std::vector<Piece> pieces_;
};

// How a checked state is built again: a kill point or a power-loss state of
// one builder's calls.
struct StateRecipe {
  const StateBuilder* builder = nullptr;
  int cut = -1;  // a kill before this call; otherwise `power`
  PowerState power{};
  HomeFiles Build() const { return cut >= 0 ? builder->KillPoint(cut) : builder->Build(power); }
};

std::string DescribePower(const PowerState& state) {
  std::ostringstream out;
  out << "power loss before call " << state.end << ": ";
  switch (state.mode) {
    case PowerState::kSubset: out << "pieces " << std::hex << state.bits; break;
    case PowerState::kOmitOne: out << "all but piece " << state.index; break;
    case PowerState::kRandom: out << "random subset " << state.seed; break;
    case PowerState::kTear:
      out << "last write torn after " << state.index << " sectors and " << state.keep << " bytes";
      break;
  }
  return out.str();
}

// Up to `limit` of `count` items, seeded; all when `full`.
std::vector<int> Choose(int count, bool full, int limit, uint32_t seed) {
  std::vector<int> chosen(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) chosen[static_cast<size_t>(i)] = i;
  if (full || count <= limit) return chosen;
  std::mt19937 random(seed);
  std::shuffle(chosen.begin(), chosen.end(), random);
  chosen.resize(static_cast<size_t>(limit));
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------


// A history an operation may leave: in the record order the run left it,
// and in a canonical order.
struct AllowedHistory {
  std::vector<ShownEntry> inRecordOrder;
  std::vector<ShownEntry> sorted;
};

// The allowed histories by their number of entries.
using Allowed = std::map<size_t, AllowedHistory>;

std::string Mismatch(const std::vector<ShownEntry>& shown, const Allowed& allowed) {
  auto found = allowed.find(shown.size());
  std::ostringstream out;
  if (found == allowed.end()) {
    out << shown.size() << " entries, a count no allowed history has";
    return out.str();
  }
  // Most states show their records in the order the run left them: equal
  // in that order they are equal as sets, with no sort of 20,000 entries.
  if (shown == found->second.inRecordOrder) return std::string();
  std::vector<ShownEntry> sorted = shown;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<ShownEntry>& wanted = found->second.sorted;
  if (sorted == wanted) return std::string();
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] == wanted[i]) continue;
    const ShownEntry& got = sorted[i];
    const ShownEntry& want = wanted[i];
    out << "entry " << i << " is " << got.name << "." << got.ext << " in '" << got.directory
        << "' size " << got.fileSize << " created " << got.creationDate << ", expected "
        << want.name << "." << want.ext << " in '" << want.directory << "' size "
        << want.fileSize << " created " << want.creationDate;
    break;
  }
  return out.str();
}

// What a state must show: empty when it passes, otherwise why it fails.
using Judge = std::function<std::string(const std::vector<ShownEntry>& shown, const HomeFiles& files)>;

// For an operation that rewrites records in place: each record's states (as
// before first), and the files as they were before it.
struct RecordRule {
  std::vector<std::vector<ShownEntry>> states;
  HomeFiles base;
};

std::string DescribeEntry(const ShownEntry& entry) {
  std::ostringstream out;
  out << entry.name << "." << entry.ext << " in '" << entry.directory << "' size "
      << entry.fileSize << " created " << entry.creationDate;
  return out.str();
}

std::string FileOf(const HomeFiles& files, const char* name) {
  auto found = files.find(name);
  return found == files.end() ? std::string() : found->second;
}

// compfile.dat as it was but for the dirOffset of its records.
bool SameButDirOffsets(std::string now, std::string before) {
  if (now.size() != before.size()) return false;
  for (size_t at = 0; at + kHistoryRecordSize <= now.size(); at += kHistoryRecordSize) {
    SetRecordDirOffset(reinterpret_cast<unsigned char*>(&now[at]), 0);
    SetRecordDirOffset(reinterpret_cast<unsigned char*>(&before[at]), 0);
  }
  return now == before;
}

// The offsets of the lines of compfile.dir that have their line end, as the
// load counts them (CR dropped, nothing after a Ctrl-Z).
std::set<int32_t> EndedLines(const std::string& dir) {
  std::set<int32_t> offsets;
  int32_t offset = 0;
  int32_t length = 0;
  for (char c : dir) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    if (c != '\n') {
      ++length;
      continue;
    }
    offsets.insert(offset);
    offset += length + 1;
    length = 0;
  }
  return offsets;
}

// A record that names a line not wholly on the disk would show a cut
// directory, or lose it at the next open; the state is judged as built,
// before an open could repair it.
std::string NamedLineMissing(const HomeFiles& files) {
  const std::set<int32_t> lines = EndedLines(FileOf(files, "compfile.dir"));
  const std::string data = FileOf(files, "compfile.dat");
  for (size_t at = 0; at + kHistoryRecordSize <= data.size(); at += kHistoryRecordSize) {
    const int32_t dirOffset = RecordDirOffset(reinterpret_cast<const unsigned char*>(&data[at]));
    if (dirOffset != 0 && !lines.count(DecodeOffset(dirOffset))) {
      return "record " + std::to_string(at / kHistoryRecordSize) + " names directory offset " +
             std::to_string(DecodeOffset(dirOffset)) + ", no whole line of compfile.dir";
    }
  }
  return std::string();
}

std::string RecordMismatch(const std::vector<ShownEntry>& shown, const HomeFiles& files,
                           const RecordRule& rule) {
  if (shown.size() != rule.states.size()) {
    return std::to_string(shown.size()) + " entries, " + std::to_string(rule.states.size()) +
           " before";
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    const std::vector<ShownEntry>& allowed = rule.states[i];
    if (std::find(allowed.begin(), allowed.end(), shown[i]) == allowed.end()) {
      return "record " + std::to_string(i) + " is " + DescribeEntry(shown[i]) + ", before " +
             DescribeEntry(allowed.front());
    }
  }
  for (const char* name : {"compfile.idx", "compfile.ext", "compfile.mis"}) {
    if (FileOf(files, name) != FileOf(rule.base, name)) return std::string(name) + " changed";
  }
  if (!SameButDirOffsets(FileOf(files, "compfile.dat"), FileOf(rule.base, "compfile.dat"))) {
    return "compfile.dat changed beyond the records' dirOffsets";
  }
  const std::string dirBefore = FileOf(rule.base, "compfile.dir");
  if (FileOf(files, "compfile.dir").compare(0, dirBefore.size(), dirBefore) != 0) {
    return "compfile.dir changed before its end";
  }
  return NamedLineMissing(files);
}

// The states met so far, by their bytes. Equal hashes alone do not make a
// state a repeat: a collision would leave a state that may fail unchecked,
// so the earlier states of that hash are built again and compared whole.
class SeenStates {
 public:
  // False when a state of equal bytes was met before.
  bool MarkSeen(size_t hash, const HomeFiles& files, const StateRecipe& recipe) {
    std::vector<StateRecipe>& same = byHash_[hash];
    for (const StateRecipe& earlier : same) {
      if (earlier.Build() == files) return false;
    }
    same.push_back(recipe);
    return true;
  }

 private:
  std::unordered_map<size_t, std::vector<StateRecipe>> byHash_;
};

bool HoldsJournal(const HomeFiles& files) {
  return files.count("compfile.del") || files.count("compfile.rsq");
}

// Counts a failed state, keeping the first few descriptions.
void NoteFailure(ExploreReport* report, const std::string& what) {
  ++report->failed;
  if (static_cast<int>(report->failures.size()) < kFailuresKept) report->failures.push_back(what);
}

class Checker {
 public:
  Checker(Judge judge, ExploreReport* report, const std::string& home, int worker = 0,
          int workers = 1)
      : judge_(std::move(judge)), report_(report), home_(home), worker_(worker),
        workers_(workers) {}

  // Checks the state (`files`, built by `recipe`) unless it was met before.
  // A state `shared` among the workers is only this one's when its hash says
  // so.
  void Check(const HomeFiles& files, const StateRecipe& recipe, const std::string& where,
             int* kindCount, bool shared = false) {
    const size_t hash = HashOf(files);
    if (shared && static_cast<int>(hash % static_cast<size_t>(workers_)) != worker_) return;
    if (!seen_.MarkSeen(hash, files, recipe)) return;
    ++*kindCount;
    std::string failure;
    if (!WriteHome(home_, files)) {
      Fail(where + ": the state could not be written to its home");
    } else if (!OpenAndRead(home_, &shown_, &failure)) {
      Fail(where + ": " + failure);
    } else {
      failure = judge_(shown_, files);
      if (!failure.empty()) Fail(where + ": " + failure);
    }
  }

  // Whether this worker explores the cut-short recovery of the journalled
  // state `crashed`: the one its journal's bytes name. States of equal
  // journals run much the same recovery, whose states are then repeats
  // that one worker checks once instead of each worker its own copy.
  bool ExploresRecoveryOf(const HomeFiles& crashed) const {
    HomeFiles journals;
    for (const char* name : {"compfile.del", "compfile.rsq"}) {
      auto found = crashed.find(name);
      if (found != crashed.end()) journals.insert(*found);
    }
    return static_cast<int>(HashOf(journals) % static_cast<size_t>(workers_)) == worker_;
  }

 private:
  void Fail(const std::string& what) { NoteFailure(report_, what); }

  Judge judge_;
  ExploreReport* report_;
  std::string home_;
  int worker_;
  int workers_;
  SeenStates seen_;
  // The history of the state checked last, kept for its room: a history of
  // 20,000 entries made anew for every state costs more than its reading.
  std::vector<ShownEntry> shown_;
};

// Runs `operation` on the database open in `home` (which holds `base`),
// recording its calls.
std::vector<Call> Record(const std::string& home, const HomeFiles& base,
                         const std::function<void()>& operation) {
  CallLog log(home, base);
  RecorderScope scope(&log);
  log.Begin();
  operation();
  log.End();
  return log.calls();
}

const char* KindText(CallKind kind) {
  switch (kind) {
    case CallKind::kCreate: return "create";
    case CallKind::kTruncate: return "truncate";
    case CallKind::kWrite: return "write";
    case CallKind::kFlush: return "flush";
    case CallKind::kSetLength: return "set-length";
    case CallKind::kRemove: return "remove";
    case CallKind::kRename: return "rename";
  }
  return "?";
}

// The calls and, at each stretch's end, how many pieces were pending.
void Trace(const std::vector<Call>& calls, const StateBuilder& builder) {
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    std::printf("  %zu %s %s", i, KindText(call.kind), call.name.c_str());
    if (call.kind == CallKind::kWrite) {
      std::printf(" at %llu, %zu bytes", static_cast<unsigned long long>(call.offset),
                  call.bytes.size());
    }
    if (call.kind == CallKind::kFlush) {
      std::printf(" (%zu pieces pending)", builder.Pending(static_cast<int>(i)).size());
    }
    std::printf("\n");
  }
}

struct Explorer {
  const ExploreOptions& options;
  ExploreReport* report;
  std::string stateHome;
  std::string recoveryHome;
  // Every builder made, kept for the checker to build its states again.
  std::vector<std::unique_ptr<StateBuilder>> builders;

  // Every kill point and power-loss state of `calls` from `base`; states
  // holding a journal are also where a recovery at open is itself cut short.
  void ExploreCalls(const HomeFiles& base, const std::vector<Call>& calls, bool inRecovery,
                    Checker* checker, uint32_t seed) {
    builders.push_back(std::make_unique<StateBuilder>(base, calls));
    const StateBuilder& builder = *builders.back();
    if (options.trace) Trace(calls, builder);
    // The distinct kill points holding a journal, by their cuts; every
    // worker lists them all.
    std::vector<int> journalled;
    SeenStates journals;
    int* killCount = inRecovery ? &report->inRecovery : &report->killPoints;
    int* powerCount = inRecovery ? &report->inRecovery : &report->powerLoss;
    for (int cut : Choose(builder.CallCount() + 1, options.full, options.sampleStates, seed)) {
      HomeFiles files = builder.KillPoint(cut);
      const std::string where = std::string(inRecovery ? "in recovery, " : "") + "kill before call " +
                                std::to_string(cut);
      const StateRecipe recipe{&builder, cut};
      checker->Check(files, recipe, where, killCount, !inRecovery);
      if (!inRecovery && HoldsJournal(files) && journals.MarkSeen(HashOf(files), files, recipe)) {
        journalled.push_back(cut);
      }
    }
    std::vector<PowerState> states;
    for (int end : builder.StretchEnds()) builder.PowerStates(end, &states);
    for (int i : Choose(static_cast<int>(states.size()), options.full, options.sampleStates,
                        seed + 1)) {
      const PowerState& state = states[static_cast<size_t>(i)];
      const std::string where =
          std::string(inRecovery ? "in recovery, " : "") + DescribePower(state);
      StateRecipe recipe{&builder, -1, state};
      checker->Check(builder.Build(state), recipe, where, powerCount, !inRecovery);
    }
    if (inRecovery) return;
    for (int i : Choose(static_cast<int>(journalled.size()), options.full,
                        kSampledRecoveries, seed + 2)) {
      const HomeFiles crashed = builder.KillPoint(journalled[static_cast<size_t>(i)]);
      if (checker->ExploresRecoveryOf(crashed)) ExploreRecovery(crashed, checker, seed + 3 + i);
    }
  }

  // The open of a state that holds a journal, recorded and cut short in turn.
  void ExploreRecovery(const HomeFiles& crashed, Checker* checker, uint32_t seed) {
    if (!WriteHome(recoveryHome, crashed)) {
      NoteFailure(report, "a journalled state could not be written for its recovery");
      return;
    }
    CloseDatabase();
    std::vector<Call> calls = Record(recoveryHome, crashed, [&] {
      OpenDatabase(recoveryHome.c_str());
    });
    CloseDatabase();
    ExploreCalls(crashed, calls, true, checker, seed);
  }
};

Allowed AllowedHistories(const std::vector<ShownEntry>& before,
                         const std::vector<ShownEntry>& after, bool batch) {
  Allowed allowed;
  auto allow = [&](std::vector<ShownEntry> history) {
    AllowedHistory& entry = allowed[history.size()];
    entry.sorted = history;
    std::sort(entry.sorted.begin(), entry.sorted.end());
    entry.inRecordOrder = std::move(history);
  };
  allow(before);
  if (batch) {
    for (size_t count = before.size() + 1; count < after.size(); ++count) {
      allow(std::vector<ShownEntry>(after.begin(), after.begin() + static_cast<long>(count)));
    }
  }
  allow(after);
  return allowed;
}

#ifndef _WIN32
// Workers are forked: natively only, where the explorer runs.
// A worker's report through its pipe: the counts, then each failure kept,
// its length first.
void SendReport(int fd, const ExploreReport& report) {
  std::string out;
  auto put = [&](int32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
  put(report.killPoints);
  put(report.powerLoss);
  put(report.inRecovery);
  put(report.failed);
  put(static_cast<int32_t>(report.failures.size()));
  for (const std::string& failure : report.failures) {
    put(static_cast<int32_t>(failure.size()));
    out += failure;
  }
  for (size_t at = 0; at < out.size();) {
    const ssize_t wrote = write(fd, out.data() + at, out.size() - at);
    if (wrote <= 0) return;
    at += static_cast<size_t>(wrote);
  }
}

// Adds a worker's report read from `fd`; false when it is not whole.
bool ReceiveReport(int fd, ExploreReport* total) {
  std::string in;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<size_t>(got));
  size_t at = 0;
  auto take = [&](int32_t* value) {
    if (at + 4 > in.size()) return false;
    std::memcpy(value, in.data() + at, 4);
    at += 4;
    return true;
  };
  int32_t kill = 0, power = 0, recovery = 0, failed = 0, kept = 0;
  if (!take(&kill) || !take(&power) || !take(&recovery) || !take(&failed) || !take(&kept)) {
    return false;
  }
  total->killPoints += kill;
  total->powerLoss += power;
  total->inRecovery += recovery;
  total->failed += failed;
  for (int32_t i = 0; i < kept; ++i) {
    int32_t size = 0;
    if (!take(&size) || size < 0 || at + static_cast<size_t>(size) > in.size()) return false;
    if (static_cast<int>(total->failures.size()) < kFailuresKept) {
      total->failures.push_back(in.substr(at, static_cast<size_t>(size)));
    }
    at += static_cast<size_t>(size);
  }
  return true;
}

// Each worker is a process of its own, forked once the calls are recorded,
// with state and recovery homes of its own; the totals are the sums.
void ExploreInWorkers(const std::string& root, const HomeFiles& base,
                      const std::vector<Call>& calls, const Judge& judge,
                      const ExploreOptions& options, int workers, ExploreReport* report) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<std::pair<pid_t, int>> children;
  for (int worker = 0; worker < workers; ++worker) {
    const std::string suffix = std::to_string(worker);
    const std::string stateHome = root + "\\state" + suffix;
    const std::string recoveryHome = root + "\\recovery" + suffix;
    os::MakeDirectory(stateHome.c_str());
    os::MakeDirectory(recoveryHome.c_str());
    int ends[2];
    if (pipe(ends) != 0) {
      ++report->failed;
      report->failures.push_back("no pipe for worker " + suffix);
      break;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      ExploreReport own;
      Explorer explorer{options, &own, stateHome, recoveryHome, {}};
      Checker checker(judge, &own, stateHome, worker, workers);
      explorer.ExploreCalls(base, calls, false, &checker, options.seed);
      SendReport(ends[1], own);
      close(ends[1]);
      std::_Exit(0);
    }
    close(ends[1]);
    if (child < 0) {
      close(ends[0]);
      ++report->failed;
      report->failures.push_back("worker " + suffix + " could not start");
      continue;
    }
    children.emplace_back(child, ends[0]);
  }
  for (const auto& [child, fd] : children) {
    const bool whole = ReceiveReport(fd, report);
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++report->failed;
      report->failures.push_back("a worker ended without its report");
    }
  }
}
#endif

}  // namespace

bool OpenAndRead(const std::string& home, std::vector<ShownEntry>* history, std::string* failure) {
  history->clear();
  CloseDatabase();
  const int32_t opened = OpenDatabase(home.c_str());
  if (opened != 0) {
    *failure = "the open fails with message " + std::to_string(opened);
    CloseDatabase();
    return false;
  }
  const int32_t tableCount = GetEntryCount();
  // The table's names by record index; a record no slot names, or two
  // slots naming one record, leave the table short of the count.
  std::vector<std::string> tableNames(static_cast<size_t>(std::max<int32_t>(tableCount, 0)));
  std::vector<char> named(tableNames.size(), 0);
  int32_t namedRecords = 0;
  const NameTableEntry* table = historyDatabase.NameTable();
  for (int32_t slot = 0; slot < tableCount; ++slot) {
    const int32_t record = table[slot].recordIndex;
    if (record < 0 || record >= tableCount || named[static_cast<size_t>(record)]) continue;
    named[static_cast<size_t>(record)] = 1;
    tableNames[static_cast<size_t>(record)] = table[slot].name;
    ++namedRecords;
  }
  CloseDatabase();

  HomeFiles files;
  for (const char* name : kHistoryFiles) {
    files[name] = testsupport::ReadBytes(testsupport::PathIn(home, name));
  }
  const std::string& index = files["compfile.idx"];
  unsigned char countBytes[4] = {};
  std::memcpy(countBytes, index.data(), std::min<size_t>(4, index.size()));
  const int32_t count = DecodeInt32(countBytes);
  if (count != tableCount || namedRecords != count) {
    *failure = "compfile.idx holds " + std::to_string(count) + ", the table " +
               std::to_string(tableCount) + " entries naming " + std::to_string(namedRecords) +
               " records";
    return false;
  }
  // Directory strings by their offsets, as the load lays them out.
  std::map<int32_t, std::string> directories;
  {
    std::string line;
    int32_t offset = 0;
    const std::string& dir = files["compfile.dir"];
    size_t end = dir.find('\x1a');
    if (end == std::string::npos) end = dir.size();
    for (size_t i = 0; i < end; ++i) {
      if (dir[i] == '\r') continue;
      if (dir[i] == '\n') {
        directories[offset] = line;
        offset += static_cast<int32_t>(line.size()) + 1;
        line.clear();
      } else {
        line += dir[i];
      }
    }
    if (!line.empty()) directories[offset] = line;
  }
  const std::string& data = files["compfile.dat"];
  const std::string& stats = files["compfile.mis"];
  const std::string& extend = files["compfile.ext"];
  history->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    unsigned char record[kHistoryRecordSize] = {};
    unsigned char stat[kFileStatsRecordSize] = {};
    const size_t at = static_cast<size_t>(i) * kHistoryRecordSize;
    const size_t statAt = static_cast<size_t>(i) * kFileStatsRecordSize;
    if (at + kHistoryRecordSize > data.size()) {
      *failure = "record " + std::to_string(i) + " is counted but not in compfile.dat";
      return false;
    }
    std::memcpy(record, data.data() + at, kHistoryRecordSize);
    if (statAt + kFileStatsRecordSize <= stats.size()) {
      std::memcpy(stat, stats.data() + statAt, kFileStatsRecordSize);
    }
    HistoryRecord decoded;
    DecodeHistoryRecord(record, &decoded);
    decoded.name[8] = '\0';
    decoded.ext[3] = '\0';
    decoded.date[8] = '\0';
    const std::string& tableName = tableNames[static_cast<size_t>(i)];
    if (record[0] >= 0x80 || decoded.name[0] == '\0' || tableName != decoded.name) {
      *failure = "record " + std::to_string(i) + " reads as '" + tableName + "'";
      return false;
    }
    ShownEntry entry;
    entry.name = decoded.name;
    if (decoded.tailOffset != 0) {
      const size_t offset = static_cast<uint32_t>(DecodeOffset(decoded.tailOffset));
      if (offset < extend.size()) entry.name += std::string(extend.c_str() + offset);
    }
    entry.ext = decoded.ext;
    entry.date = decoded.date;
    if (decoded.dirOffset != 0) {
      auto found = directories.find(DecodeOffset(decoded.dirOffset));
      entry.directory = found == directories.end() ? "?" : found->second;
    }
    FileStatsRecord decodedStats;
    DecodeFileStatsRecord(stat, &decodedStats);
    entry.fileSize = decodedStats.fileSize;
    entry.creationDate = decodedStats.creationDate;
    entry.reservedBits = static_cast<uint64_t>(static_cast<uint32_t>(decodedStats.reserved1)) << 32 |
                         static_cast<uint32_t>(decodedStats.reserved2);
    history->push_back(std::move(entry));
  }
  return true;
}

ExploreReport Explore(const CrashCase& crashCase, const ExploreOptions& options) {
  ExploreReport report;
  // One folder for the three homes (natively a new home remaps drive C:).
  const std::string root = testsupport::MakeTempHome(crashCase.name.c_str());
  const std::string home = root + "\\run";
  const std::string stateHome = root + "\\state";
  const std::string recoveryHome = root + "\\recovery";
  for (const std::string& folder : {home, stateHome, recoveryHome}) {
    os::MakeDirectory(folder.c_str());
  }
  crashCase.prepare(home);
  std::vector<ShownEntry> before;
  std::string failure;
  if (!OpenAndRead(home, &before, &failure)) {
    report.failed = 1;
    report.failures.push_back("before the operation: " + failure);
    return report;
  }
  if (OpenDatabase(home.c_str()) != 0) {
    report.failed = 1;
    report.failures.push_back("the open before the operation fails");
    return report;
  }
  const HomeFiles base = ReadHome(home);
  // The open database's handles must be known to the log: it is made
  // before they are, so the open is recorded too, but not kept.
  CloseDatabase();
  std::vector<Call> calls;
  {
    CallLog log(home, base);
    RecorderScope scope(&log);
    OpenDatabase(home.c_str());
    log.Begin();
    crashCase.operation(home);
    log.End();
    calls = log.calls();
  }
  CloseDatabase();
  report.calls = static_cast<int>(calls.size());
  const HomeFiles afterFiles = ReadHome(home);
  std::vector<ShownEntry> after;
  if (!OpenAndRead(home, &after, &failure)) {
    report.failed = 1;
    report.failures.push_back("after the operation: " + failure);
    return report;
  }
  Judge judge;
  if (crashCase.recordStates) {
    RecordRule rule;
    rule.base = base;
    for (size_t i = 0; i < before.size(); ++i) {
      std::vector<ShownEntry> states{before[i]};
      for (ShownEntry& state : crashCase.recordStates(static_cast<int>(i), before[i])) {
        states.push_back(std::move(state));
      }
      rule.states.push_back(std::move(states));
    }
    // The operation must have done its work: every record in its last state.
    if (after.size() != rule.states.size()) {
      report.failed = 1;
      report.failures.push_back("after the operation: " + std::to_string(after.size()) +
                                " entries");
      return report;
    }
    for (size_t i = 0; i < after.size(); ++i) {
      if (!(after[i] == rule.states[i].back())) {
        report.failed = 1;
        report.failures.push_back("after the operation: record " + std::to_string(i) + " is " +
                                  DescribeEntry(after[i]) + ", expected " +
                                  DescribeEntry(rule.states[i].back()));
        return report;
      }
    }
    judge = [rule](const std::vector<ShownEntry>& shown, const HomeFiles& files) {
      return RecordMismatch(shown, files, rule);
    };
  } else {
    const Allowed allowed = AllowedHistories(before, after, crashCase.batch);
    judge = [allowed](const std::vector<ShownEntry>& shown, const HomeFiles&) {
      return Mismatch(shown, allowed);
    };
  }
  if (crashCase.checkFiles) {
    judge = [judge, afterFiles, checkFiles = crashCase.checkFiles](
                const std::vector<ShownEntry>& shown, const HomeFiles& files) {
      const std::string failure = judge(shown, files);
      return failure.empty() ? checkFiles(files, afterFiles) : failure;
    };
  }
#ifdef _WIN32
  const int workers = 1;
#else
  const int workers = options.full ? std::max(1, options.workers) : 1;
#endif
  if (workers == 1) {
    Explorer explorer{options, &report, stateHome, recoveryHome, {}};
    Checker checker(std::move(judge), &report, explorer.stateHome);
    explorer.ExploreCalls(base, calls, false, &checker, options.seed);
    return report;
  }
#ifndef _WIN32
  ExploreInWorkers(root, base, calls, judge, options, workers, &report);
#endif
  return report;
}

std::string Describe(const std::string& name, const ExploreReport& report) {
  std::ostringstream out;
  out << name << ": " << report.calls << " calls, " << report.Explored() << " states ("
      << report.killPoints << " kill, " << report.powerLoss << " power loss, " << report.inRecovery
      << " in recovery), " << report.failed << " failed";
  return out.str();
}

}  // namespace crashstates
