#pragma once

#include <cstdlib>
#include <string>

namespace md::test {

// Points XDG_DATA_HOME, and so the trash, at a test's own folder while it lives.
class TrashHome {
  public:
    explicit TrashHome(const std::string& dataHome) {
        const char* saved = std::getenv("XDG_DATA_HOME");
        hadOne_ = saved != nullptr;
        if (saved) saved_ = saved;
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        trash_ = dataHome + "/Trash";
    }
    ~TrashHome() {
        if (hadOne_)
            ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    TrashHome(const TrashHome&) = delete;
    TrashHome& operator=(const TrashHome&) = delete;

    const std::string& trash() const { return trash_; }

  private:
    bool hadOne_ = false;
    std::string saved_;
    std::string trash_;
};

}  // namespace md::test
