// Helpers shared by the core tests of both backends: fresh home directories,
// byte-level fixtures written and read through the OS layer, and a recorder
// of the messages the code under test shows.
#pragma once

#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/os.h"

namespace testsupport {

// Makes a fresh, empty directory and returns its Windows-style path (no
// trailing backslash). POSIX: drive C: is mapped to a new temporary folder
// (fixed) and the path is "C:\<name>". Win32: a new folder under the
// temporary directory.
std::string MakeTempHome(const char* name = "home");

// home + "\" + file
std::string PathIn(const std::string& home, const char* file);

// The host folder that a Windows-style path stands for (POSIX: through the
// drive map; Win32: the path itself). Useful for std::filesystem checks.
std::string HostPath(const std::string& windowsPath);

bool WriteBytes(const std::string& path, const std::string& bytes);
// The whole file; empty when it is missing.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Environment variables, through which a test hands a child process (a
// death test restarts the executable) what it must work on. An empty value
// removes the variable.
void SetVariable(const char* name, const std::string& value);
// The variable's value; empty when it is not set.
std::string GetVariable(const char* name);

// Collects the ids that os::ShowMessage shows while it lives.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  const std::vector<int>& ids() const;
  void Clear();
};

// The kind of a failing call as a trace names it ("open", "flush", ...).
const char* KindName(os::fault::Kind kind);

}  // namespace testsupport
