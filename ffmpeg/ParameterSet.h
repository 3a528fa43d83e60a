// The fixed encoding parameters of each kind of conversion, chosen from the input's extension
// and the requested output format.
#ifndef MELODRIFT_FFMPEG_PARAMETERSET_H
#define MELODRIFT_FFMPEG_PARAMETERSET_H

namespace md {

struct ParameterSet {
    const char* requestedFormat;  // output format argument this set answers
    const char* inputExtension;   // only for inputs of this extension; nullptr = any
    // Video; videoCodec nullptr = no video.
    const char* videoCodec;
    bool forceSameQuality;     // else same quality follows the caller's argument
    const char* videoBitRate;  // used without same quality
    const char* frameSize;     // nullptr = the source's size
    bool mayKeepSourceSize;    // a request to keep the picture size overrides frameSize
    const char* pixelFormat;
    const char* frameRate;  // nullptr = the source's frame rate
    // Audio; audioCodec nullptr = the container's default audio codec.
    const char* audioCodec;
    const char* audioBitRate;  // nullptr = the encoder's default
    const char* sampleRate;
    const char* container;
    bool variableFrameRate;  // the container keeps each picture's own time
};

// The set for this conversion, or nullptr when the output format is not one the engine writes.
const ParameterSet* chooseParameterSet(const char* inputExtension, const char* outputFormat);

}  // namespace md

#endif  // MELODRIFT_FFMPEG_PARAMETERSET_H
