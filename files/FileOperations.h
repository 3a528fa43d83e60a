#pragma once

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
    // Copies the regular file at `from` into `folder` under a name free there (found from
    // `name`), created exclusively so nothing existing is replaced. Returns the copy's path, or
    // none with nothing left behind.
    static std::optional<std::string> copyInto(const std::string& from, const std::string& name,
                                               const std::string& folder);
};

}  // namespace md
