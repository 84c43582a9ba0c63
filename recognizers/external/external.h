// The external recognizer: the four functions of recognizer.h forward every call to a child
// process, started once per run, over the line protocol of docs/external-recognizer.md (one JSON
// object per line on the child's standard input and output).
#pragma once

#include <string>
#include <vector>

/// The protocol version this side speaks; the child names its own in the handshake.
constexpr int EXT_PROTOCOL_VERSION = 1;
/// The longest wait for an answer or for room in the child's input, unless --timeout says.
constexpr double EXT_DEFAULT_TIMEOUT = 3600.0;

/// The child to start in rec_InitRecognizer: |words| as child_split_command made them from
/// |command|, which names the child in messages; |timeout| seconds and the child's |directory| (""
/// for the current one), as child_start takes them.
void ext_SetRecognizer(const std::vector<std::string>& words, const std::string& command, double timeout,
                       const std::string& directory = "");
