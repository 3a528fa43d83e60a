/*
 * Lists and edits the bookmarks from the command line by driving the bookmarks screen's controller
 * with a host that has no tab. The controller is first given its file and the application's
 * bookmark addresses; then the first operand picks the action. Row numbers are checked before the
 * controller is asked to change a row. The exit status is 0 for success, 1 for a row that cannot
 * be used or a failed write, and 2 for a usage error.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/AddressScheme.h"
#include "browser/BookmarksHost.h"
#include "browser/BookmarksViewController.h"
#include "browser/SchemePolicy.h"
#include "cli/Command.h"
#include "platform/Text.h"

namespace md::cli {
namespace {

constexpr const char* kName = "bookmarks";

// The command line has no tab to add from or open in, and no screen to close.
class NoTab final : public BookmarksHost {
  public:
    WebViewController* currentBookmarksTab() override { return nullptr; }
    void dissmissModalViewController() override {}
};

// A row number as `list` prints it; none when the text is not one.
std::optional<std::size_t> rowNumber(const std::string& text) {
    // At most nine digits, so the largest value, 999999999, fits even a 32-bit unsigned long and
    // strtoul cannot overflow. The digits-only test also turns away the signs and leading spaces
    // that strtoul would accept.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::size_t>(std::strtoul(text.c_str(), nullptr, 10));
}

int list(const BookmarksViewController& screen) {
    // Row 0 is left out, so with numberOfRows() at 4 the rows 1 to 3 are printed. The other
    // actions refuse 0 for the same reason.
    for (std::size_t row = 1; row < screen.numberOfRows(); ++row) {
        const BookmarkRow shown = screen.row(row);
        // A fixed bookmark (a preset site) is marked: it can be neither removed nor moved.
        std::printf("%zu%s\t%s\t%s\n", row, shown.editable ? "" : "*", shown.title.c_str(),
                    shown.detail.c_str());
    }
    return 0;
}

// The row must be one of the user's own; says why not otherwise.
bool ownRow(const BookmarksViewController& screen, std::size_t row) {
    // The range comes first, so that canEditRow is only asked about a row that exists.
    if (row == 0 || row >= screen.numberOfRows()) {
        std::fprintf(stderr, "melodrift %s: there is no bookmark %zu (see melodrift %s list)\n",
                     kName, row, kName);
        return false;
    }
    if (!screen.canEditRow(row)) {
        std::fprintf(stderr,
                     "melodrift %s: bookmark %zu is a preset site; it can be neither removed "
                     "nor moved\n",
                     kName, row);
        return false;
    }
    return true;
}

// Turns the outcome of a change into the exit status, naming the file when it could not be
// written.
int saved(bool ok, const std::string& file) {
    if (ok) return 0;
    std::fprintf(stderr, "melodrift %s: could not write %s; the bookmarks stay as they were\n",
                 kName, file.c_str());
    return 1;
}

int runBookmarks(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    // Dereferenced without a test because the registration at the end of this file adds the row
    // under the same name.
    const Command& self = *findCommand(kName);
    NoTab host;
    const std::string file =
        BookmarksViewController::bookmarkFilename(context.app.privateDirectory());
    BookmarksViewController screen(file, host);
    context.app.addFilters();
    screen.updateBookmarks(context.app.bookmarkurls());

    // No operand at all means "list". An action with the wrong number of operands matches none of
    // the branches and ends at the usage error at the bottom.
    const std::string action = args.empty() ? "list" : args[0];
    if (action == "list" && args.size() <= 1) return list(screen);
    if (action == "add" && (args.size() == 2 || args.size() == 3)) {
        std::string link(trimmed(args[1]));
        // As the preset sites are read: an address without a scheme is a web address.
        if (!link.empty() && addressScheme(link).empty()) link = "http://" + link;
        if (!SchemePolicy::isWeb(link))
            return usageError(self, "URL must be a web address (http, https, ftp or ftps)");
        // A title left out stays nullopt, which the controller can tell apart from a title given
        // as "".
        std::optional<std::string> title;
        if (args.size() == 3) title = args[2];
        return saved(screen.addBookmark(link, title), file);
    }
    if (action == "remove" && args.size() == 2) {
        auto row = rowNumber(args[1]);
        if (!row) return usageError(self, "N must be a bookmark's number");
        if (!ownRow(screen, *row)) return 1;
        return saved(screen.deleteRow(*row), file);
    }
    if (action == "move" && args.size() == 3) {
        auto from = rowNumber(args[1]);
        auto to = rowNumber(args[2]);
        if (!from || !to) return usageError(self, "FROM and TO must be bookmark numbers");
        if (!ownRow(screen, *from)) return 1;
        // The target only has to be an existing row; unlike the source, it is not put through
        // ownRow.
        if (*to == 0 || *to >= screen.numberOfRows()) {
            std::fprintf(stderr, "melodrift %s: there is no bookmark %zu\n", kName, *to);
            return 1;
        }
        // Moving a row onto itself succeeds without touching the file.
        if (*from == *to) return 0;
        return saved(screen.moveRow(*from, *to), file);
    }
    return usageError(self, "expected list, add URL [TITLE], remove N or move FROM TO");
}

const CommandRegistration registration(
    {kName, "[list | add URL [TITLE] | remove N | move FROM TO]",
     "list the bookmarks (* marks the preset sites, which stay), or add, remove or move your own",
     runBookmarks});

}  // namespace
}  // namespace md::cli
