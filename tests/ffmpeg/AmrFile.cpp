/*
 * Builds a complete 3GP file in memory, box by box, and writes it out in one go. A Box gathers its
 * payload behind a placeholder for its size, which is filled in when the box is copied out, so a
 * child must be finished before it joins its parent. The writer first derives sizes and durations
 * from the track, then generates the frames, then stacks the boxes from the innermost outwards.
 * The media goes before the movie box, so the chunk offset depends on the file type box alone.
 */
#include "tests/ffmpeg/AmrFile.h"

#include <cstdint>
#include <fstream>
#include <random>
#include <string>

namespace md::test {

namespace {

// Big-endian box writer.
class Box {
  public:
    // Four zero bytes keep the place of the size until bytes() fills it in. The type must be
    // exactly four characters, since the header is taken to be eight bytes long.
    explicit Box(const char* type) { bytes_ = std::string(4, '\0') + type; }

    Box& u8(uint32_t v) { return put(v, 1); }
    Box& u16(uint32_t v) { return put(v, 2); }
    Box& u32(uint32_t v) { return put(v, 4); }
    Box& zeros(std::size_t n) {
        bytes_.append(n, '\0');
        return *this;
    }
    Box& text(const std::string& t) {
        bytes_ += t;
        return *this;
    }
    // Copies the child as it stands now; anything added to it later does not reach this box.
    Box& child(const Box& box) { return text(box.bytes()); }

    // Patches the size into a copy, so the box itself can still grow. The size counts the header
    // too: Box("url ").u32(1) has 12 bytes and starts with 00 00 00 0c.
    std::string bytes() const {
        std::string out = bytes_;
        auto size = static_cast<uint32_t>(out.size());
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(size >> (24 - 8 * i));
        return out;
    }

  private:
    // Appends the low n bytes of v, highest first: put(0x01ff, 2) gives 01 ff. Higher bits are
    // dropped.
    Box& put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }

    std::string bytes_;
};

// A box whose payload starts with a zero version and flags word. u32() returns a reference to the
// temporary, and std::move lets the result take over its string instead of copying it.
Box fullBox(const char* type) { return std::move(Box(type).u32(0)); }

// Appends the identity matrix: the first two ones of the diagonal are 16.16 fixed point (0x10000),
// the last is 2.30 (0x40000000).
Box matrix(Box box) {
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) box.u32(v);
    return box;
}

}  // namespace

double amrSeconds(const AmrTrack& track) { return track.samples * track.framesPerSample * 0.020; }

