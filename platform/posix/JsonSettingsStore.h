#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace md {

// Settings kept in one JSON object file. Every write goes straight to disk: the file is read
// again under an advisory lock, the change is applied on top of what other processes wrote, and
// the result replaces the file atomically (temporary file, fsync, rename), so a crash mid-write
// leaves the previous file whole. A change that leaves the value as the file holds it writes
// nothing. A missing file reads as empty. A damaged file (not UTF-8 JSON, a number beyond a
// double, nested too deeply, not an object, no regular file) reads as empty too, and is renamed
// to filePath() + ".damaged" (one copy, replacing an older one) before a write replaces it; when
// that rename fails, the write fails. With an empty path the store lives in memory only.
// Safe to use from several threads at once.
class JsonSettingsStore final : public SettingsStore {
  public:
    enum class Access {
        ReadWrite,
        // Changes live in memory only: the file, its folder and its lock file are never created
        // or changed.
        ReadOnly,
    };

    // Containers nested deeper than this (the top-level object counts) mark a file damaged: the
    // writer recurses once per level, and no setting nests more than two.
    static constexpr int kMaxDepth = 64;

    explicit JsonSettingsStore(std::string filePath = {}, Access access = Access::ReadWrite);
    ~JsonSettingsStore() override;
    JsonSettingsStore(const JsonSettingsStore&) = delete;
    JsonSettingsStore& operator=(const JsonSettingsStore&) = delete;

    // The settings object a file's text holds, written out again as compact JSON with its keys
    // in order; nothing when the text is damaged. Blank text is an empty object.
    static std::optional<std::string> parse(std::string_view text);

    const std::string& filePath() const { return filePath_; }
    std::string damagedCopyPath() const { return filePath_ + ".damaged"; }
    // Switching to ReadWrite does not write what changed in memory meanwhile.
    void setAccess(Access access);
    // False when the last change could not be written to the file (read-only folder, full disk):
    // the change then lives in memory only.
    bool lastWriteSucceeded() const;
    // True once any read of this store found the file damaged.
    bool foundDamagedFile() const;
    // True once this store renamed a damaged file to damagedCopyPath().
    bool keptDamagedCopy() const;

    bool contains(std::string_view key) const override;
    bool getBool(std::string_view key) const override;
    std::int64_t getInteger(std::string_view key) const override;
    double getDouble(std::string_view key) const override;
    std::optional<std::string> getString(std::string_view key) const override;
    std::optional<StringList> getStringList(std::string_view key) const override;
    std::optional<Dictionary> getDictionary(std::string_view key) const override;

    void setBool(std::string_view key, bool value) override;
    void setInteger(std::string_view key, std::int64_t value) override;
    void setDouble(std::string_view key, double value) override;
    void setString(std::string_view key, std::string_view value) override;
    void setStringList(std::string_view key, const StringList& value) override;
    void setDictionary(std::string_view key, const Dictionary& value) override;
    void remove(std::string_view key) override;
    void registerDefaultString(std::string_view key, std::string_view value) override;
    void synchronize() override;

  private:
    // The JSON values live in the implementation, so that users of this header do not compile
    // the JSON library.
    struct FileContent;
    struct Values;
    struct Value;

    // Applies one change (a null value removes) and writes it through when it changes the file.
    void change(std::string_view key, Value value);
    // Reads the file and notes damage. Caller holds mutex_.
    FileContent readFile();
    // Writes the content's object over the file, first renaming the file aside when the content
    // came from a damaged one. Caller holds mutex_.
    bool writeFile(const FileContent& content);

    const std::string filePath_;
    mutable std::mutex mutex_;  // guards every field below, and serialises file access
    Access access_;
    std::unique_ptr<Values> json_;
    bool lastWriteSucceeded_ = true;
    bool foundDamagedFile_ = false;
    bool keptDamagedCopy_ = false;
};

}  // namespace md
