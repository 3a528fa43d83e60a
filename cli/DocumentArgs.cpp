#include "cli/DocumentArgs.h"

#include <cstdio>
#include <filesystem>

#include "files/FileOperations.h"

namespace md::cli {

std::string argumentPath(const std::string& arg, const std::string& documents) {
    std::filesystem::path given(arg);
    std::error_code ec;
    std::filesystem::path base = std::filesystem::current_path(ec);
    if (ec || !FileOperations::isInside(base.lexically_normal().string(), documents))
        base = documents;
    std::string path = (given.is_absolute() ? given : base / given).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> documentPath(const Context& context, const char* command,
                                        const std::string& arg, bool mayBeDocuments) {
    std::string documents = context.app.documentsDirectory();
    std::string path = argumentPath(arg, documents);
    bool inside = FileOperations::isInside(path, documents);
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

void savePositions(const Context& context, const PlayState::List& list) {
    PlayState::savePlayStates(list, PlayState::getPlayStateFile(context.app.privateDirectory()));
}

}  // namespace md::cli
