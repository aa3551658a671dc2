/*
 * Compiles resource scripts and checks the result by decoding it again: dialogs, menus and
 * toolbars are looked up by type and name in the compiler's output and passed to their template
 * decoders. The dialog and menu script is also formatted back to text and recompiled, which must
 * give identical bytes. A parameterised table covers malformed scripts, whose messages must begin
 * with the right line and reason.
 */
#include <gtest/gtest.h>

#include "platform/files/ResourceScript.h"

namespace platform::files {
namespace {

constexpr const char* kScript = R"(# The main window and its menu.
102 DIALOGEX 0, 0, 224, 196
STYLE DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
EXSTYLE WS_EX_APPWINDOW
CAPTION "Caf\u00e9 ""quoted"""
CLASS "CLASS_NAME_A2064FAF"
MENU 200
FONT 8, "MS Shell Dlg", 400, 0
BEGIN
    CONTROL         132, 1018, "Static", SS_BITMAP | SS_NOTIFY, 7, 7, 60, 20
    DEFPUSHBUTTON   "Connect", 1017, 150, 175, 67, 14
    PUSHBUTTON      "Close", IDCANCEL, 80, 175, 67, 14, NOT WS_TABSTOP
    LTEXT           "User Name", IDC_STATIC, 7, 60, 50, 8
    EDITTEXT        1025, 60, 58, 100, 12, ES_PASSWORD | ES_AUTOHSCROLL
    AUTORADIOBUTTON "Automatic", 1005, 7, 80, 80, 10, WS_GROUP | WS_TABSTOP
    ICON            128, 1089, 190, 7
    CONTROL         "", 1043, "SysListView32", LVS_REPORT | WS_BORDER | 0x8, 7, 100, 210, 60, WS_EX_CLIENTEDGE
END

200 MENU
BEGIN
    POPUP "&More"
    BEGIN
        MENUITEM "&Help", 0xE146
        MENUITEM SEPARATOR
        POPUP "Language"
        BEGIN
            MENUITEM "English", 512, CHECKED
        END
        MENUITEM "E&xit", 1299, GRAYED, DEFAULT
    END
END

IDD_ABOUT DIALOG 0, 0, 100, 50
BEGIN
END
)";

// The result points into the given vector and lives only as long as that vector stays unchanged;
// nullptr means that no entry has both this type and this name.
const ResourceInput* Find(const std::vector<ResourceInput>& all, WORD type, const ResourceKey& name) {
  for (const auto& r : all)
    if (r.type == ResourceKey(type) && r.name == name) return &r;
  return nullptr;
}

TEST(ResourceScript, CompilesDialogsAndMenus) {
  std::string error;
  auto resources = CompileResourceScript(kScript, error);
  ASSERT_TRUE(resources) << error;
  ASSERT_EQ(resources->size(), 3u);

  // Type 5 holds dialogs and type 4 menus, the numbers Windows uses for RT_DIALOG and RT_MENU.
  const ResourceInput* dialogBytes = Find(*resources, 5, ResourceKey(WORD{102}));
  ASSERT_NE(dialogBytes, nullptr);
  auto dialog = DecodeDialogTemplate(dialogBytes->data.data(), dialogBytes->data.size(), error);
  ASSERT_TRUE(dialog) << error;
  // WS_POPUP 0x80000000, WS_CAPTION 0x00C00000, WS_SYSMENU 0x00080000, DS_MODALFRAME 0x80 and
  // DS_SHELLFONT 0x48 combine to this value.
  EXPECT_EQ(dialog->style, 0x80C800C8u);
  EXPECT_EQ(dialog->exStyle, 0x00040000u);
  EXPECT_EQ(dialog->title, u"Caf\u00e9 \"quoted\"");
  EXPECT_EQ(dialog->className, u"CLASS_NAME_A2064FAF");
  // A numeric menu reference is kept as text with a leading #, the same form used for the bitmap
  // and icon ids in the control texts below.
  EXPECT_EQ(dialog->menu, u"#200");
  EXPECT_EQ(dialog->cx, 224);
  ASSERT_EQ(dialog->items.size(), 8u);

  // Styles are the final values, after the defaults of the statement are merged with the flags in
  // the script. Controls start from child and visible, 0x50000000. For EDITTEXT, border
  // 0x00800000, tab stop 0x00010000, ES_PASSWORD 0x20 and ES_AUTOHSCROLL 0x80 bring that to
  // 0x508100A0. IDC_STATIC is -1, which reads as 0xFFFFFFFF in the unsigned id.
  struct Expected {
    DWORD id;
    const char16_t* className;
    const char16_t* text;
    DWORD style;
    DWORD exStyle;
  } expected[] = {
      {1018, u"Static", u"#132", 0x5000010E, 0},
      {1017, u"Button", u"Connect", 0x50010001, 0},  // child, visible, tab stop, default
      {2, u"Button", u"Close", 0x50000000, 0},       // NOT WS_TABSTOP
      {0xFFFFFFFF, u"Static", u"User Name", 0x50020000, 0},
      {1025, u"Edit", u"", 0x508100A0, 0},           // border and tab stop from EDITTEXT
      {1005, u"Button", u"Automatic", 0x50030009, 0},
      {1089, u"Static", u"#128", 0x50000003, 0},
      {1043, u"SysListView32", u"", 0x50800009, 0x200},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& item = dialog->items[i];
    EXPECT_EQ(item.id, expected[i].id) << i;
    EXPECT_EQ(item.className, expected[i].className) << i;
    EXPECT_EQ(item.text, expected[i].text) << i;
    EXPECT_EQ(item.style, expected[i].style) << i;
    EXPECT_EQ(item.exStyle, expected[i].exStyle) << i;
  }
  // Position and size follow the id in the script, in the order x, y, width, height.
  EXPECT_EQ(dialog->items[1].x, 150);
  EXPECT_EQ(dialog->items[1].cy, 14);

  const ResourceInput* menuBytes = Find(*resources, 4, ResourceKey(WORD{200}));
  ASSERT_NE(menuBytes, nullptr);
  auto menu = DecodeMenuTemplate(menuBytes->data.data(), menuBytes->data.size(), error);
  ASSERT_TRUE(menu) << error;
  ASSERT_EQ(menu->items.size(), 1u);
  const auto& more = menu->items[0];
  EXPECT_EQ(more.text, u"&More");
  // Separators and nested popups count as items of their parent, so Help, the separator, Language
  // and Exit make four.
  ASSERT_EQ(more.items.size(), 4u);
  EXPECT_EQ(more.items[0].id, 0xE146u);
  EXPECT_TRUE(more.items[1].separator);
  EXPECT_EQ(more.items[2].items[0].text, u"English");
  EXPECT_TRUE(more.items[2].items[0].checked);
  EXPECT_TRUE(more.items[3].grayed);
  EXPECT_TRUE(more.items[3].isDefault);

  EXPECT_NE(Find(*resources, 5, NormalizeKey(u"IDD_ABOUT")), nullptr);
}

// Comparing raw bytes catches any field that the formatter drops or writes differently, without
// listing the fields here. Resources are formatted in the order they were compiled, so the two
// results can be compared index by index.
TEST(ResourceScript, RoundTripsThroughItsOwnText) {
  std::string error;
  auto first = CompileResourceScript(kScript, error);
  ASSERT_TRUE(first) << error;
  std::string text;
  for (const auto& r : *first) {
    // The script has a single named resource, so its name can be filled in directly; a second one
    // in kScript would need its own name here.
    std::string name = std::holds_alternative<WORD>(r.name) ? std::to_string(std::get<WORD>(r.name)) : "IDD_ABOUT";
    if (r.type == ResourceKey(WORD{5}))
      text += FormatDialogScript(name, *DecodeDialogTemplate(r.data.data(), r.data.size(), error));
    else
      text += FormatMenuScript(name, *DecodeMenuTemplate(r.data.data(), r.data.size(), error));
  }
  auto second = CompileResourceScript(text, error);
  ASSERT_TRUE(second) << error << "\n" << text;
  ASSERT_EQ(second->size(), first->size());
  for (std::size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*second)[i].type, (*first)[i].type);
    EXPECT_EQ((*second)[i].name, (*first)[i].name);
    EXPECT_EQ((*second)[i].data, (*first)[i].data) << text;
  }
}

