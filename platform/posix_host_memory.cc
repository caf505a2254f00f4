// The POSIX backend's host calls served from a file tree in the process, for
// the loader fuzzer's build (see posix_host.h). It answers as Linux does for
// what the backend asks: regular files and folders under "/", no links, no
// permissions; a descriptor of an unlinked file keeps its bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_host.h"

namespace os {
namespace posix_host {
namespace {

// Keeps a tree of named nodes in memory and answers the host file calls from it. Calls that take a
// path lock the tree's one mutex, walk to the holding folder with Locate, then look up, add or
// drop the last name there; calls that take a descriptor lock the same mutex and index a table of
// open entries. A folder's entry and an open descriptor share ownership of a node, while parent
// links are plain pointers and so form no ownership cycle. The helpers that take a Tree expect the
// lock to be held already.
struct Node {
  bool folder = false;
  Node* parent = nullptr;  // the folder that holds it; the root holds itself
  std::string bytes;
  // The transparent std::less<> lets find take a string_view without building a string first.
  std::map<std::string, std::shared_ptr<Node>, std::less<>> children;
  timespec born{};
  timespec modified{};
};

struct OpenNode {
  std::shared_ptr<Node> node;
  // Moved by Read, Write and SeekToEnd; ReadAt and WriteAt take their own offset and leave it
  // alone.
  uint64_t position = 0;
  bool canRead = false;
  bool canWrite = false;
};

// The first descriptor handed out, clear of the standard streams.
constexpr int kFirstDescriptor = 3;

struct Tree {
  std::mutex mutex;
  std::shared_ptr<Node> root;
  std::vector<OpenNode> open;  // by descriptor - kFirstDescriptor; a null node is free

