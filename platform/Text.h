#pragma once

#include <string>
#include <string_view>

namespace md {

// Text helpers for protocol and file-system text, which is ASCII where case or spacing matter:
// none of them depends on the process locale. Callable from any thread.

// ASCII letters lowered; every other byte (UTF-8 sequences included) kept as it is.
std::string asciiLower(std::string_view text);
// One byte lowered the same way, for comparing in place without a copy.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The ASCII white space that protocol text pads with.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// The text without leading and trailing bytes from `padding`.
std::string_view trimmed(std::string_view text, std::string_view padding = kAsciiSpace);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
// Text cut from a page that fails this is not a link; a zip entry name that fails it is
// read in the archive's legacy code page.
bool isValidUtf8(std::string_view text);

// Outside text (file and entry names) made safe to show on a terminal or in one line: control
// characters (C0, DEL and C1) and bytes that are not UTF-8 become "?", so no newline forges a
// line and no escape sequence drives the terminal. Everything else is kept.
std::string printableText(std::string_view text);

}  // namespace md
