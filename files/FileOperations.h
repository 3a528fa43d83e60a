#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace md {

// The file-system steps of the files pane and its dialogs. Nothing is ever overwritten and
// nothing leaves the documents folder. Stateless; any thread.
class FileOperations {
  public:
    // A name for one entry: not empty, no "/", no NUL, not "." or "..".
    static bool isSingleComponent(std::string_view name);
    // A relative folder path for "Create Folder": components separated by "/", none of them
    // "..", "." or empty after the first; not absolute.
    static bool isRelativeFolderPath(std::string_view name);
    // Joins a folder and a name as strings, one "/" between them.
    static std::string join(const std::string& folder, std::string_view name);
    // Whether `path` is `root` or lies below it, compared on the lexically normal forms.
    static bool isInside(const std::string& path, const std::string& root);
    // A path argument as the user means it, lexically normal: a relative one is taken from
    // `workingFolder` while that lies inside `documents`, else from `documents` itself, so
    // "melodrift mkdir Music" works from anywhere.
    static std::string argumentPath(const std::string& arg, const std::string& documents,
                                    const std::string& workingFolder);
    // Whether `path` is at or below `folder`, without regard to case (the busy rule).
    static bool isAtOrBelowIgnoringCase(const std::string& path, const std::string& folder);
    static bool isSamePathIgnoringCase(const std::string& a, const std::string& b);
    // The file URL of the absolute, lexically normal path, a folder's without a trailing "/":
    // the key of a resume position, whatever way the path was spelt.
    static std::string fileUrlKey(const std::string& path);
    // Moves `from` to `to` unless `to` exists (renameat2 with RENAME_NOREPLACE); false when it
    // was not moved.
    static bool renameNoReplace(const std::string& from, const std::string& to);
    // Creates the folder with its missing parents; an existing folder counts as created.
    static bool createFolders(const std::string& path);

    // The documents folder's rule for every file command and the files pane: an entry may be
    // acted on only when the folder holding it, with links followed, is `root` or lies below it
    // (links inside that lead inside are fine). The folder is opened first and checked where the
    // descriptor really is; the step itself is done relative to it and never follows a link in
    // the last component, so a link swapped in after the check cannot lead the step elsewhere.
    // Each returns false, with nothing done, when the rule refuses or the step fails.
    //
    // Deletes the entry, a folder with everything in it; a link is deleted, never its target.
    static bool removeInside(const std::string& path, const std::string& root);
    // Moves or renames `from` to `to` unless `to` exists.
    static bool renameInside(const std::string& from, const std::string& to,
                             const std::string& root);
    // Creates the folder with its missing parents below `root`; an existing one counts.
    static bool createFoldersInside(const std::string& path, const std::string& root);
    // Copies the regular file at `from` into `folder` under a name free there (found from
    // `name`), created exclusively so nothing existing is replaced. Returns the copy's path, or
    // none with nothing left behind.
    static std::optional<std::string> copyInto(const std::string& from, const std::string& name,
                                               const std::string& folder);
    // Told the bytes copied so far and the source's size after each piece; answering false
    // stops the copy (its partial file removed, nothing returned).
    using CopyProgress = std::function<bool(std::uint64_t copied, std::uint64_t total)>;
    static std::optional<std::string> copyInto(const std::string& from, const std::string& name,
                                               const std::string& folder,
                                               const CopyProgress& progress);
};

}  // namespace md
