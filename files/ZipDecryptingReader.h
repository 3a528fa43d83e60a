#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace md {

// Reads one entry protected by the zip format's traditional password encryption. The system's
// minizip is built without decryption, so the entry is opened raw and decrypted, inflated and
// checked here. One object per entry, on the extracting thread.
class ZipDecryptingReader {
  public:
    struct EntryInfo {
        std::uint32_t crc = 0;
        std::uint32_t dosDate = 0;
        std::uint32_t flag = 0;  // general purpose bits
        int method = 0;          // 0 stored, 8 deflated; nothing else is supported
    };

    // `zip` is minizip's unzFile with the current entry opened raw.
    ZipDecryptingReader(void* zip, const std::string& password, const EntryInfo& info);
    ~ZipDecryptingReader();
    ZipDecryptingReader(const ZipDecryptingReader&) = delete;
    ZipDecryptingReader& operator=(const ZipDecryptingReader&) = delete;

    static bool supportsMethod(int method) { return method == 0 || method == 8; }

    // Like unzReadCurrentFile: bytes read, 0 at the end, negative on a wrong password, damaged
    // data or a checksum mismatch.
    int read(unsigned char* out, unsigned size);

  private:
    struct Inflater;

    bool readHeader();
    // Raw, decrypted bytes into `in_`; false on a read error.
    bool fill();
    std::uint8_t decrypt(std::uint8_t cipher);
    void updateKeys(std::uint8_t plain);
    int finish();

    void* zip_;
    EntryInfo info_;
    std::array<std::uint32_t, 3> keys_{};
    std::unique_ptr<Inflater> inflater_;
    std::array<unsigned char, 16384> in_{};
    unsigned inLength_ = 0;
    unsigned inOffset_ = 0;
    bool rawEnd_ = false;
    bool started_ = false;
    bool done_ = false;
    bool streamEnded_ = false;
    std::uint32_t crc_ = 0;
};

}  // namespace md
