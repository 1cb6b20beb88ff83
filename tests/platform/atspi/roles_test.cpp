/*
 * Checks how axRole turns an AT-SPI role, together with a single-line flag, into an AX role name,
 * one table row per case.
 */
#include "platform/atspi/roles.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::atspi {
namespace {

struct RoleCase {
    const char* name;
    AtspiRole role;
    // Decides between AXTextField and AXTextArea for ATSPI_ROLE_TEXT; an entry is a text field
    // even with false here.
    bool singleLine;
    std::string_view expected;
    AXB_CASE_NAME(RoleCase)
};

class AtSpiRoles : public ::testing::TestWithParam<RoleCase> {};

TEST_P(AtSpiRoles, AreTheNamesHostsKnow) {
    EXPECT_EQ(axRole(GetParam().role, GetParam().singleLine), GetParam().expected);
}

// The calendar row pins the fallback: a role without a mapping yields AXUnknown rather than an
// empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, AtSpiRoles,
    ::testing::Values(RoleCase{"push_button", ATSPI_ROLE_PUSH_BUTTON, false, "AXButton"},
                      RoleCase{"entry", ATSPI_ROLE_ENTRY, false, "AXTextField"},
                      // GTK's entries and text views are both text elements.
                      RoleCase{"single_line_text", ATSPI_ROLE_TEXT, true, "AXTextField"},
                      RoleCase{"text_view", ATSPI_ROLE_TEXT, false, "AXTextArea"},
                      RoleCase{"frame", ATSPI_ROLE_FRAME, false, "AXWindow"},
                      RoleCase{"not_in_the_table", ATSPI_ROLE_CALENDAR, false, "AXUnknown"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb::atspi
