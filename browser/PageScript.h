#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace md {

class Paths;
class WebView;

// The page script's calls, one typed function each. This is the only code that puts arguments
// into script text: every text argument goes through jsString, every number is written as a
// decimal. Every call runs in the application's own script world, where the page can neither
// answer for the script nor replace its functions. Results are the script's text; a missing
// script or a failed call gives "". Main thread only; the view must outlive the object.
class PageScript {
  public:
    // `source`: the page script's text (readSource).
    PageScript(WebView& view, std::string source);

    // The page script among the resources ("JSTools.js"); empty when it cannot be read.
    static std::string readSource(const Paths& paths);
    // A script string literal in single quotes holding exactly `text`: backslash, both quotes,
    // CR, LF, U+2028, U+2029, NUL and "<" are written as escapes; nothing is dropped.
    static std::string jsString(std::string_view text);

    // Evaluates the script unless the page already has it. False when it is still missing.
    bool loadJS();
    // The same without waiting: asks, and evaluates the script when the page lacks it; `done`
    // hears later from the run loop whether the page has it, and not at all when the view goes.
    // For anything that starts inside an engine callback or that a user waits on.
    void loadJSLater(std::function<void(bool)> done);
    std::string hasInjectedJS();
    void changeFileInput();
    // Names the state of the main document's content: the same text while nothing in it changed
    // since the script arrived, another one after any change or in another document. Empty
    // while the script is missing.
    std::string pageStamp();
    // The main document's text (its outerHTML), read in pieces of at most `pieceLength` script
    // characters: a single answer of many megabytes holds the main loop while it crosses over.
    // Empty when the script is missing or a piece could not be read.
    std::string readPageText(int pieceLength);
    // The calls of that read as script texts, for a read that does not wait for its answers.
    static std::string pageStampCall();
    static std::string beginPageReadCall(int pieceLength);
    static std::string pagePieceCall(int index);
    static std::string endPageReadCall();
    // The number of pieces the answer to beginPageReadCall announces; none when it is no count.
    static std::optional<int> pieceCount(std::string_view answer);
    // The calls of a press's questions, for asking without waiting.
    static std::string changeFileInputCall();
    static std::string htmlElementsAtPointCall(int x, int y);
    static std::string hrefElementsAtPointCall(int x, int y);
    static std::string srcElementsAtPointCall(int x, int y);
    static std::string frameAtPointCall(int x, int y);

    std::string getFormCount();
    std::string getFrameFormCount(std::string_view frame);
    std::string getInputs(int form);
    std::string getFrameInputs(std::string_view frame, int form);
    std::string getFiles(int form);
    std::string getFrameFiles(std::string_view frame, int form);
    std::string getFormURL(int form);
    std::string getFormMethod(int form);
    std::string getFormName(int form);
    std::string getFormID(int form);
    std::string getFrameFormURL(std::string_view frame, int form);
    std::string getFrameFormMethod(std::string_view frame, int form);
    std::string getFrameFormName(std::string_view frame, int form);
    std::string getFrameFormID(std::string_view frame, int form);
    std::string getFrameURL(std::string_view frame);
    // Points are document coordinates in CSS pixels.
    std::string getFrame(int x, int y);
    std::string getHTMLElementsAtPoint(int x, int y);
    std::string getHREFElementsAtPoint(int x, int y);
    std::string getSRCElementsAtPoint(int x, int y);
    void setFileInput(std::string_view formName, std::string_view fieldName,
                      std::string_view fieldId, std::string_view fileName,
                      std::string_view frameName);
    void setFrameHTML(std::string_view frame, std::string_view html);
    void evalJSON(std::string_view text);

  private:
    std::string call(std::string_view function, std::initializer_list<std::string> arguments);
    static std::string callText(std::string_view function,
                                std::initializer_list<std::string> arguments);
    static std::string number(int value);

    WebView& view_;
    std::string source_;
};

}  // namespace md
