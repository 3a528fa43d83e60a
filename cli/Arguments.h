#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace md::cli {

// One option a command takes, as the command declares it.
struct OptionRule {
    const char* name;  // "--format"; its value follows as the next argument or after "="
    bool takesValue = false;
    // The usage error when the value is missing; nullptr says "NAME needs a value".
    const char* missingValue = nullptr;
    // Checks a value as it is read: the usage error, or nothing when the value is good.
    std::optional<std::string> (*check)(const std::string& value) = nullptr;
};

// How a command's arguments read: its options, and the arguments that are no option (operands).
struct ArgumentRules {
    std::vector<OptionRule> options;
    // "-x" is an option, so an unknown one, rather than an operand. "-" is always an operand.
    bool singleDashOptions = true;
    // "--" ends the options: every argument after it is an operand.
    bool doubleDashEndsOptions = true;
    // An unknown "--name=value" is named whole in its error rather than by its name.
    bool unknownOptionWithValue = false;
    std::size_t maxOperands = SIZE_MAX;
    const char* tooManyOperands = "too many arguments";
    const char* noOperand = nullptr;  // the error when none is given; nullptr: none is fine
};

// What the arguments said.
struct Arguments {
    std::vector<std::string> operands;
    // The options given, by name; a flag's value is "". The last of a repeated option counts.
    std::map<std::string, std::string, std::less<>> options;

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    std::optional<std::string> value(std::string_view name) const;
};

// Reads `args` by `rules` into `out`; the usage error when they do not fit.
std::optional<std::string> readArguments(const ArgumentRules& rules,
                                         const std::vector<std::string>& args, Arguments& out);

}  // namespace md::cli
