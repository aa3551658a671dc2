// Dialog, menu and toolbar templates: the in-memory form that the dialog
// manager, the menu functions and the framework's toolbar build windows,
// menus and button rows from, and the bytes of the RT_DIALOG, RT_MENU and
// RT_TOOLBAR resources that hold them.
//
// On Linux: these are our own records, not the Windows DLGTEMPLATEEX and
// MENUEX layouts. Coordinates are dialog units; the font is a name and a
// point size that the dialog manager maps to its one fixed font and fixed
// dialog base units (platform/windows/DialogUnits.h).
//
// Resource bytes (little-endian; a string is a u16 length and that many
// UTF-16 units):
//   dialog: u32 magic "WDLG", u32 style, u32 extended style, i16 x, y, cx, cy,
//           string menu, string class, string title, u16 point size,
//           u16 weight, u8 italic, string face name, u16 item count, items:
//             u32 style, u32 extended style, i16 x, y, cx, cy, u32 id,
//             string class, string text
//   menu:   u32 magic "WMNU", u16 item count, items:
//             u16 flags (bit 0 popup, 1 separator, 2 grayed, 3 checked,
//             4 default), u32 id, string text, u16 sub-item count, sub-items
//           nested at most 8 deep.
//   toolbar: u32 magic "WTBR", u16 image width, u16 image height, u16 button
//           count, buttons: u32 command id (0 for a separator).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/WinTypes.h"

namespace platform::files {

struct DialogItemTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  DWORD id = 0;
  // The window class: "Button", "Edit", "Static", "ListBox", "ComboBox",
  // "SysListView32", "msctls_progress32", ... or a registered class.
  std::u16string className;
  // The window text; "#132" names image resource 132 for image statics.
  std::u16string text;
  bool operator==(const DialogItemTemplate&) const = default;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  std::u16string menu;       // "#id" or a name; empty: none
  std::u16string className;  // empty: the dialog class "#32770"
  std::u16string title;
  WORD pointSize = 8;
  WORD weight = 400;
  bool italic = false;
  std::u16string faceName = u"MS Shell Dlg";
  std::vector<DialogItemTemplate> items;  // creation, Z and tab order
  bool operator==(const DialogTemplate&) const = default;
};

struct MenuItemTemplate {
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  bool isDefault = false;
  UINT id = 0;  // command id (0 for separators and popups)
  std::u16string text;
  std::vector<MenuItemTemplate> items;  // a popup when not empty or `popup`
  bool popup = false;
  bool operator==(const MenuItemTemplate&) const = default;
};

struct MenuTemplate {
  std::vector<MenuItemTemplate> items;
  bool operator==(const MenuTemplate&) const = default;
};

// A toolbar: the size of its images (one bitmap strip of that height, the
// images side by side) and its buttons' command ids in order, 0 where a
// separator goes; the n-th non-separator button shows image n.
struct ToolBarTemplate {
  WORD imageWidth = 16;
  WORD imageHeight = 15;
  std::vector<UINT> commands;
  bool operator==(const ToolBarTemplate&) const = default;
};

std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& t);
// nullopt with `error` for a wrong magic, a field past the end, bytes left
// over or a string that is not valid.
std::optional<DialogTemplate> DecodeDialogTemplate(const BYTE* data, std::size_t size, std::string& error);

std::vector<BYTE> EncodeMenuTemplate(const MenuTemplate& t);
// As DecodeDialogTemplate; also refuses menus nested more than 8 deep.
std::optional<MenuTemplate> DecodeMenuTemplate(const BYTE* data, std::size_t size, std::string& error);

std::vector<BYTE> EncodeToolBarTemplate(const ToolBarTemplate& t);
// As DecodeDialogTemplate; also refuses an image size of 0.
std::optional<ToolBarTemplate> DecodeToolBarTemplate(const BYTE* data, std::size_t size, std::string& error);

}  // namespace platform::files