  Tree() : root(std::make_shared<Node>()) {
    root->folder = true;
    // With the root as its own parent, ".." at the top stays at the top and Locate needs no null
    // check.
    root->parent = root.get();
  }
};

// Never destroyed, like the kernel's tree for the process.
Tree& TheTree() {
  static Tree* tree = new Tree();
  return *tree;
}

timespec Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

int Fail(int error) {
  errno = error;
  return -1;
}

// Where a path leads: the folder that holds its last name, or, with no last
// name ("/", or a path ending in ".."), that folder itself.
struct Place {
  Node* folder = nullptr;
  // A view into the caller's path, so it must not outlive that string.
  std::string_view last;
  bool folderWanted = false;  // it ends with a slash
};

// Walks the folders of a path as the kernel does: every name before the
// last must be a folder that exists, ".." climbs from where the walk is.
bool Locate(Tree& tree, const char* path, Place* place) {
  if (!path || path[0] != '/') {
    errno = ENOENT;
    return false;
  }
  Node* folder = tree.root.get();
  // The newest name, not yet entered. It is looked up only when another name follows, so the last
  // one may be missing or be a file. In "/a/b/../c", the ".." first enters b, which must therefore
  // exist, then climbs back to a; c is left pending.
  std::string_view pending;
  const char* start = path;
  for (const char* p = path;; ++p) {
    if (*p && *p != '/') continue;
    std::string_view name(start, static_cast<size_t>(p - start));
    // Doubled slashes give empty names, which are skipped like ".".
    if (!name.empty() && name != ".") {
      if (!pending.empty()) {
        auto found = folder->children.find(pending);
        if (found == folder->children.end()) {
          errno = ENOENT;
          return false;
        }
        if (!found->second->folder) {
          errno = ENOTDIR;
          return false;
        }
        folder = found->second.get();
        pending = std::string_view();
      }
      if (name == "..") {
        folder = folder->parent;
      } else {
        pending = name;
      }
    }
    if (!*p) break;
    start = p + 1;
  }
  size_t length = std::strlen(path);
  place->folder = folder;
  place->last = pending;
  // A lone "/" does not count: it has no last name for the slash to qualify. "/a/" gives the last
  // name "a" with this flag set.
  place->folderWanted = length > 1 && path[length - 1] == '/';
  return true;
}

// The shared owner of a node the walk reached.
std::shared_ptr<Node> OwnerOf(Tree& tree, Node* node) {
  // The root is in no folder's children, so the search below could not find it.
  if (node == tree.root.get()) return tree.root;
  for (const auto& child : node->parent->children)
    if (child.second.get() == node) return child.second;
  return nullptr;
}

// The node a path names, or null with errno set.
Node* Find(Tree& tree, const char* path) {
  Place place;
  if (!Locate(tree, path, &place)) return nullptr;
  // The walk ended on a folder it had already entered, so there is nothing left to look up.
  if (place.last.empty()) return place.folder;
  auto found = place.folder->children.find(place.last);
  if (found == place.folder->children.end()) {
    errno = ENOENT;
    return nullptr;
  }
  if (place.folderWanted && !found->second->folder) {
    errno = ENOTDIR;
    return nullptr;
  }
  return found->second.get();
}

// The result points into tree.open, so it holds only under the lock and until Adopt grows the
// vector.
OpenNode* Descriptor(Tree& tree, int fd) {
  size_t index = static_cast<size_t>(fd - kFirstDescriptor);
  // A descriptor below 3 wraps to a huge index above, so fd itself is tested before the index is
  // used. Descriptor 3 is index 0.
  if (fd < kFirstDescriptor || index >= tree.open.size() || !tree.open[index].node) {
    errno = EBADF;
    return nullptr;
  }
  return &tree.open[index];
}

// Takes the lowest free slot, as POSIX requires of open: with 3 and 5 in use, the next descriptor
// is 4.
int Adopt(Tree& tree, OpenNode opened) {
  for (size_t i = 0; i < tree.open.size(); ++i) {
    if (!tree.open[i].node) {
      tree.open[i] = opened;
      return static_cast<int>(i) + kFirstDescriptor;
    }
  }
  tree.open.push_back(opened);
  return static_cast<int>(tree.open.size() - 1) + kFirstDescriptor;
}

ssize_t ReadFrom(OpenNode* file, void* buffer, size_t size, uint64_t offset) {
  if (file->node->folder) return Fail(EISDIR);
  if (!file->canRead) return Fail(EBADF);
  const std::string& bytes = file->node->bytes;
  // Reading at or past the end gives 0, and the test also keeps the subtraction below from
  // wrapping. With 10 bytes, offset 8 and size 5, two bytes are copied.
  if (offset >= bytes.size()) return 0;
  size_t take = std::min<uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, take);
  return static_cast<ssize_t>(take);
}

ssize_t WriteTo(OpenNode* file, const void* buffer, size_t size, uint64_t offset) {
  if (!file->canWrite) return Fail(EBADF);
  std::string& bytes = file->node->bytes;
  // A write past the end fills the gap with zeros: 2 bytes at offset 6 of a 4-byte file make it 8
  // bytes long, with bytes 4 and 5 zero.
  if (offset + size > bytes.size()) bytes.resize(offset + size, '\0');
  std::memcpy(&bytes[offset], buffer, size);
  file->node->modified = Now();
  return static_cast<ssize_t>(size);
}

void Describe(const Node& node, struct stat* info) {
  // Fields not set below, such as the inode and device numbers, stay zero, so they cannot tell two
  // files apart.
  std::memset(info, 0, sizeof *info);
  info->st_mode = node.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  info->st_nlink = 1;
  info->st_size = node.folder ? 4096 : static_cast<off_t>(node.bytes.size());
  info->st_mtim = node.modified;
  info->st_ctim = node.modified;
  info->st_atim = node.modified;
}

// A folder counts as containing itself, which Rename relies on to refuse moving a folder directly
// into itself.
bool Contains(const Node* folder, const Node* node) {
  if (folder == node) return true;
  for (const auto& child : folder->children)
    if (child.second->folder && Contains(child.second.get(), node)) return true;
  return false;
}

}  // namespace

bool InProcess() { return true; }

// Files held in the process have no pages to map: their readers read them.
const void* MapFile(int, size_t, bool) {
  errno = ENOSYS;
  return nullptr;
}
void UnmapFile(const void*, size_t) {}

int Open(const char* path, int flags, mode_t) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Place place;
  if (!Locate(tree, path, &place)) return -1;
  const int access = flags & O_ACCMODE;
  OpenNode opened;
  opened.canRead = access == O_RDONLY || access == O_RDWR;
  opened.canWrite = access == O_WRONLY || access == O_RDWR;
  // The path led to a folder by way of "/" or "..", so there is no entry to find and OwnerOf
  // supplies the shared pointer.
  if (place.last.empty()) {
    if (opened.canWrite) return Fail(EISDIR);
    opened.node = OwnerOf(tree, place.folder);
    return Adopt(tree, opened);
  }
  auto found = place.folder->children.find(place.last);
  if (found == place.folder->children.end()) {
    if (!(flags & O_CREAT)) return Fail(ENOENT);
    if (place.folderWanted) return Fail(EISDIR);
    auto node = std::make_shared<Node>();
    node->parent = place.folder;
    node->born = node->modified = Now();
    place.folder->children.emplace(std::string(place.last), node);
    opened.node = node;
    return Adopt(tree, opened);
  }
  const std::shared_ptr<Node>& node = found->second;
  if (node->folder && opened.canWrite) return Fail(EISDIR);
  if (!node->folder && place.folderWanted) return Fail(ENOTDIR);
  if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
  // Truncation needs write access. Other descriptors of the same node see the bytes vanish, but
  // keep their positions.
  if (!node->folder && (flags & O_TRUNC) && opened.canWrite && !node->bytes.empty()) {
    node->bytes.clear();
    node->modified = Now();
  }
  opened.node = node;
  return Adopt(tree, opened);
}

