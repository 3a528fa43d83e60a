/*
 * Sorts a command's raw arguments into operands and named options in one pass from left to right.
 * The first argument that breaks a rule ends the pass with its error text, while nullopt means
 * that everything fitted. The result is filled along the way, so after an error it still holds
 * what was read before.
 */
#include "cli/Arguments.h"

#include <algorithm>

namespace md::cli {

std::optional<std::string> Arguments::value(std::string_view name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> readArguments(const ArgumentRules& rules,
                                         const std::vector<std::string>& args, Arguments& out) {
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool option = !onlyOperands && (rules.singleDashOptions ? arg.size() > 1 && arg[0] == '-'
                                                                : arg.starts_with("--"));
        if (option && arg == "--" && rules.doubleDashEndsOptions) {
            onlyOperands = true;
            continue;
        }
        if (!option) {
            if (out.operands.size() == rules.maxOperands) return rules.tooManyOperands;
            out.operands.push_back(arg);
            continue;
        }
        // Only the first "=" splits: "--name=a=b" gives the name "--name" and the value "a=b".
        // Without one, npos makes substr take the whole argument as the name.
        std::size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        auto declared = std::find_if(rules.options.begin(), rules.options.end(),
                                     [&](const OptionRule& rule) { return name == rule.name; });
        // A flag given a value is no option the command knows.
        if (declared == rules.options.end() ||
            (!declared->takesValue && equals != std::string::npos))
            return "unknown option " + (rules.unknownOptionWithValue ? arg : name);
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (declared->takesValue) {
            if (i + 1 >= args.size())
                return declared->missingValue ? declared->missingValue : name + " needs a value";
            // Moving `i` on keeps the value from being read again as an argument of its own. It is
            // taken as it stands, even when it starts with a dash.
            value = args[++i];
        }
        if (declared->check)
            if (auto error = declared->check(value)) return error;
        out.options[name] = value;
    }
    if (out.operands.empty() && rules.noOperand) return rules.noOperand;
    return std::nullopt;
}

}  // namespace md::cli
