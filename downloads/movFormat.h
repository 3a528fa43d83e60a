#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace md {

// A cursor over one movie file's bytes that reads the data reference of a QuickTime reference
// movie. Every step fails when fewer bytes are left than it needs. Not thread-safe; one per file.
class movFormat {
  public:
    // The reference address of a reference movie, or none for anything else.
    std::optional<std::string> readMOV(std::string_view data);

    // One atom header (32-bit size, four-character type); true when the type is `type`.
    bool readAtom(std::string_view type);
    std::optional<std::uint32_t> readLong();
    // N bytes as text, ending at the first zero byte within them.
    std::optional<std::string> readString(std::uint32_t length);

  private:
    std::string_view _data;
    std::size_t _p = 0;
    std::int64_t _lengthLeft = 0;
};

}  // namespace md