// Resetting the entry frees its slot for Adopt and drops its share of the node, which destroys a
// node no folder holds any more if this was the last share.
int Close(int fd) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  *file = OpenNode();
  return 0;
}

ssize_t Read(int fd, void* buffer, size_t size) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  ssize_t got = ReadFrom(file, buffer, size, file->position);
  // Neither the end of the file nor a failure moves the position.
  if (got > 0) file->position += static_cast<uint64_t>(got);
  return got;
}

ssize_t Write(int fd, const void* buffer, size_t size) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  ssize_t put = WriteTo(file, buffer, size, file->position);
  if (put > 0) file->position += static_cast<uint64_t>(put);
  return put;
}

ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  return ReadFrom(file, buffer, size, offset);
}

ssize_t WriteAt(int fd, const void* buffer, size_t size, uint64_t offset) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  return WriteTo(file, buffer, size, offset);
}

int Sync(int fd) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  // Bytes live only in memory, so there is nothing to flush and only the descriptor is checked.
  return Descriptor(tree, fd) ? 0 : -1;
}

off_t SeekToEnd(int fd) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  file->position = file->node->folder ? 0 : file->node->bytes.size();
  return static_cast<off_t>(file->position);
}

int Truncate(int fd, off_t size) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  OpenNode* file = Descriptor(tree, fd);
  if (!file) return -1;
  if (size < 0) return Fail(EINVAL);
  if (file->node->folder || !file->canWrite) return Fail(file->node->folder ? EISDIR : EINVAL);
  // Growing fills with zeros. Positions are not adjusted: one left past the new end reads 0 bytes,
  // and a write there fills the gap.
  file->node->bytes.resize(static_cast<size_t>(size), '\0');
  file->node->modified = Now();
  return 0;
}

int Stat(const char* path, struct stat* info) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Node* node = Find(tree, path);
  if (!node) return -1;
  Describe(*node, info);
  return 0;
}

int LinkStat(const char* path, struct stat* info) { return Stat(path, info); }

bool BirthTime(const char* path, int64_t* seconds, int64_t* nanoseconds) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Node* node = Find(tree, path);
  if (!node) return false;
  *seconds = node->born.tv_sec;
  *nanoseconds = node->born.tv_nsec;
  return true;
}

int Unlink(const char* path) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Place place;
  if (!Locate(tree, path, &place)) return -1;
  if (place.last.empty()) return Fail(EISDIR);
  auto found = place.folder->children.find(place.last);
  if (found == place.folder->children.end()) return Fail(ENOENT);
  if (found->second->folder) return Fail(EISDIR);
  if (place.folderWanted) return Fail(ENOTDIR);
  // This drops only the folder's share; a descriptor still open on the node keeps it alive.
  place.folder->children.erase(found);
  return 0;
}

