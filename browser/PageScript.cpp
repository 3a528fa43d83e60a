/*
 * Turns typed requests into script calls, runs them in the web view's application world and hands
 * back the text they answer. Arguments become script text through jsString, number or a plain
 * decimal; callText joins them to a function name, and the result is evaluated at once or returned
 * for a caller that asks without waiting. Apart from the view reference and the script source
 * there is no state here, so whether the script is present is asked of the page each time. The
 * other calls rely on loadJS or loadJSLater having put the script there first.
 */
#include "browser/PageScript.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/WebView.h"

namespace md {

namespace {

constexpr const char* kSourceName = "JSTools.js";

}  // namespace

// Nothing is evaluated here; the source is only kept until loadJS or loadJSLater finds the page
// without the script.
PageScript::PageScript(WebView& view, std::string source)
    : view_(view), source_(std::move(source)) {}

// Binary mode keeps the script's bytes as stored. A file that cannot be opened and a read that
// breaks off both give an empty string, so half a script is never injected; the loaders take empty
// as nothing to inject.
std::string PageScript::readSource(const Paths& paths) {
    std::ifstream in(paths.resources() + "/" + kSourceName, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return in.bad() ? std::string() : text.str();
}

// Works in one pass over the bytes, so the backslashes it adds are not escaped again: it's becomes
// 'it\'s'. Other bytes, including the rest of UTF-8, are copied unchanged.
std::string PageScript::jsString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                // The two-digit form has a fixed length. A short \0 followed by a digit of the
                // text, such as 1, would be read as a different escape.
                out += "\\x00";
                break;
            // "</script>" inside a string would end an inline script element that carries it.
            case '<':
                out += "\\x3C";
                break;
            // In UTF-8 these two are the bytes E2 80 A8 and E2 80 A9. The bound on i + 2 lets a
            // sequence cut off at the end of the text fall through and be copied as it is.
            default:
                // U+2028 and U+2029 end a line inside older script engines' string literals.
                if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                    (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                    out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    // With the loop's own increment this passes all three bytes.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    out += '\'';
    return out;
}

// The decimal goes out as a quoted literal, so 3 reaches the script as the string '3'. The point
// calls pass bare numbers instead.
std::string PageScript::number(int value) { return jsString(std::to_string(value)); }

// Arguments are inserted verbatim and must already be script text. The name getInputs uses with
// form 2 gives QM_getInputs('2'); an empty list gives just the parentheses.
std::string PageScript::callText(std::string_view function,
                                 std::initializer_list<std::string> arguments) {
    std::string script(function);
    script += '(';
    bool first = true;
    for (const std::string& argument : arguments) {
        if (!first) script += ", ";
        script += argument;
        first = false;
    }
    script += ");";
    return script;
}

std::string PageScript::call(std::string_view function,
                             std::initializer_list<std::string> arguments) {
    return view_.evaluateInAppWorld(callText(function, arguments));
}

// The script counts as present when its own hasInjectedJS function answers with any text. The
// question is repeated after the evaluation because the evaluation's own answer is ignored, and a
// script that failed to run must report false.
bool PageScript::loadJS() {
    if (!hasInjectedJS().empty()) return true;
    if (source_.empty()) return false;
    view_.evaluateInAppWorld(source_);
    return !hasInjectedJS().empty();
}

void PageScript::loadJSLater(std::function<void(bool)> done) {
    view_.evaluateInAppWorldLater(callText("hasInjectedJS", {}), [this, done = std::move(done)](
                                                                     const std::string& answer) {
        // Ends here when the page already has the script (true) or there is no source to inject
        // (false).
        if (!answer.empty() || source_.empty()) return done(!answer.empty());
        // Answers come in the order asked: the second question is answered after the script
        // ran.
        view_.evaluateInAppWorldLater(source_, [](const std::string&) {});
        // done is copied into this second callback, since the outer one may be gone by the time
        // the answer arrives.
        view_.evaluateInAppWorldLater(callText("hasInjectedJS", {}),
                                      [done](const std::string& again) { done(!again.empty()); });
    });
}

std::string PageScript::hasInjectedJS() { return call("hasInjectedJS", {}); }
void PageScript::changeFileInput() { view_.evaluateInAppWorld(changeFileInputCall()); }
std::string PageScript::changeFileInputCall() { return callText("changeFileInput", {}); }
std::string PageScript::pageStamp() { return view_.evaluateInAppWorld(pageStampCall()); }

std::string PageScript::pageStampCall() { return callText("MD_pageStamp", {}); }
std::string PageScript::beginPageReadCall(int pieceLength) {
    return callText("MD_beginPageRead", {number(pieceLength)});
}
std::string PageScript::pagePieceCall(int index) {
    return callText("MD_pagePiece", {number(index)});
}
std::string PageScript::endPageReadCall() { return callText("MD_endPageRead", {}); }

// Accepts only a whole, non-negative decimal that fits an int: "12" gives 12, while "", "12a",
// "-1" and an overflowing number give none. An answer of "0" is a valid count, distinct from none.
std::optional<int> PageScript::pieceCount(std::string_view answer) {
    int pieces = 0;
    const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), pieces);
    if (error != std::errc() || end != answer.data() + answer.size() || pieces < 0)
        return std::nullopt;
    return pieces;
}

