// The resources as they are built into kestrova.exe, read back at run time:
// accelerator kinds and codes, the menu, the string table, the bitmaps' sizes
// and colour depths, and every dialog template.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// Maps the program's executable as a data file and compares its resources with expected tables,
// without running any of the program. The accelerators, menu and strings go through the usual
// Win32 loaders, while bitmaps and dialog templates are read as the raw structures stored in the
// file. The module handle is static and shared by the tests of a suite; the parameterised suites
// derive from this fixture and load the module again for themselves. A failed load fails each test
// in SetUp, before its body can use a null handle.
class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded this way, the module's entry point is not called and its imports are not resolved;
    // only its resources are of use.
    module_ = LoadLibraryExA(e2e::ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(module_) << e2e::ProgramPath(); }

  static HMODULE module_;
};

HMODULE ResourcesTest::module_ = nullptr;

TEST_F(ResourcesTest, TheAcceleratorsAreCharacterCodesInTableOrder) {
  HACCEL table = LoadAcceleratorsA(module_, "onemenu");
  ASSERT_TRUE(table);
  // There is room for more than the four entries expected, so a fifth would show up as a wrong
  // count instead of being cut off.
  ACCEL entries[8] = {};
  ASSERT_EQ(4, CopyAcceleratorTableA(table, entries, 8));
  const struct {
    WORD key;
    WORD command;
  } expected[] = {{1, 5}, {4, 2}, {24, 4}, {19, 10}};
  // Without FVIRTKEY the key is a character code, and Ctrl with a letter gives the letter's place
  // in the alphabet: A is 1, D is 4, X is 24 and S is 19. The commands are those of the matching
  // menu items, such as 10 for Search.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0, entries[i].fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT)) << i;
    EXPECT_EQ(expected[i].key, entries[i].key) << i;
    EXPECT_EQ(expected[i].command, entries[i].cmd) << i;
  }
  DestroyAcceleratorTable(table);
}

std::string MenuText(HMENU menu, UINT position) {
  // The buffer starts zeroed, so an item without text, or a position that does not exist, gives an
  // empty string.
  char text[128] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}

TEST_F(ResourcesTest, TheMenuBarReadsActionsExitSpecialHelp) {
  HMENU menu = LoadMenuA(module_, "onemenu");
  ASSERT_TRUE(menu);
  ASSERT_EQ(4, GetMenuItemCount(menu));
  EXPECT_EQ("&Actions", MenuText(menu, 0));
  EXPECT_EQ("E&xit", MenuText(menu, 1));
  EXPECT_EQ(nullptr, GetSubMenu(menu, 1)) << "Exit is a command, not a pop-up";
  // GetMenuItemID would give -1 for a pop-up. Command 4 is also what the Ctrl+X accelerator sends.
  EXPECT_EQ(4u, GetMenuItemID(menu, 1));
  EXPECT_EQ("&Special", MenuText(menu, 2));
  EXPECT_EQ("&Help", MenuText(menu, 3));

  // popup is a position in the menu bar; 1 is missing because Exit has no pop-up. The tab in a
  // text sets off the shortcut shown at the right.
  const struct {
    int popup;
    int position;
    const char* text;
    UINT command;
  } items[] = {{0, 0, "&Search\tCtrl+S", 10},      {0, 1, "&ADD\tCtrl+A", 5},
               {0, 2, "&Delete\tCtrl+D", 2},       {2, 0, "R&esequence Database", 6},
               {2, 1, "&Mole Background Task", 8}, {3, 0, "&Help...", 20},
               {3, 1, "&ABOUT KESTROVA...", 21}};
  for (const auto& item : items) {
    HMENU popup = GetSubMenu(menu, item.popup);
    ASSERT_TRUE(popup) << item.text;
    EXPECT_EQ(item.text, MenuText(popup, item.position));
    EXPECT_EQ(item.command, GetMenuItemID(popup, item.position)) << item.text;
  }
  // With 3, 2 and 2 items the pop-ups hold just the seven listed above, so an item added to one of
  // them fails here.
  EXPECT_EQ(3, GetMenuItemCount(GetSubMenu(menu, 0)));
  EXPECT_EQ(2, GetMenuItemCount(GetSubMenu(menu, 2)));
  EXPECT_EQ(2, GetMenuItemCount(GetSubMenu(menu, 3)));
  DestroyMenu(menu);
}

TEST_F(ResourcesTest, EveryMessageBeginsWithTheCodeOfItsId) {
  const struct {
    UINT id;
    const char* text;
  } strings[] = {{1, "FCP001 error on access of index file "},
                 {2, "FCP002 error on access of data file "},
                 {3, "FCP003 error on access of extend file"},
                 {4, "FCP004 create/open error on extend file"},
                 {5, "FCP005 create/open error on data file"},
                 {6, "FCP006 error writing to extend file"},
                 {7, "FCP007 error on access of dir file"},
                 {8, "FCP008 error on access of mis file"},
                 {10, "FCP010 create/open error on index file"},
                 {11, "FCP011 error writing to data file"},
                 {12, "FCP012 error on read of data file"},
                 {14, "FCP014 error on lseek"},
                 {15, "INF015 memory allocte failed"},
                 {16, "INF016 table reallocte failed"},
                 {17, "INF017 fetch of directory count failed"},
                 {18, "INF018 error on read of mis file"},
                 {19, "INF019 error on write of mist file"},
                 {20, "INF020 unsupported drive string length "},
                 {21, "INF021 drive does not exist "},
                 {22, "INF022 a name cannot begin with a non-ASCII character"},
                 {23, "INF023 a name cannot be empty"},
                 {24, "INF024 the entry has no directory: there is no file to open"},
                 {25, "INF025 the entry's file is not in its directory"},
                 {26, "INF026 several files could be the entry's: none is opened"},
                 {27, "INF027 the entry's directory could not be read"},
                 {28, "INF028 a file whose name the code page cannot hold was not added"},
                 {29, "INF029 a name cannot be longer than 255 characters"},
                 {34, "INF034 error on local memory allocate"}};
  for (const auto& s : strings) {
    char text[80] = {};
    EXPECT_GT(LoadStringA(module_, s.id, text, sizeof text), 0) << s.id;
    EXPECT_STREQ(s.text, text) << s.id;
  }
  for (UINT id : {0u, 9u, 13u, 30u, 33u, 35u}) {
    char text[80] = {};
    EXPECT_EQ(0, LoadStringA(module_, id, text, sizeof text)) << id;
  }
}

