/*
 * Checks how each control maps to the key bytes it types and to its name. The first test takes
 * chosen controls through the mapping both ways, from control to key and name and from the name
 * back to the control. The second walks allControls for duplicates and checks which controls
 * belong to the keypad.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hosts/core/controls.h"

namespace rovenda {
namespace {

// The PC's own codes: the cursor keys come as 0 and their scan code, Backspace and Enter
// as their control codes, the rest as their characters.
TEST(Controls, EachTypesItsFixedPcKeyAndIsNamedForIt) {
    struct Case {
        Control control;
        // The cursor keys begin with a zero byte, so their strings are built with an explicit
        // length; a plain literal would end there and be empty.
        std::string key;
        std::string name;
    };
    const Case cases[] = {
        {Control::right, std::string("\0\x4D", 2), "Right"},
        {Control::left, std::string("\0\x4B", 2), "Left"},
        {Control::serve, " ", "Serve"},
        {Control::sound, "s", "Sound"},
        {Control::yes, "y", "y"},
        {Control::no, "n", "n"},
        {Control::digit0, "0", "0"},
        {Control::digit7, "7", "7"},
        {Control::digit9, "9", "9"},
        {Control::point, ".", "."},
        {Control::backspace, "\x08", "Backspace"},
        {Control::enter, "\x0D", "Enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controlKey(c.control), c.key);
        EXPECT_EQ(controlName(c.control), c.name);
        EXPECT_EQ(controlNamed(c.name), c.control);
    }
    EXPECT_EQ(controlNamed("Up"), std::nullopt);
}

TEST(Controls, EveryControlTypesAKeyOfItsOwnAndOnlyTheLineKeysAreTheKeypad) {
    std::set<std::string> keys, names;
    for (const Control c : allControls) {
        keys.insert(controlKey(c));
        names.insert(std::string(controlName(c)));
    }
    // A set drops duplicates, so equal sizes mean that no two controls share a key.
    EXPECT_EQ(keys.size(), allControls.size());
    EXPECT_EQ(names.size(), allControls.size());
    for (const Control c :
         {Control::right, Control::left, Control::serve, Control::sound, Control::yes, Control::no})
        EXPECT_FALSE(isKeypadControl(c)) << controlName(c);
    for (const Control c :
         {Control::digit0, Control::digit5, Control::point, Control::backspace, Control::enter})
        EXPECT_TRUE(isKeypadControl(c)) << controlName(c);
}

}  // namespace
}  // namespace rovenda
