#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace md {

// The user's trash can, laid out as file managers share it: `Trash/files` holds what was thrown
// away, `Trash/info/<name>.trashinfo` where each came from (the path percent-encoded) and when.
// Entries leave and come back only by FileOperations' documents-folder rule. A partial
// download's resume record travels with its file, as an entry of its own. Any thread; the
// object only names the folder.
class Trash {
  public:
    // One entry in the trash: where it was, and its name under `files`.
    struct Item {
        std::string originalPath;
        std::string name;
    };
    // What one move to the trash put there.
    struct Trashed {
        Item entry;
        std::optional<Item> record;
    };
    enum class Status {
        Trashed,
        Missing,  // nothing at that path
        Refused,  // outside the documents folder, by the rule
        NoTrash,  // no trash on the entry's file system (or the trash cannot be made)
        Failed,
    };
    struct Outcome {
        Status status = Status::Failed;
        Trashed trashed;  // when Trashed
    };

    // `folder` is the trash itself (".../Trash"); it is created, private, when first used.
    explicit Trash(std::string folder);
    // The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
    static std::string homeFolder();
    const std::string& folder() const { return folder_; }

    // Moves the entry at `path`, which must lie inside `root`, into the trash, recording
    // `deletedAt` as its deletion date. A clash with an earlier entry of that name gets the next
    // free "name-N.ext". The home trash only takes entries of its own file system.
    Outcome moveToTrash(const std::string& path, const std::string& root,
                        std::time_t deletedAt) const;
    // Puts what one move threw away back where it was, unless something took that place
    // meanwhile (false then, and it stays in the trash).
    bool restore(const Trashed& trashed, const std::string& root) const;

    // The info file's text for an entry from `originalPath` thrown away at `deletedAt` (local
    // time, as the layout asks).
    static std::string infoText(const std::string& originalPath, std::time_t deletedAt);

  private:
    Outcome moveOne(const std::string& path, const std::string& root, std::time_t deletedAt) const;
    bool restoreOne(const Item& item, const std::string& root) const;

    std::string folder_;
};

}  // namespace md
