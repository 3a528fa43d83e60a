#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace md {

// The process-wide key-value settings store. Every read falls back to the in-memory defaults
// layer, then to the type's empty value (false, 0, 0.0, no string, empty list or dictionary).
// A value of the wrong type reads as absent. An integer read of a number drops its fraction and
// takes the nearest end of the range for a number beyond it; a number that is not finite reads as
// absent. Safe to use from several threads at once.
class SettingsStore {
  public:
    using StringList = std::vector<std::string>;
    using Dictionary = std::map<std::string, std::string>;

    virtual ~SettingsStore() = default;

    virtual bool contains(std::string_view key) const = 0;
    virtual bool getBool(std::string_view key) const = 0;
    virtual std::int64_t getInteger(std::string_view key) const = 0;
    virtual double getDouble(std::string_view key) const = 0;
    virtual std::optional<std::string> getString(std::string_view key) const = 0;
    virtual std::optional<StringList> getStringList(std::string_view key) const = 0;
    virtual std::optional<Dictionary> getDictionary(std::string_view key) const = 0;

    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setInteger(std::string_view key, std::int64_t value) = 0;
    virtual void setDouble(std::string_view key, double value) = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setStringList(std::string_view key, const StringList& value) = 0;
    virtual void setDictionary(std::string_view key, const Dictionary& value) = 0;
    virtual void remove(std::string_view key) = 0;

    // In-memory defaults: never written to disk, consulted when the key is absent.
    virtual void registerDefaultString(std::string_view key, std::string_view value) = 0;

    // Writes what this process changed and reads what other processes wrote.
    virtual void synchronize() = 0;

    // An empty string reads like an absent one for most readers.
    std::string stringOrEmpty(std::string_view key) const { return getString(key).value_or(""); }
};

}  // namespace md
