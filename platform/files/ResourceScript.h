// Compiles resource scripts: dialogs, menus and toolbars in a text form like
// Windows' resource scripts, into RT_DIALOG (5), RT_MENU (4) and RT_TOOLBAR
// (241) resources holding the templates of ResourceTemplates.h. wh_rescomp
// takes them as SCRIPT:file.
//
// UTF-8 text; "#" or "//" starts a comment line; statements:
//
//   102 DIALOG 0, 0, 224, 196          (DIALOGEX is the same; a name may
//   STYLE WS_POPUP | WS_CAPTION | 0x80  stand for the id)
//   EXSTYLE WS_EX_APPWINDOW
//   CAPTION "Wanderhawk Connect"
//   CLASS "CLASS_NAME_..."
//   MENU 200
//   FONT 8, "MS Shell Dlg"[, weight[, italic]]
//   BEGIN
//     CONTROL "text", id, "class", style, x, y, cx, cy[, exstyle]
//     LTEXT "text", id, x, y, cx, cy[, style[, exstyle]]     (also RTEXT, CTEXT,
//       PUSHBUTTON, DEFPUSHBUTTON, CHECKBOX, AUTOCHECKBOX, RADIOBUTTON,
//       AUTORADIOBUTTON, STATE3, AUTO3STATE, GROUPBOX, ICON)
//     EDITTEXT id, x, y, cx, cy[, style[, exstyle]]
//   END
//
//   200 MENU
//   BEGIN
//     POPUP "&More"
//     BEGIN
//       MENUITEM "E&xit", 1299[, GRAYED][, CHECKED][, DEFAULT]
//       MENUITEM SEPARATOR
//     END
//   END
//
//   175 TOOLBAR 32, 32                 (the images' width and height; the
//   BEGIN                               images are bitmap 175's strip)
//     BUTTON 304
//     SEPARATOR
//     BUTTON 320
//   END
//
// Styles are numbers (decimal or 0x hex) and the Windows names of window,
// dialog and control styles joined by "|"; "NOT name" takes bits away.
// Keyword controls start from the styles Windows' resource compiler gives
// them (WS_CHILD | WS_VISIBLE and the kind's own, such as BS_PUSHBUTTON |
// WS_TABSTOP) and add what the statement gives. Ids are numbers, -1, or IDOK,
// IDCANCEL and the other standard button ids. Strings are in double quotes;
// "" is a quote, \n \r \t \\ \" are escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/ResourceImage.h"
#include "platform/files/ResourceTemplates.h"

namespace platform::files {

// The resources of a script; nullopt with `error` ("line N: ...").
std::optional<std::vector<ResourceInput>> CompileResourceScript(std::string_view text, std::string& error);

// A script statement for the template (every control as CONTROL with its
// whole style in hex), which CompileResourceScript compiles back to the same
// template. `name` is the id or name the statement starts with.
std::string FormatDialogScript(const std::string& name, const DialogTemplate& dialog);
std::string FormatMenuScript(const std::string& name, const MenuTemplate& menu);

}  // namespace platform::files
