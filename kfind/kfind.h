// kfind: the history from a console. Reads the compfile.* files of a home
// directory through read-only shared handles (so it runs beside kestrova.exe
// and the Mole), never writes, and prints the entries a query selects.
#pragma once

#include <cstddef>

namespace kfind {

// Where kfind writes: standard output and standard error in the program,
// strings in the tests.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // False when the text could not be written whole.
  virtual bool Write(const char* text, size_t length) = 0;
  // Forces out whatever is still buffered; false when that fails.
  virtual bool Flush() { return true; }
  // Whether this is a Windows console, which takes the history's own bytes
  // and shows them as the characters they stand for.
  virtual bool IsConsole() const { return false; }
  // Why the last Write or Flush failed, in a few words.
  virtual const char* FailureReason() const { return "write failed"; }
};

constexpr int kExitMatched = 0;
constexpr int kExitNothingMatched = 1;
constexpr int kExitFailed = 2;

// The whole program: arguments as main has them (argv[0] is the program).
int Run(int argc, const char* const* argv, TextSink* out, TextSink* err);

// How a CSV field is written. kSpreadsheet puts an apostrophe before a field
// that begins with "=", "+", "-", "@", a tab or a CR, so that a spreadsheet
// shows it as text instead of running it as a formula; kRaw writes the bytes
// as stored, for scripts.
enum class CsvStyle { kSpreadsheet, kRaw };

// One CSV field as RFC 4180 writes it: quoted, with its quotes doubled, when
// it holds a comma, a quote, a CR or a LF; as it is otherwise.
void AppendCsvField(const char* field, CsvStyle style, char* out, size_t* length,
                    size_t capacity);

}  // namespace kfind
