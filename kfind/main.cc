// kfind's entry point: standard output and error as its sinks. On POSIX the
// host's root stands for drive C:, so that a home given as a host path
// ("--home /mnt/backup/kestr") and the Windows directory "C:\WINDOWS" both
// resolve; directories recorded on C: then count as on a fixed disk.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kfind/kfind.h"
#include "platform/os.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>

#include "platform/posix_drives.h"
#endif

#ifdef _WIN32
// The C runtime would otherwise replace a pattern such as *.NEF by the names
// of the files in the current directory that match it.
extern "C" int _dowildcard = 0;
#endif

namespace {

class StreamSink : public kfind::TextSink {
 public:
  explicit StreamSink(FILE* stream) : stream_(stream) {}
  bool Write(const char* text, size_t length) override {
    errno = 0;
    return Succeeded(std::fwrite(text, 1, length, stream_) == length);
  }
  bool Flush() override {
    errno = 0;
    return Succeeded(std::fflush(stream_) == 0 && !std::ferror(stream_));
  }
  const char* FailureReason() const override { return reason_; }

 private:
  bool Succeeded(bool done) {
    if (!done) reason_ = errno != 0 ? std::strerror(errno) : "write failed";
    return done;
  }

  FILE* stream_;
  const char* reason_ = "write failed";
};

#ifdef _WIN32
// Standard output when it is a console: the ANSI bytes shown as the
// characters they stand for, whatever the console's own code page. The text
// goes out in large pieces, each ending at a line end, so that no character
// of a double-byte code page is cut in two.
class ConsoleSink : public kfind::TextSink {
 public:
  bool Write(const char* text, size_t length) override {
    pending_.append(text, length);
    if (pending_.size() < kPieceSize) return true;
    const size_t lineEnd = pending_.rfind('\n');
    if (lineEnd == std::string::npos) return true;
    const bool written = os::WriteToConsole(os::kAnsiCodePage, pending_.data(), lineEnd + 1);
    pending_.erase(0, lineEnd + 1);
    return written;
  }
  bool Flush() override {
    const bool written =
        pending_.empty() || os::WriteToConsole(os::kAnsiCodePage, pending_.data(), pending_.size());
    pending_.clear();
    return written;
  }
  bool IsConsole() const override { return true; }
  const char* FailureReason() const override { return "the console took no text"; }

 private:
  static constexpr size_t kPieceSize = 1 << 16;
  std::string pending_;
};
#endif

#ifndef _WIN32
// A host path as the POSIX backend's drive C: names it.
std::string AsDriveCPath(const char* hostPath) {
  std::string path = hostPath;
  if (path.size() >= 2 && path[1] == ':') return path;  // already a Windows path
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "C:" + path;
}
#endif

// A terminal shows lines as they come; only a file or a pipe takes pieces.
bool OutputIsTerminal() {
#ifdef _WIN32
  return os::StandardOutputIsConsole();
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
#ifdef _WIN32
  // The line ends are written as they should arrive.
  _setmode(_fileno(stdout), _O_BINARY);
#else
  os::posix::MapDrive('C', "/", os::DriveType::kFixed);
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "--home") {
      arguments[i + 1] = AsDriveCPath(arguments[i + 1].c_str());
      ++i;
    } else if (arguments[i] == "--prefix") {
      ++i;
    }
  }
#endif
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  // Whole pieces of output to a file or a pipe, not the C runtime's small
  // ones. Static: the runtime may touch the buffer after main returns.
  static char outputBuffer[1 << 16];
  if (!OutputIsTerminal()) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  StreamSink out(stdout);
  StreamSink err(stderr);
#ifdef _WIN32
  ConsoleSink console;
  if (os::StandardOutputIsConsole())
    return kfind::Run(static_cast<int>(pointers.size()), pointers.data(), &console, &err);
#endif
  return kfind::Run(static_cast<int>(pointers.size()), pointers.data(), &out, &err);
}
