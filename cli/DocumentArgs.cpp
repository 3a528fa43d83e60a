#include "cli/DocumentArgs.h"

#include <cstdio>
#include <filesystem>

#include "files/FileOperations.h"

namespace md::cli {

std::optional<std::string> documentPath(const Context& context, const char* command,
                                        const std::string& arg, bool mayBeDocuments) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(arg, ec);
    std::string path = (ec ? std::filesystem::path(arg) : absolute).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string documents = context.app.documentsDirectory();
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
