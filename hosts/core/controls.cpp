/*
 * Translates a control into the key string it types and into its displayed name, and a name back
 * into its control. The digit arithmetic, the name table and the keypad test all rely on the order
 * of the enumerators, so a change to that order must be carried through here.
 */
#include "hosts/core/controls.h"

#include "services/pc_keys.h"

namespace rovenda {

std::string controlKey(Control control) {
    switch (control) {
    case Control::right: return pcNavigationKey(PcNavigationKey::right, {});
    case Control::left: return pcNavigationKey(PcNavigationKey::left, {});
    case Control::serve: return " ";
    case Control::sound: return "s";
    case Control::yes: return "y";
    case Control::no: return "n";
    case Control::point: return ".";
    case Control::backspace: return pcControlKey(PcControlKey::backspace, {});
    case Control::enter: return pcControlKey(PcControlKey::enter, {});
    default: break;
    }
    // Only the digits get this far, as the other controls have returned above. digit7 lies 7
    // places after digit0 and gives "7".
    const int digit = static_cast<int>(control) - static_cast<int>(Control::digit0);
    return std::string(1, static_cast<char>('0' + digit));
}

std::string_view controlName(Control control) {
    // Indexed by enumerator value. A control added without a name here would still compile and get
    // an empty one.
    static constexpr std::array<std::string_view, allControls.size()> names = {
        "Right", "Left", "Serve", "Sound", "y", "n", "0", "1",         "2",     "3",
        "4",     "5",    "6",     "7",     "8", "9", ".", "Backspace", "Enter",
    };
    return names[static_cast<std::size_t>(control)];
}

std::optional<Control> controlNamed(std::string_view name) {
    // The match is exact: "Right" is found, "right" is not.
    for (const Control c : allControls)
        if (controlName(c) == name) return c;
    return std::nullopt;
}

bool isKeypadControl(Control control) {
    return static_cast<int>(control) >= static_cast<int>(Control::digit0);
}

}  // namespace rovenda
