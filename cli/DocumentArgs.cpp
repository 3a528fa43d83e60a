/*
 * Resolves path arguments for the file commands and loads and saves the resume positions.
 * documentPath builds on argumentPath and adds the test that keeps a command within the documents
 * folder.
 */
#include "cli/DocumentArgs.h"

#include <cstdio>
#include <filesystem>

#include "files/FileOperations.h"

namespace md::cli {

std::string argumentPath(const std::string& arg, const std::string& documents) {
    std::error_code ec;
    // With `ec` a working folder that cannot be read, such as a deleted one, gives an empty string
    // instead of an exception.
    const std::filesystem::path working = std::filesystem::current_path(ec);
    return FileOperations::argumentPath(arg, documents, ec ? std::string() : working.string());
}

std::optional<std::string> documentPath(const Context& context, const char* command,
                                        const std::string& arg, bool mayBeDocuments) {
    std::string documents = context.app.documentsDirectory();
    std::string path = argumentPath(arg, documents);
    bool inside = FileOperations::isInside(path, documents);
    // Two paths that each lie inside the other are the same folder. With documents at "/d", "/d/a"
    // passes, while "/d" itself needs `mayBeDocuments`.
    if (!inside || (!mayBeDocuments && FileOperations::isInside(documents, path))) {
        std::fprintf(stderr, "melodrift %s: %s: not inside the documents folder %s\n", command,
                     arg.c_str(), documents.c_str());
        return std::nullopt;
    }
    return path;
}

PlayState::List loadPositions(const Context& context) {
    return PlayState::loadPlayStates(PlayState::getPlayStateFile(context.app.privateDirectory()));
}

void savePositions(const Context& context, const PlayState::List& loaded,
                   const PlayState::List& list) {
    // Callers must keep the list from loadPositions unchanged and edit a copy, or no difference
    // shows here.
    if (list == loaded) return;
    PlayState::savePlayStates(list, PlayState::getPlayStateFile(context.app.privateDirectory()));
}

}  // namespace md::cli
