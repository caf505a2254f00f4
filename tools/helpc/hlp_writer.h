// Writes a help source as a WinHelp 3.1 file: the internal file system with
// its directory, |SYSTEM, |FONT, |TOPIC, |CONTEXT, |TTLBTREE and the keyword
// files |KWBTREE, |KWDATA and |KWMAP.
#pragma once

#include <cstdint>
#include <string>

#include "byte_writer.h"
#include "help_source.h"

namespace helpc {

// The context id hash that |CONTEXT is keyed by (ids are case-insensitive).
int32_t ContextHash(const std::string& contextId);

// Orders keywords as the keyword B+ tree holds them: without regard to case.
bool KeywordLess(const std::string& a, const std::string& b);

bool BuildHelpFile(const HelpSource& source, Bytes* out, std::string* error);

}  // namespace helpc
