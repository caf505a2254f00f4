// One fuzz input for the database loader: seven length-prefixed chunks that
// become compfile.dat, .idx, .ext, .dir, .mis, KESTR.INI and the locator
// KESTROVA.INI, then a script of operations run on what opened. Shared by the
// libFuzzer harness and by the reliability tests that replay kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzload {

// The chunks in input order. A chunk whose length reads 0xFFFF is absent
// (the file is not written at all), which differs from an empty file.
enum Chunk { kData, kIndex, kExtend, kDir, kMis, kHomeIni, kLocatorIni, kChunkCount };
extern const char* const kChunkFiles[kChunkCount];
constexpr uint16_t kAbsentChunk = 0xFFFF;

struct Input {
  bool present[kChunkCount] = {};
  std::string chunk[kChunkCount];
  std::string script;  // the bytes after the last chunk
};

// A fresh home directory on drive C: (which it maps on the POSIX backend),
// where the backend keeps its files: on the kernel or in the process.
std::string MakeHome(const char* name);
// The bytes of a file the program wrote (empty when it is missing).
std::string ReadRunFile(const std::string& windowsPath);

Input Split(const uint8_t* data, size_t size);
std::string Join(const Input& input);

struct Options {
  // Open through ReadSettings with both INI files; otherwise OpenDatabase
  // on the home directory directly and the INI chunks are ignored.
  bool viaSettings = true;
  // Where to run; empty: a home made once per process ("C:\home" and, on
  // the POSIX backend, C:\WINDOWS as the Windows directory).
  std::string home;
  std::string windows;
};

// What went wrong, empty when nothing did. Crashes and reads out of bounds
// are the sanitizers' to report; this names the broken promises.
std::string Run(const uint8_t* data, size_t size, const Options& options);

}  // namespace fuzzload