// Toolbars are stored under type 241. The second toolbar has no buttons, which is valid and must
// decode to an empty command list.
TEST(ResourceScript, CompilesToolbarsWithTheirImageSizeAndSeparators) {
  std::string error;
  auto resources = CompileResourceScript(
      "# The message commands.\n175 TOOLBAR 32, 24\nBEGIN\n  BUTTON 304\n  SEPARATOR\n  BUTTON 0x150\nEND\n"
      "176 TOOLBAR 16, 16\nBEGIN\nEND\n",
      error);
  ASSERT_TRUE(resources) << error;
  const ResourceInput* bytes = Find(*resources, 241, ResourceKey(WORD{175}));
  ASSERT_NE(bytes, nullptr);
  auto bar = DecodeToolBarTemplate(bytes->data.data(), bytes->data.size(), error);
  ASSERT_TRUE(bar) << error;
  EXPECT_EQ(bar->imageWidth, 32);
  EXPECT_EQ(bar->imageHeight, 24);
  // A separator is stored as command 0, which is why the error table expects a button with id 0 to
  // be refused. 0x150 is 336.
  EXPECT_EQ(bar->commands, (std::vector<UINT>{304, 0, 336}));
  const ResourceInput* empty = Find(*resources, 241, ResourceKey(WORD{176}));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(DecodeToolBarTemplate(empty->data.data(), empty->data.size(), error)->commands.empty());
}