struct BitmapCase {
  const char* name;
  // Either a resource name or a number wrapped by MAKEINTRESOURCEA, as for the toolbar.
  LPCSTR resource;
  int width, height, bitsPerPixel;
};

// WithParamInterface adds only GetParam; TestWithParam would bring in a second Test base beside
// the one from ResourcesTest.
class BitmapTest : public ResourcesTest, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(BitmapTest, HasItsSizeAndColourDepth) {
  const BitmapCase& c = GetParam();
  HRSRC found = FindResourceA(module_, c.resource, RT_BITMAP);
  ASSERT_TRUE(found);
  // A bitmap resource has no file header and begins directly with its info header. Reading that
  // gives the stored colour depth, whereas LoadBitmapA would give a bitmap converted for the
  // display. The memory belongs to the module and is not freed here.
  const BITMAPINFOHEADER* header =
      static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module_, found)));
  ASSERT_TRUE(header);
  EXPECT_EQ(c.width, header->biWidth);
  // A positive height also means that the rows are stored bottom-up.
  EXPECT_EQ(c.height, header->biHeight);
  EXPECT_EQ(c.bitsPerPixel, header->biBitCount);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, BitmapTest,
                         ::testing::Values(BitmapCase{"Toolbar", MAKEINTRESOURCEA(118), 128, 32, 8},
                                           BitmapCase{"Dont", "dontbmp", 14, 14, 4},
                                           BitmapCase{"Triangle", "tribmp", 14, 14, 4},
                                           BitmapCase{"Spot", "spotbmp", 14, 14, 4}),
                         [](const ::testing::TestParamInfo<BitmapCase>& info) {
                           return info.param.name;
                         });

TEST_F(ResourcesTest, TheApplicationIconIsThere) {
  // The group is the directory of the icon's images, which are resources of their own.
  EXPECT_TRUE(FindResourceA(module_, MAKEINTRESOURCEA(1), RT_GROUP_ICON));
}

// The fixed part of a DIALOG template: style, control count, position, size.
struct DialogCase {
  // Serves both as the resource name and as the suffix of the test's name, so it has to be unique
  // and made of letters, digits or underscores.
  const char* name;
  DWORD style;
  int controls, x, y, width, height;
};

class DialogTemplateTest : public ResourcesTest,
                           public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTemplateTest, HasItsStylePlaceAndControls) {
  const DialogCase& c = GetParam();
  HRSRC found = FindResourceA(module_, c.name, RT_DIALOG);
  ASSERT_TRUE(found) << c.name;
  // The cast holds for a plain DIALOG template only; a DIALOGEX one begins with other fields.
  const DLGTEMPLATE* dialog =
      static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module_, found)));
  ASSERT_TRUE(dialog);
  // The font bit is checked by itself on the next line. All other bits have to match exactly, so
  // an extra WS_VISIBLE would fail.
  EXPECT_EQ(c.style, dialog->style & ~DS_SETFONT);
  EXPECT_EQ(0u, dialog->style & DS_SETFONT) << "the system font";
  EXPECT_EQ(c.controls, dialog->cdit);
  // Positions and sizes are in dialog units, which depend on the font, and not in pixels.
  EXPECT_EQ(c.x, dialog->x);
  EXPECT_EQ(c.y, dialog->y);
  EXPECT_EQ(c.width, dialog->cx);
  EXPECT_EQ(c.height, dialog->cy);
}

// ABOUTBOX has a frame but no title bar, and RESEQBOX has a title bar without a system menu, so it
// offers no close button there.
INSTANTIATE_TEST_SUITE_P(
    Templates, DialogTemplateTest,
    ::testing::Values(
        DialogCase{"ABOUTBOX", WS_POPUP | WS_DLGFRAME, 4, 20, 20, 160, 104},
        DialogCase{"FINDBOX", WS_POPUP | WS_CAPTION | WS_SYSMENU, 9, 20, 20, 160, 100},
        DialogCase{"DELETBOX", WS_POPUP | WS_CAPTION | WS_SYSMENU, 7, 20, 20, 160, 100},
        DialogCase{"SELECTBOX", WS_POPUP | WS_CAPTION | WS_SYSMENU, 14, 20, 20, 240, 160},
        DialogCase{"RESEQBOX", WS_POPUP | WS_CAPTION, 12, 20, 20, 200, 188},
        DialogCase{"MOLEBOX", WS_POPUP | WS_CAPTION | WS_SYSMENU, 7, 20, 20, 160, 104}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

}  // namespace
