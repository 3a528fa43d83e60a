// Bytes found in the settings file → the store's reader, every typed read and one write. Besides
// the sanitizers' findings, aborts when the reader and the store disagree about damage, when what
// the reader takes nests too deeply or does not write out and read back the same, or when a write
// loses the damaged file or a value the file held.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/fuzz/WorkFolder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using md::JsonSettingsStore;

void check(bool holds) {
    if (!holds) std::abort();
}

int depth(const json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return value.is_structured() ? deepest + 1 : 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void readEveryType(const JsonSettingsStore& store, const std::string& key) {
    (void)store.contains(key);
    (void)store.getBool(key);
    (void)store.getInteger(key);
    (void)store.getDouble(key);
    (void)store.getString(key);
    (void)store.getStringList(key);
    (void)store.getDictionary(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> written = JsonSettingsStore::parse(text);
    std::optional<json> parsed;
    if (written) {
        parsed = json::parse(*written);
        check(parsed->is_object());
        check(depth(*parsed) <= JsonSettingsStore::kMaxDepth);
        check(JsonSettingsStore::parse(*written) == written);
    }

    static const std::string folder = md::fuzz::makeWorkFolder("settings");
    fs::create_directories(folder);
    std::string file = folder + "/settings.json";
    std::ofstream(file, std::ios::binary) << text;
    {
        JsonSettingsStore store(file, JsonSettingsStore::Access::ReadOnly);
        check(store.foundDamagedFile() == !parsed);
        for (const auto& info : md::keys::kAllKeys) readEveryType(store, info.key);
        if (parsed)
            for (const auto& [key, value] : parsed->items()) readEveryType(store, key);
        store.setBool("fuzz", true);
        check(readAll(file) == text);
    }
    {
        JsonSettingsStore store(file);
        store.setBool("fuzz", true);
        check(store.lastWriteSucceeded());
        json expected = parsed.value_or(json::object());
        expected["fuzz"] = true;
        std::optional<std::string> result = JsonSettingsStore::parse(readAll(file));
        check(result && json::parse(*result) == expected);
        check(store.keptDamagedCopy() == !parsed);
        if (!parsed) check(readAll(store.damagedCopyPath()) == text);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
