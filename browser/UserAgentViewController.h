#pragma once

#include <array>
#include <string>
#include <string_view>

namespace md {

class SettingsStore;

// Hears the identity chosen in the user-agent chooser (the settings screen stores it), and
// takes the chooser down, as the screen that presented it.
class UserAgentDelegate {
  public:
    virtual ~UserAgentDelegate() = default;
    virtual void selectedUserAgent(const std::string& userAgent) = 0;
    virtual void dismissUserAgentChooser() = 0;
};

// The identities the browser can present itself as, in display order.
struct UserAgentIdentity {
    const char* name;
    const char* text;
};

// The user-agent chooser as view state: the four identities, the stored one checked. Main
// thread only; the delegate and the store outlive it.
class UserAgentViewController {
  public:
    static const std::array<UserAgentIdentity, 4>& identities();
    // The first row whose text equals `userAgent` ignoring case; -1 when none does.
    static int rowOf(std::string_view userAgent);

    UserAgentViewController(SettingsStore& settings, UserAgentDelegate& delegate);

    // The screen shows: the stored identity is read again and checked.
    void viewDidAppear();
    int selected() const { return selected_; }
    std::size_t numberOfRows() const { return identities().size(); }
    // The row's identity goes to the delegate, then the chooser closes.
    void didSelectRow(std::size_t row);
    // Closes the chooser through the delegate.
    void doCancel();

  private:
    SettingsStore& settings_;
    UserAgentDelegate& delegate_;
    int selected_ = -1;
};

}  // namespace md
