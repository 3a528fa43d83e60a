// The conversion engine's fixed messages, each with a number that stays with it (as curl's and
// mpv's error codes do), so that a report or a test can name a message without quoting its text.
// A message that goes away leaves its number unused. The texts are printf formats; EngineLog
// checks the arguments of every call against its message's format while compiling.
#ifndef MELODRIFT_FFMPEG_ENGINEMESSAGES_H
#define MELODRIFT_FFMPEG_ENGINEMESSAGES_H

#include <string>
#include <type_traits>

namespace md {

// The numbers are grouped by hundreds according to the stage that reports them, and the gaps leave
// room for additions. A number is a key, not an index: the format is found by searching
// kEngineMessages. A new enumerator without a table entry still compiles on its own; the build
// fails once some call passes it through checkArguments.
enum class EngineMessage : int {
    // The request and its options
    MissingArgument = 1,
    UnsuitableOutputFormat = 2,
    ExpectedNumber = 3,
    // The offending value is passed as text and the two limits as double, so the argument kinds
    // are "ssff".
    NumberOutOfRange = 4,
    IncorrectFrameSize = 5,
    UnknownPixelFormat = 6,
    IncorrectOptionValue = 7,
    // Opening the input
    UnknownFormat = 100,
    UnsupportedProtocol = 101,
    // The text spans several lines. EngineLog::lastMessage() keeps just the final one, the
    // img%03d.jpg hint, so the path at the start is lost there.
    ImageFilenameSyntax = 102,
    HeaderParseError = 103,
    InputOutOfMemory = 104,
    InputReadError = 105,
    NoSuchFile = 106,
    InputOpenError = 107,
    NoCodecParameters = 108,
    // Takes seven arguments of kinds "ifiifii": the stream, then a rate and its fraction, twice.
    // The rates must be double and the fraction parts int.
    FrameRateDiffers = 109,
    // Creating the output
    StreamAllocationFailed = 200,
    OutputOpenFailed = 201,
    OutputExists = 202,
    OverwriteQuestion = 203,
    NotOverwriting = 204,
    NoMatchingInputStream = 205,
    OutputHasNoStream = 206,
    NoSoundToConvert = 207,
    HeaderWriteFailed = 208,
    // Preparing the codecs
    SoundBufferFailed = 300,
    UnknownPixelFormatOfStream = 301,
    PictureBufferFailed = 302,
    ScalerFailed = 303,
    EncoderNotFound = 304,
    EncoderOpenFailed = 305,
    BitRateTooLow = 306,
    DecoderNotFound = 307,
    DecoderOpenFailed = 308,
    // Converting
    OutOfMemory = 400,
    // Both values are printed with %lld, so they must be exactly long long. An int64_t needs a
    // cast on platforms where that type is long.
    TimestampDiscontinuity = 401,
    DecodeError = 402,
    TrailerWriteFailed = 403,
    MultipleFramesInPacket = 404,
    SoundOutOfMemory = 405,
    S16Intermediate = 406,
    CannotResample = 407,
    CannotConvertSampleFormat = 408,
    SoundBuffersTooLarge = 409,
    SoundPieceLost = 410,
    SoundBufferReadFailed = 411,
    FrameDropped = 412,
    FramesDuplicated = 413,
    FrameSizeChanged = 414,
    PictureScaleFailed = 415,
    AudioEncodingFailed = 416,
    VideoEncodingFailed = 417,
    PacketWriteFailed = 418,
    // The stream tools (one line, no line end: it goes to the caller's buffer)
    ToolOutOfMemory = 500,
    ToolLibraryError = 501,
    ToolNoCodecParameters = 502,
    ToolNoStream = 503,
    ToolNoVideoStream = 504,
    ToolNoAudioStream = 505,
    ToolNoMp4Container = 506,
    ToolStreamCopyFailed = 507,
    ToolReadFailed = 508,
    ToolWriteFailed = 509,
    ToolPartsDiffer = 510,
};

// One table row. It holds just a number and a pointer to a string literal, so it can be read in
// constant expressions, which the compile-time checks depend on.
struct EngineMessageText {
    EngineMessage message;
    const char* format;
};

// Lookup goes by number, so the order of rows is free. A format also fixes the argument list of
// its message: changing a conversion here stops each checked call that no longer fits from
// compiling. A percent sign meant literally must be written %%.
inline constexpr EngineMessageText kEngineMessages[] = {
    {EngineMessage::MissingArgument, "Missing input path, output path or output format\n"},
    {EngineMessage::UnsuitableOutputFormat,
     "Requested output format '%s' is not a suitable output format\n"},
    {EngineMessage::ExpectedNumber, "Expected number for %s but found: %s\n"},
    {EngineMessage::NumberOutOfRange, "The value for %s was %s which is not within %f - %f\n"},
    {EngineMessage::IncorrectFrameSize, "Incorrect frame size\n"},
    {EngineMessage::UnknownPixelFormat, "Unknown pixel format requested: %s\n"},
    {EngineMessage::IncorrectOptionValue, "Incorrect value for %s: %s\n"},

    {EngineMessage::UnknownFormat, "%s: Unknown format\n"},
    {EngineMessage::UnsupportedProtocol, "%s: Unsupported network protocol\n"},
    {EngineMessage::ImageFilenameSyntax,
     "%s: Incorrect image filename syntax.\nUse '%%d' to specify the image number:\n"
     "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\n"
     "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.\n"},
    {EngineMessage::HeaderParseError, "%s: Error while parsing header\n"},
    {EngineMessage::InputOutOfMemory, "%s: memory allocation error occurred\n"},
    {EngineMessage::InputReadError,
     "%s: I/O error occurred\nUsually that means that input file is truncated and/or "
     "corrupted.\n"},
    {EngineMessage::NoSuchFile, "%s: no such file or directory\n"},
    {EngineMessage::InputOpenError, "%s: Error while opening file\n"},
    {EngineMessage::NoCodecParameters, "%s: could not find codec parameters\n"},
    {EngineMessage::FrameRateDiffers,
     "\nSeems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
     "%2.2f (%d/%d)\n"},

    {EngineMessage::StreamAllocationFailed, "Could not alloc stream\n"},
    {EngineMessage::OutputOpenFailed, "Could not open '%s'\n"},
    {EngineMessage::OutputExists, "File '%s' already exists. Exiting.\n"},
    {EngineMessage::OverwriteQuestion, "File '%s' already exists. Overwrite ? [y/N] "},
    {EngineMessage::NotOverwriting, "Not overwriting - exiting\n"},
    {EngineMessage::NoMatchingInputStream,
     "Could not find input stream matching output stream #%d.%d\n"},
    {EngineMessage::OutputHasNoStream, "Output file #%d does not contain any stream\n"},
    {EngineMessage::NoSoundToConvert, "This file has no sound to convert.\n"},
    {EngineMessage::HeaderWriteFailed,
     "Could not write header for output file #%d (incorrect codec parameters ?)\n"},

    {EngineMessage::SoundBufferFailed, "Could not make room for the sound waiting to be encoded\n"},
    {EngineMessage::UnknownPixelFormatOfStream,
     "Video pixel format is unknown, stream cannot be decoded\n"},
    {EngineMessage::PictureBufferFailed, "Cannot allocate temp picture, check pix fmt\n"},
    {EngineMessage::ScalerFailed, "Cannot get resampling context\n"},
    {EngineMessage::EncoderNotFound, "Encoder (codec id %d) not found for output stream #%d.%d\n"},
    {EngineMessage::EncoderOpenFailed,
     "Error while opening encoder for output stream #%d.%d - maybe incorrect parameters such as "
     "bit_rate, rate, width or height\n"},
    {EngineMessage::BitRateTooLow,
     "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s\n"},
    {EngineMessage::DecoderNotFound, "Decoder (codec id %d) not found for input stream #%d.%d\n"},
    {EngineMessage::DecoderOpenFailed, "Error while opening decoder for input stream #%d.%d\n"},

    {EngineMessage::OutOfMemory, "Out of memory\n"},
    {EngineMessage::TimestampDiscontinuity, "timestamp discontinuity %lld, new offset= %lld\n"},
    {EngineMessage::DecodeError, "Error while decoding stream #%d.%d\n"},
    {EngineMessage::TrailerWriteFailed, "Could not write trailer for output file #%d: %s\n"},
    {EngineMessage::MultipleFramesInPacket, "Multiple frames in a packet from stream %d\n"},
    {EngineMessage::SoundOutOfMemory, "Out of memory while converting the sound\n"},
    {EngineMessage::S16Intermediate,
     "Warning, using s16 intermediate sample format for resampling\n"},
    {EngineMessage::CannotResample,
     "Can not resample %d channels @ %d Hz to %d channels @ %d Hz\n"},
    {EngineMessage::CannotConvertSampleFormat,
     "Cannot convert %s sample format to %s sample format\n"},
    {EngineMessage::SoundBuffersTooLarge, "Buffer sizes too large\n"},
    {EngineMessage::SoundPieceLost, "Could not convert a piece of the sound; it is left out\n"},
    {EngineMessage::SoundBufferReadFailed, "Could not read the sound waiting to be encoded\n"},
    {EngineMessage::FrameDropped, "*** drop!\n"},
    {EngineMessage::FramesDuplicated, "*** %d dup!\n"},
    {EngineMessage::FrameSizeChanged, "Input Stream #%d.%d frame size changed to %dx%d, %s\n"},
    {EngineMessage::PictureScaleFailed, "Could not scale the picture\n"},
    {EngineMessage::AudioEncodingFailed, "Audio encoding failed\n"},
    {EngineMessage::VideoEncodingFailed, "Video encoding failed\n"},
    {EngineMessage::PacketWriteFailed, "av_interleaved_write_frame(): %s\n"},

    {EngineMessage::ToolOutOfMemory, "out of memory"},
    {EngineMessage::ToolLibraryError, "%s: %s"},
    {EngineMessage::ToolNoCodecParameters, "%s: could not find codec parameters"},
    {EngineMessage::ToolNoStream, "%s: no audio or video stream"},
    {EngineMessage::ToolNoVideoStream, "%s: no video stream"},
    {EngineMessage::ToolNoAudioStream, "%s: no audio stream"},
    {EngineMessage::ToolNoMp4Container, "the mp4 container is not available"},
    {EngineMessage::ToolStreamCopyFailed, "could not copy the stream parameters"},
    {EngineMessage::ToolReadFailed, "could not read a packet: %s"},
    {EngineMessage::ToolWriteFailed, "could not write a packet: %s"},
    {EngineMessage::ToolPartsDiffer, "%s: its picture or sound differs from the first part's"},
};

// The format of a message; "" for a number the table does not hold.
constexpr const char* engineMessageFormat(EngineMessage message) {
    // A linear search, run by the compiler for the argument checks and again at run time when a
    // message is formatted. The first match wins, which is unambiguous because EngineMessages.cpp
    // asserts that no number is repeated.
    for (const EngineMessageText& entry : kEngineMessages)
        if (entry.message == message) return entry.format;
    // An empty string rather than null lets checkArguments test the first character, and keeps the
    // run-time callers' vsnprintf valid.
    return "";
}

namespace engine_format {

// What one argument is to a printf conversion: 'i' int, 'L' long long, 'f' double, 's' text,
// '?' anything the engine's messages never take.
template <typename T>
constexpr char argumentKind() {
    // The match is exact, without promotions or conversions. An enum such as AVCodecID, a bool or
    // an unsigned value ends up as '?', so callers cast it to int first.
    if constexpr (std::is_same_v<T, int>) return 'i';
    if constexpr (std::is_same_v<T, long long>) return 'L';
    // A float is refused although an ellipsis would promote it to double; the caller converts it.
    if constexpr (std::is_same_v<T, double>) return 'f';
    // String literals arrive here as const char* because the arguments are taken by value. A
    // std::string is not accepted and has to be passed through c_str().
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return 's';
    return '?';
}

// True when `format` converts exactly the arguments that `kinds` names, in their order.
constexpr bool takes(const char* format, const char* kinds) {
    // Walks the format and the kinds side by side, one kind for each conversion. For "Error while
    // decoding stream #%d.%d\n" and "ii", each %d uses up one 'i', and the walk ends at the
    // terminator of kinds, giving true.
    for (const char* c = format; *c; ++c) {
        if (*c != '%') continue;
        ++c;
        // A doubled percent prints one and takes no argument. c stays on the second sign, and the
        // loop's own step moves past it, so the 03d in "img%%03d.jpg" is read as plain text.
        if (*c == '%') continue;
        // Flags, width and precision do not change the argument type: in "%2.2f" this passes over
        // "2.2" and stops at 'f'. A '*' is not skipped, since it would take an int of its own, so
        // such a format is refused.
        while (*c == '-' || *c == '+' || *c == ' ' || *c == '#' || *c == '.' ||
               (*c >= '0' && *c <= '9'))
            ++c;
        int longs = 0;
        // "%lld" counts 2 and yields 'L'. "%ld" counts 1 and matches none of the cases below, so
        // it is refused, as are other length modifiers such as 'z' or 'h'.
        for (; *c == 'l'; ++c) ++longs;
        char kind = '?';
        if ((*c == 'd' || *c == 'i') && longs == 0) kind = 'i';
        if ((*c == 'd' || *c == 'i') && longs == 2) kind = 'L';
        if ((*c == 'f' || *c == 'g' || *c == 'e') && longs == 0) kind = 'f';
        if (*c == 's' && longs == 0) kind = 's';
        // The '?' test comes first because an unsupported argument is also marked '?' and would
        // otherwise match an unsupported conversion. With too few arguments *kinds is already the
        // terminator, which equals no kind, so the walk stops before reading beyond it. A lone '%'
        // at the end of the format also leaves here, before the loop could step past the
        // terminator.
        if (kind == '?' || *kinds != kind) return false;
        ++kinds;
    }
    // Kinds left over mean surplus arguments: "%s: Unknown format\n" with "ss" leaves one 's' and
    // gives false.
    return *kinds == '\0';
}

// Fails to compile unless the arguments fit message M's format.
template <EngineMessage M, typename... Args>
void checkArguments() {
    // One letter for each argument plus a terminator: an int and a const char* give "is", and a
    // call without arguments gives an empty string.
    static constexpr char kinds[] = {argumentKind<Args>()..., '\0'};
    // Needed besides the check below, because an empty format with no arguments would satisfy
    // takes() and a message without a table entry would print nothing.
    static_assert(*engineMessageFormat(M) != '\0', "the message is not in the table");
    static_assert(takes(engineMessageFormat(M), kinds),
                  "the arguments do not fit the message's format");
}

// The text of a message, its format filled in; the arguments are those checkArguments allows.
std::string formatMessage(EngineMessage message, ...);

}  // namespace engine_format

// Message M with its format filled in with `args`.
template <EngineMessage M, typename... Args>
std::string engineMessage(Args... args) {
    // The ellipsis of formatMessage discards all type information, so this is the point where a
    // wrong argument can still be caught; a mismatch inside vsnprintf would be undefined
    // behaviour.
    engine_format::checkArguments<M, Args...>();
    // The result is a string of its own, so text arguments need to stay valid only until this call
    // returns.
    return engine_format::formatMessage(M, args...);
}

}  // namespace md

#endif  // MELODRIFT_FFMPEG_ENGINEMESSAGES_H
