#pragma once

#include <optional>
#include <string>

#include "cli/Command.h"
#include "playback/PlayState.h"

namespace md::cli {

// A path argument as the user means it (FileOperations::argumentPath from the process's working
// folder).
std::string argumentPath(const std::string& arg, const std::string& documents);

// A path argument of the file commands, taken as ls takes it (see argumentPath),
// lexically normal. Nothing, after a message on standard error, when it lies outside the
// documents folder (or is the documents folder itself, unless `mayBeDocuments`).
std::optional<std::string> documentPath(const Context& context, const char* command,
                                        const std::string& arg, bool mayBeDocuments = false);

// The resume positions of the application, loaded and saved as the main screen does. The file
// is written only when `list` differs from what was `loaded` from it.
PlayState::List loadPositions(const Context& context);
void savePositions(const Context& context, const PlayState::List& loaded,
                   const PlayState::List& list);

}  // namespace md::cli
