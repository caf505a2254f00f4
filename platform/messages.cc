// The hook through which the core shows string-table messages: the program
// installs the routine that opens a message box; tests install a recorder.
#include <atomic>
#include <cstdio>

#include "platform/os.h"

namespace os {
namespace {

std::atomic<MessageSink> installedSink{nullptr};

}  // namespace

void SetMessageSink(MessageSink sink) { installedSink = sink; }

void ShowMessage(WindowHandle owner, int id) {
  MessageSink sink = installedSink;
  if (sink) {
    sink(owner, id);
    return;
  }
  std::fprintf(stderr, "message %d\n", id);
}

}  // namespace os
