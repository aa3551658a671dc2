/*
 * Encodes dialog, menu and toolbar templates to bytes, decodes them again and expects an equal
 * template. Damaged input is made by changing, cutting or extending good bytes, and the decoders
 * must refuse it; several patches rely on the fixed position of a field in the encoded form. Menu
 * decoding is also tested at its limit of nesting.
 */
#include <gtest/gtest.h>

#include "platform/files/ResourceTemplates.h"

namespace platform::files {
namespace {

DialogTemplate SampleDialog() {
  DialogTemplate t;
  t.style = 0x80C800C8;
  t.exStyle = 0x00040000;
  // A negative coordinate shows that the sign survives encoding.
  t.x = -3;
  t.cx = 224;
  t.cy = 196;
  t.className = u"CLASS_NAME_A";
  // The emoji lies outside the basic plane and takes two UTF-16 units, so the title is 7 units
  // long; the offset of the italic flag below counts on that.
  t.title = u"Caf\u00e9 \U0001F600";
  t.weight = 700;
  t.italic = true;
  DialogItemTemplate item;
  item.id = 1017;
  item.className = u"Button";
  item.text = u"Connect";
  item.style = 0x50010000;
  item.x = 7;
  item.y = 150;
  item.cx = 50;
  item.cy = 14;
  t.items.push_back(item);
  // push_back has stored a copy, so the same object can be changed into the second item; fields
  // not set again, such as the style and position, carry over.
  item.id = 0xFFFFFFFF;
  item.className = u"Static";
  item.text = u"#132";
  t.items.push_back(item);
  return t;
}

TEST(DialogTemplateBytes, RoundTrip) {
  DialogTemplate t = SampleDialog();
  auto bytes = EncodeDialogTemplate(t);
  std::string error;
  auto back = DecodeDialogTemplate(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, t);

  // A default template must survive as well, with its empty strings and no items.
  DialogTemplate empty;
  bytes = EncodeDialogTemplate(empty);
  back = DecodeDialogTemplate(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, empty);
}

TEST(DialogTemplateBytes, DamagedOnesAreRefused) {
  auto good = EncodeDialogTemplate(SampleDialog());
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  auto wrongMagic = good;
  wrongMagic[0] ^= 1;
  cases.push_back({"wrong magic", wrongMagic});
  cases.push_back({"cut in the last item", std::vector<BYTE>(good.begin(), good.end() - 3)});
  auto extra = good;
  extra.push_back(0);
  cases.push_back({"a byte too many", extra});
  auto italic = good;
  // Offset of the italic flag: magic, styles, 4 coordinates, three strings, size, weight.
  std::size_t at = 4 + 8 + 8 + 2 + (2 + 2 * 12) + (2 + 2 * 7);
  italic[at + 4] = 2;
  cases.push_back({"italic flag not 0 or 1", italic});
  auto longString = good;
  longString[4 + 8 + 8] = 0xFF;  // menu name length far past the end
  cases.push_back({"string past the end", longString});
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeDialogTemplate(c.bytes.data(), c.bytes.size(), error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// The first menu covers an item with each flag, a separator, a filled popup and an empty one, so
// equality after decoding checks the flags as well as the tree.
TEST(MenuTemplateBytes, RoundTripAndDepthLimit) {
  MenuTemplate m;
  MenuItemTemplate popup;
  popup.text = u"&More";
  popup.popup = true;
  MenuItemTemplate item;
  item.id = 1299;
  item.text = u"E&xit";
  item.checked = true;
  popup.items.push_back(item);
  MenuItemTemplate separator;
  separator.separator = true;
  popup.items.push_back(separator);
  item.grayed = true;
  item.isDefault = true;
  item.checked = false;
  popup.items.push_back(item);
  m.items.push_back(popup);
  MenuItemTemplate emptyPopup;
  emptyPopup.popup = true;
  emptyPopup.text = u"Language";
  m.items.push_back(emptyPopup);

  auto bytes = EncodeMenuTemplate(m);
  std::string error;
  auto back = DecodeMenuTemplate(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, m);

  // Nine levels of popups are refused, eight are fine.
  auto nest = [](int levels) {
    MenuItemTemplate leaf;
    leaf.id = 1;
    leaf.text = u"x";
    for (int i = 0; i < levels - 1; ++i) {
      MenuItemTemplate p;
      p.popup = true;
      p.items.push_back(leaf);
      leaf = p;
    }
    MenuTemplate t;
    t.items.push_back(leaf);
    return EncodeMenuTemplate(t);
  };
  auto eight = nest(8);
  EXPECT_TRUE(DecodeMenuTemplate(eight.data(), eight.size(), error));
  auto nine = nest(9);
  EXPECT_FALSE(DecodeMenuTemplate(nine.data(), nine.size(), error));

  auto cut = std::vector<BYTE>(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(DecodeMenuTemplate(cut.data(), cut.size(), error));
  auto badFlags = bytes;
  badFlags[6] = 0x40;  // first item's flags: an unknown bit
  EXPECT_FALSE(DecodeMenuTemplate(badFlags.data(), badFlags.size(), error));
}

}  // namespace
TEST(ToolBarTemplateBytes, RoundTripAndDamagedOnes) {
  ToolBarTemplate t;
  t.imageWidth = 32;
  t.imageHeight = 32;
  // 0 is a separator between two buttons.
  t.commands = {304, 0, 320};
  auto good = EncodeToolBarTemplate(t);
  std::string error;
  auto back = DecodeToolBarTemplate(good.data(), good.size(), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, t);

  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  auto wrongMagic = good;
  wrongMagic[3] ^= 1;
  cases.push_back({"wrong magic", wrongMagic});
  cases.push_back({"cut in the last button", std::vector<BYTE>(good.begin(), good.end() - 1)});
  auto extra = good;
  extra.push_back(0);
  cases.push_back({"a byte too many", extra});
  auto noWidth = good;
  // The width 32 fits in the low byte, so clearing that byte makes the whole field 0.
  noWidth[4] = 0;  // the image width follows the magic
  cases.push_back({"image width 0", noWidth});
  auto moreButtons = good;
  // Three commands are present, so a count of 4 asks for data beyond the end.
  moreButtons[8] = 4;  // the count follows the two sizes
  cases.push_back({"more buttons counted than given", moreButtons});
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeToolBarTemplate(c.bytes.data(), c.bytes.size(), error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace platform::files
