#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/SettingsStore.h"

namespace md {

// Settings kept in one JSON object file. Every write goes straight to disk: the file is read
// again under an advisory lock, the change is applied on top of what other processes wrote, and
// the result replaces the file atomically (temporary file, fsync, rename), so a crash mid-write
// leaves the previous file whole. A missing, damaged or non-object file reads as empty and is
// replaced whole by the next write. With an empty path the store lives in memory only.
class JsonSettingsStore final : public SettingsStore {
public:
    explicit JsonSettingsStore(std::string filePath = {});

    const std::string& filePath() const { return filePath_; }
    // False when the last change could not be written to the file (read-only folder, full disk):
    // the change then lives in memory only.
    bool lastWriteSucceeded() const;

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
    // The stored value, else the registered default, else null. Caller holds mutex_.
    const nlohmann::json* lookup(std::string_view key) const;
    // Applies one change (null removes) and writes it through.
    void change(std::string_view key, nlohmann::json value);
    nlohmann::json readFile() const;
    bool writeFile(const nlohmann::json& object) const;

    std::string filePath_;
    mutable std::mutex mutex_;  // guards values_ and defaults_, and serialises file access
    nlohmann::json values_ = nlohmann::json::object();
    nlohmann::json defaults_ = nlohmann::json::object();
    bool lastWriteSucceeded_ = true;
};

}  // namespace md