// Begin, pieces and end form one sequence, with indexes running from 0 to the count minus one. An
// answer that is no count is treated as zero pieces, which skips the loop and returns empty text.
std::string PageScript::readPageText(int pieceLength) {
    const int pieces =
        pieceCount(view_.evaluateInAppWorld(beginPageReadCall(pieceLength))).value_or(0);
    std::string text;
    for (int i = 0; i < pieces; ++i) {
        const std::string piece = view_.evaluateInAppWorld(pagePieceCall(i));
        // Pieces are never empty: an empty answer is a failed call, and a text with a hole in
        // it would be scanned as a page that does not exist.
        if (piece.empty()) {
            text.clear();
            break;
        }
        text += piece;
    }
    // Also reached after a failed piece or a zero count, so each begun read is followed by its end
    // call.
    view_.evaluateInAppWorld(endPageReadCall());
    return text;
}

std::string PageScript::getFormCount() { return call("QM_getFormCount", {}); }
std::string PageScript::getFrameFormCount(std::string_view frame) {
    return call("QM_getFrameFormCount", {jsString(frame)});
}
std::string PageScript::getInputs(int form) { return call("QM_getInputs", {number(form)}); }
std::string PageScript::getFrameInputs(std::string_view frame, int form) {
    return call("QM_getFrameInputs", {jsString(frame), number(form)});
}
std::string PageScript::getFiles(int form) { return call("QM_getFiles", {number(form)}); }
std::string PageScript::getFrameFiles(std::string_view frame, int form) {
    return call("QM_getFrameFiles", {jsString(frame), number(form)});
}
std::string PageScript::getFormURL(int form) { return call("QM_getFormURL", {number(form)}); }
std::string PageScript::getFormMethod(int form) { return call("QM_getFormMethod", {number(form)}); }
std::string PageScript::getFormName(int form) { return call("QM_getFormName", {number(form)}); }
std::string PageScript::getFormID(int form) { return call("QM_getFormID", {number(form)}); }
std::string PageScript::getFrameFormURL(std::string_view frame, int form) {
    return call("QM_getFrameFormURL", {jsString(frame), number(form)});
}
std::string PageScript::getFrameFormMethod(std::string_view frame, int form) {
    return call("QM_getFrameFormMethod", {jsString(frame), number(form)});
}
std::string PageScript::getFrameFormName(std::string_view frame, int form) {
    return call("QM_getFrameFormName", {jsString(frame), number(form)});
}
std::string PageScript::getFrameFormID(std::string_view frame, int form) {
    return call("QM_getFrameFormID", {jsString(frame), number(form)});
}
std::string PageScript::getFrameURL(std::string_view frame) {
    return call("QM_getFrameURL", {jsString(frame)});
}
std::string PageScript::getFrame(int x, int y) {
    return view_.evaluateInAppWorld(frameAtPointCall(x, y));
}
std::string PageScript::getHTMLElementsAtPoint(int x, int y) {
    return view_.evaluateInAppWorld(htmlElementsAtPointCall(x, y));
}
std::string PageScript::getHREFElementsAtPoint(int x, int y) {
    return view_.evaluateInAppWorld(hrefElementsAtPointCall(x, y));
}
std::string PageScript::getSRCElementsAtPoint(int x, int y) {
    return view_.evaluateInAppWorld(srcElementsAtPointCall(x, y));
}
// Coordinates are written as bare numbers, so the point 120, 40 gives QM_getFrame(120, 40).
std::string PageScript::frameAtPointCall(int x, int y) {
    return callText("QM_getFrame", {std::to_string(x), std::to_string(y)});
}
std::string PageScript::htmlElementsAtPointCall(int x, int y) {
    return callText("MyAppGetHTMLElementsAtPoint", {std::to_string(x), std::to_string(y)});
}
std::string PageScript::hrefElementsAtPointCall(int x, int y) {
    return callText("MyAppGetHREFElementsAtPoint", {std::to_string(x), std::to_string(y)});
}
std::string PageScript::srcElementsAtPointCall(int x, int y) {
    return callText("MyAppGetSRCElementsAtPoint", {std::to_string(x), std::to_string(y)});
}
// The script's answer is dropped here and in the two setters below, so a failed call goes
// unnoticed by the caller.
void PageScript::setFileInput(std::string_view formName, std::string_view fieldName,
                              std::string_view fieldId, std::string_view fileName,
                              std::string_view frameName) {
    call("setFileInput", {jsString(formName), jsString(fieldName), jsString(fieldId),
                          jsString(fileName), jsString(frameName)});
}
// The markup travels as one string literal; its escapes are undone by the script engine, so the
// function receives the original text.
void PageScript::setFrameHTML(std::string_view frame, std::string_view html) {
    call("QM_setFrameHTML", {jsString(frame), jsString(html)});
}
// The text is passed as a string for the script's function to interpret, not spliced in as code.
void PageScript::evalJSON(std::string_view text) { call("evalJSON", {jsString(text)}); }

}  // namespace md
