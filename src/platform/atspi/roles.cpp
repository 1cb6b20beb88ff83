/*
 * One switch turns an AT-SPI role into a role name, and several roles can share a name, so the
 * mapping cannot be reversed. The accessible trees use it both to answer reads of the role and,
 * with `singleLine` false, to pick the frames that may stand for a window.
 */
#include "platform/atspi/roles.hpp"

#include "platform/attributes.hpp"

namespace axb::atspi {

std::string_view axRole(AtspiRole role, bool singleLine) {
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON: return "AXButton";
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_TOGGLE_BUTTON: return "AXCheckBox";
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_PAGE_TAB: return "AXRadioButton";
        // Fields whatever `singleLine` says; only ATSPI_ROLE_TEXT depends on it.
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT: return ax::textFieldRole;
        // GTK's entries are text elements that hold a single line.
        case ATSPI_ROLE_TEXT: return singleLine ? ax::textFieldRole : ax::textAreaRole;
        case ATSPI_ROLE_LABEL: return "AXStaticText";
        case ATSPI_ROLE_LINK: return "AXLink";
        case ATSPI_ROLE_MENU_ITEM: return "AXMenuItem";
        case ATSPI_ROLE_MENU: return "AXMenu";
        case ATSPI_ROLE_MENU_BAR: return "AXMenuBar";
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER: return "AXGroup";
        case ATSPI_ROLE_SCROLL_PANE: return "AXScrollArea";
        case ATSPI_ROLE_LIST: return "AXList";
        case ATSPI_ROLE_TABLE: return "AXTable";
        case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
        case ATSPI_ROLE_SLIDER: return "AXSlider";
        case ATSPI_ROLE_PAGE_TAB_LIST: return "AXTabGroup";
        case ATSPI_ROLE_IMAGE: return "AXImage";
        case ATSPI_ROLE_TOOL_BAR: return "AXToolbar";
        // The window search compares against this name: a role listed here becomes a candidate
        // there, any other is skipped.
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_WINDOW: return ax::windowRole;
        case ATSPI_ROLE_DOCUMENT_WEB: return "AXWebArea";
        case ATSPI_ROLE_HEADING: return "AXHeading";
        // Also takes ATSPI_ROLE_INVALID, so a caller must tell a failed role read apart
        // beforehand.
        default: return "AXUnknown";
    }
}

}  // namespace axb::atspi