bool writeAmr3gp(const std::string& path, const AmrTrack& track) {
    // Highest mode of each kind: AMR-NB 12.2 kbit/s (frame type 7, 31 bytes of speech bits),
    // AMR-WB 23.85 kbit/s (frame type 8, 60 bytes); each frame starts with its table-of-contents
    // byte: frame type in bits 6-3, the "quality good" bit 2.
    const int frameType = track.wideband ? 8 : 7;
    const int frameBytes = 1 + (track.wideband ? 60 : 31);
    const uint32_t rate = track.wideband ? 16000 : 8000;
    // A frame lasts 20 ms, so there are 50 a second: 160 sound samples each for narrowband, 320
    // for wideband.
    const uint32_t samplesPerFrame = rate / 50;
    // For the default track a sample has 10 frames of 32 bytes, 320 bytes in all, and lasts 1600
    // units of the 8000 Hz clock; 25 of them last 40000.
    const uint32_t sampleBytes = static_cast<uint32_t>(frameBytes * track.framesPerSample);
    const uint32_t sampleDuration = samplesPerFrame * static_cast<uint32_t>(track.framesPerSample);
    const uint32_t duration = sampleDuration * static_cast<uint32_t>(track.samples);
    // The movie header counts milliseconds, so the duration is divided by the units in one: 40000
    // / 8 = 5000.
    const uint32_t movieDuration = duration / (rate / 1000);

    // A fixed seed for each kind makes the same track give the same bytes on every run.
    std::mt19937 random(track.wideband ? 16 : 8);
    std::string media;
    for (int frame = 0; frame < track.framesPerSample * track.samples; ++frame) {
        // Narrowband gives 7 << 3 | 4 = 0x3c, wideband 8 << 3 | 4 = 0x44.
        media.push_back(static_cast<char>(frameType << 3 | 0x04));
        for (int i = 1; i < frameBytes; ++i) media.push_back(static_cast<char>(random() & 0xff));
    }

    std::string ftyp = Box("ftyp").text("3gp4").u32(0x200).text("3gp4isom").bytes();
    std::string mdat = Box("mdat").text(media).bytes();
    // The chunk starts behind the eight-byte header of mdat. With the 24 bytes of ftyp that is
    // offset 32; anything put between the two boxes has to be added here.
    const uint32_t mediaOffset = static_cast<uint32_t>(ftyp.size() + 8);

    Box damr = Box("damr")
                   .text("test")
                   .u8(0)
                   .u16(track.wideband ? 0x01ff : 0x81ff)
                   .u8(0)
                   .u8(static_cast<uint32_t>(track.framesPerSample));
    Box entry = Box(track.wideband ? "sawb" : "samr")
                    .zeros(6)
                    .u16(1)    // data reference index
                    .zeros(8)  // version, revision, vendor
                    .u16(2)    // channel count, a fixed value for AMR
                    .u16(16)   // sample size
                    .u32(0)    // compression id, packet size
                    .u32(rate << 16)
                    .child(damr);
    // All samples share one duration and one size, so a single entry does for the times, and the
    // nonzero size in stsz replaces a table of sizes. They also lie in one chunk, hence the single
    // offset.
    Box stbl =
        Box("stbl")
            .child(fullBox("stsd").u32(1).child(entry))
            .child(fullBox("stts")
                       .u32(1)
                       .u32(static_cast<uint32_t>(track.samples))
                       .u32(sampleDuration))
            .child(fullBox("stsc").u32(1).u32(1).u32(static_cast<uint32_t>(track.samples)).u32(1))
            .child(fullBox("stsz").u32(sampleBytes).u32(static_cast<uint32_t>(track.samples)))
            .child(fullBox("stco").u32(1).u32(mediaOffset));
    // Flag 1 on the "url " box says that the media is in this same file, so no address follows.
    Box minf = Box("minf")
                   .child(fullBox("smhd").u32(0))
                   .child(Box("dinf").child(fullBox("dref").u32(1).child(Box("url ").u32(1))))
                   .child(stbl);
    Box mdia =
        Box("mdia")
            .child(fullBox("mdhd").u32(0).u32(0).u32(rate).u32(duration).u16(0x55c4).u16(0))
            .child(fullBox("hdlr").u32(0).text("soun").zeros(12).text("SoundHandler").zeros(1))
            .child(minf);
    // A plain Box, because the flags are 7 here and fullBox would write 0. The duration is in the
    // movie's milliseconds, unlike the one in mdhd, which counts in the sound rate.
    Box tkhd = matrix(std::move(Box("tkhd")
                                    .u32(7)
                                    .u32(0)
                                    .u32(0)
                                    .u32(1)
                                    .u32(0)
                                    .u32(movieDuration)
                                    .zeros(8)
                                    .u16(0)
                                    .u16(0)
                                    .u16(0x100)
                                    .u16(0)))
                   .u32(0)
                   .u32(0);
    // Times are in thousandths of a second. The closing 2 is the next free track number, the one
    // track having number 1.
    Box mvhd = matrix(std::move(fullBox("mvhd")
                                    .u32(0)
                                    .u32(0)
                                    .u32(1000)
                                    .u32(movieDuration)
                                    .u32(0x10000)
                                    .u16(0x100)
                                    .zeros(10)))
                   .zeros(24)
                   .u32(2);
    Box moov = Box("moov").child(mvhd).child(Box("trak").child(tkhd).child(mdia));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ftyp << mdat << moov.bytes();
    // The flush brings out late write errors; a file that could not be opened has left the stream
    // failed as well, so one test covers both.
    return static_cast<bool>(out.flush());
}

}  // namespace md::test