struct Bad {
  const char* name;
  const char* script;
  const char* error;  // the start of the message
};

// GoogleTest finds this overload through the namespace of Bad and uses it to show a parameter by
// its name instead of as raw bytes.
void PrintTo(const Bad& b, std::ostream* os) { *os << b.name; }

class ResourceScriptErrors : public ::testing::TestWithParam<Bad> {};

// Searching backwards from position 0 can match only at the very start, so this is a prefix test:
// the rest of a message may change, but not its line and opening words.
TEST_P(ResourceScriptErrors, NameTheLine) {
  std::string error;
  EXPECT_FALSE(CompileResourceScript(GetParam().script, error));
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResourceScriptErrors,
    ::testing::Values(
        Bad{"unknown style name", "1 DIALOG 0, 0, 1, 1\nSTYLE WS_NOSUCH\nBEGIN\nEND\n", "line 2: expected a number"},
        Bad{"missing END", "1 DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 1\n", "line 3: dialog without END"},
        Bad{"unterminated string", "1 DIALOG 0, 0, 1, 1\nCAPTION \"open\nBEGIN\nEND\n", "line 2: string without"},
        Bad{"control missing a coordinate", "1 DIALOG 0, 0, 1, 1\nBEGIN\nPUSHBUTTON \"a\", 1, 0, 0, 1\nEND\n",
            "line 3: expected a comma"},
        Bad{"coordinate out of range", "1 DIALOG 0, 0, 99999, 1\nBEGIN\nEND\n", "line 1: width out of range"},
        Bad{"unknown statement", "1 DIALOG 0, 0, 1, 1\nBEGIN\nBUTTONISH \"a\", 1, 0, 0, 1, 1\nEND\n",
            "line 3: unknown control statement"},
        Bad{"resource id zero", "0 MENU\nBEGIN\nEND\n", "line 1: resource id out of range"},
        Bad{"defined twice", "1 MENU\nBEGIN\nEND\n1 MENU\nBEGIN\nEND\n", "line 4: resource defined twice"},
        Bad{"menu item flag", "1 MENU\nBEGIN\nMENUITEM \"a\", 5, BOLD\nEND\n", "line 3: unknown menu item flag"},
        Bad{"neither dialog, menu nor toolbar", "1 ACCELERATORS\n", "line 1: expected DIALOG, MENU or TOOLBAR"},
        Bad{"toolbar without a height", "1 TOOLBAR 16\nBEGIN\nEND\n", "line 1: expected a comma"},
        Bad{"toolbar image of no width", "1 TOOLBAR 0, 16\nBEGIN\nEND\n", "line 1: toolbar image size out of range"},
        Bad{"toolbar button without id", "1 TOOLBAR 16, 16\nBEGIN\nBUTTON\nEND\n", "line 3: missing the id"},
        Bad{"toolbar button id zero", "1 TOOLBAR 16, 16\nBEGIN\nBUTTON 0\nEND\n", "line 3: button id out of range"},
        Bad{"toolbar with a menu item", "1 TOOLBAR 16, 16\nBEGIN\nMENUITEM \"a\", 2\nEND\n",
            "line 3: expected BUTTON, SEPARATOR or END"},
        Bad{"toolbar without END", "1 TOOLBAR 16, 16\nBEGIN\nBUTTON 2\n", "line 3: toolbar without END"},
        Bad{"bad escape", "1 DIALOG 0, 0, 1, 1\nCAPTION \"a\\q\"\nBEGIN\nEND\n", "line 2: unknown escape"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in test names, so "missing END"
      // becomes missing_END. Names must still differ after the replacement, since duplicates are
      // rejected. The cast keeps isalnum defined for negative char values.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
}  // namespace platform::files
