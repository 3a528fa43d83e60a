#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/FileInfo.h"

namespace md {

class Upload;

// How each upload picker reports to the screen that opened it: the tab hears the end of a
// choice from whichever picker it opened, the field picker from the file picker it pushed, the
// form picker from the field picker. Main thread only.

class FilePickerDelegate {
  public:
    virtual ~FilePickerDelegate() = default;
    virtual void filesPicked(const std::vector<FileInfo>& files,
                             const std::shared_ptr<Upload>& form, const std::string& param,
                             const std::optional<std::string>& paramID) = 0;
};

class ParamPickerDelegate {
  public:
    virtual ~ParamPickerDelegate() = default;
    virtual void paramPicked(const std::shared_ptr<Upload>& form, const std::string& param) = 0;
};

class FormPickerDelegate {
  public:
    virtual ~FormPickerDelegate() = default;
    virtual void formPicked(const std::shared_ptr<Upload>& form, const std::string& param) = 0;
};

}  // namespace md