int Rename(const char* from, const char* to) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Place source, target;
  // Both paths are walked, and every check below is made, before anything changes, so a failed
  // rename leaves the tree as it was.
  if (!Locate(tree, from, &source) || !Locate(tree, to, &target)) return -1;
  if (source.last.empty() || target.last.empty()) return Fail(EBUSY);
  auto moving = source.folder->children.find(source.last);
  if (moving == source.folder->children.end()) return Fail(ENOENT);
  // A copy, not a reference: it keeps the node alive between erasing the old entry and storing the
  // new one.
  std::shared_ptr<Node> node = moving->second;
  if ((source.folderWanted || target.folderWanted) && !node->folder) return Fail(ENOTDIR);
  // Moving a folder below itself would cut it off from the root. For "/a" to "/a/b/c", the target
  // folder b lies inside a, so the move is refused.
  if (node->folder && Contains(node.get(), target.folder)) return Fail(EINVAL);
  auto existing = target.folder->children.find(target.last);
  if (existing != target.folder->children.end()) {
    const std::shared_ptr<Node>& there = existing->second;
    // Both paths name the same entry, which must not be erased. This comes before the checks that
    // would refuse a folder with children.
    if (there == node) return 0;
    if (there->folder && !node->folder) return Fail(EISDIR);
    if (!there->folder && node->folder) return Fail(ENOTDIR);
    if (there->folder && !there->children.empty()) return Fail(ENOTEMPTY);
  }
  std::string name(target.last);
  source.folder->children.erase(moving);
  // The parent must follow the move, or ".." from a moved folder would lead to its old place.
  node->parent = target.folder;
  // If the name was taken, the assignment replaces that entry's share; a replaced file still open
  // elsewhere keeps its bytes.
  target.folder->children[name] = node;
  return 0;
}

int MakeDirectory(const char* path, mode_t) {
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Place place;
  if (!Locate(tree, path, &place)) return -1;
  // An empty last name means the path led to a folder that already exists, such as "/".
  if (place.last.empty() || place.folder->children.count(place.last)) return Fail(EEXIST);
  auto node = std::make_shared<Node>();
  node->folder = true;
  node->parent = place.folder;
  node->born = node->modified = Now();
  place.folder->children.emplace(std::string(place.last), node);
  return 0;
}

// The names as they were at Open, one after another with their NULs, so
// that changes while reading move nothing.
struct FolderNames {
  std::string packed;
  size_t next = 0;
};

bool FolderReader::Open(const char* path) {
  Close();
  Tree& tree = TheTree();
  std::lock_guard<std::mutex> lock(tree.mutex);
  Node* node = Find(tree, path);
  if (!node) {
    errno = ENOENT;
    return false;
  }
  if (!node->folder) {
    errno = ENOTDIR;
    return false;
  }
  size_t size = 5;  // ".\0..\0"
  for (const auto& child : node->children) size += child.first.size() + 1;
  auto* listing = new FolderNames();
  listing->packed.reserve(size);
  listing->packed.append(".\0..\0", 5);
  for (const auto& child : node->children) listing->packed.append(child.first.c_str(), child.first.size() + 1);
  state_ = listing;
  return true;
}

const char* FolderReader::Next() {
  auto* listing = static_cast<FolderNames*>(state_);
  if (!listing || listing->next >= listing->packed.size()) return nullptr;
  // The packed string does not change after Open, so no lock is taken and the pointer stays good
  // until Close.
  const char* name = listing->packed.c_str() + listing->next;
  // Steps over the name and its NUL: from "." at 0 to ".." at 2, then to the first child at 5.
  listing->next += std::strlen(name) + 1;
  return name;
}

void FolderReader::Close() {
  delete static_cast<FolderNames*>(state_);
  // Deleting null is harmless, so with this reset Close can be called again, as Open and the
  // destructor do.
  state_ = nullptr;
}

}  // namespace posix_host
}  // namespace os
