// The window geometry kept in the settings block: what fits a four-character
// field, when a rectangle is recorded, the default size, and reading a field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/settings.h"

namespace {

// Checks how window geometry passes between numbers and the short text fields of AppSettings:
// storing one value, recording a rectangle, filling in a missing size and reading a field back.
// The table-driven groups pair inputs with the expected text, and one test body runs each row.
// SettingsWithGeometry gives the fields known starting texts, so a refused store shows up as
// unchanged text. It copies without a length check, so callers must pass at most four characters.
AppSettings SettingsWithGeometry(const char* right, const char* bottom, const char* xpos,
                                 const char* ypos) {
  AppSettings settings{};
  std::strcpy(settings.right, right);
  std::strcpy(settings.bottom, bottom);
  std::strcpy(settings.xpos, xpos);
  std::strcpy(settings.ypos, ypos);
  return settings;
}

struct StoreCase {
  const char* name;
  long value;
  bool stored;
  const char* text;  // the field afterwards
};
void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class StoreGeometryValueTest : public ::testing::TestWithParam<StoreCase> {};

// The field starts as 77, so a refused store must leave 77 and not a cut number. It has room for
// four characters and the NUL: 9999 fills it exactly, while 10000 would put its NUL into the guard
// behind.
TEST_P(StoreGeometryValueTest, StoresOnlyWhatFitsAndNeverOverruns) {
  const StoreCase& c = GetParam();
  // The field sits between guard bytes that must survive any store.
  struct {
    char before[4];
    char field[5];
    char after[4];
  } block;
  // The struct holds only char arrays, so no padding separates the guards from the field and even
  // a one-byte overrun is caught.
  std::memset(&block, '#', sizeof block);
  std::strcpy(block.field, "77");
  EXPECT_EQ(c.stored, StoreGeometryValue(block.field, c.value));
  EXPECT_STREQ(c.text, block.field);
  EXPECT_EQ(std::string(4, '#'), std::string(block.before, 4));
  EXPECT_EQ(std::string(4, '#'), std::string(block.after, 4));
}

// The limits are uneven because the minus sign takes one of the four characters: 9999 and -999
// fit, 10000 and -1000 do not.
INSTANTIATE_TEST_SUITE_P(Values, StoreGeometryValueTest,
                         ::testing::Values(StoreCase{"Zero", 0, true, "0"},
                                           StoreCase{"Width", 568, true, "568"},
                                           StoreCase{"LargestThatFits", 9999, true, "9999"},
                                           StoreCase{"TenThousand", 10000, false, "77"},
                                           StoreCase{"SmallestThatFits", -999, true, "-999"},
                                           StoreCase{"BelowMinus999", -1000, false, "77"},
                                           StoreCase{"MinimizedPosition", -32000, false, "77"},
                                           StoreCase{"Huge", 2147483647L, false, "77"}),
                         [](const ::testing::TestParamInfo<StoreCase>& info) {
                           return info.param.name;
                         });

// The arguments are edges, but the fields right and bottom receive the size: 578 - 10 = 568 and
// 404 - 20 = 384.
TEST(StoreWindowGeometryTest, RecordsWidthHeightLeftAndTop) {
  AppSettings settings = SettingsWithGeometry("0", "0", "0", "0");
  EXPECT_TRUE(StoreWindowGeometry(&settings, 10, 20, 578, 404));
  EXPECT_STREQ("568", settings.right);
  EXPECT_STREQ("384", settings.bottom);
  EXPECT_STREQ("10", settings.xpos);
  EXPECT_STREQ("20", settings.ypos);
}

TEST(StoreWindowGeometryTest, RecordsAMaximizedWindowSlightlyOffScreen) {
  AppSettings settings = SettingsWithGeometry("0", "0", "0", "0");
  EXPECT_TRUE(StoreWindowGeometry(&settings, -4, -4, 1028, 740));
  EXPECT_STREQ("1032", settings.right);
  EXPECT_STREQ("744", settings.bottom);
  EXPECT_STREQ("-4", settings.xpos);
  EXPECT_STREQ("-4", settings.ypos);
}

struct UnfitCase {
  const char* name;
  long left, top, right, bottom;
};
void PrintTo(const UnfitCase& c, std::ostream* out) { *out << c.name; }

class UnfitGeometryTest : public ::testing::TestWithParam<UnfitCase> {};

// Storing is all or nothing: one number that does not fit must keep the other three from being
// written too, or size and position would come from different rectangles.
TEST_P(UnfitGeometryTest, KeepsTheLastGeometryThatFitted) {
  const UnfitCase& c = GetParam();
  AppSettings settings = SettingsWithGeometry("600", "400", "12", "34");
  EXPECT_FALSE(StoreWindowGeometry(&settings, c.left, c.top, c.right, c.bottom));
  EXPECT_STREQ("600", settings.right);
  EXPECT_STREQ("400", settings.bottom);
  EXPECT_STREQ("12", settings.xpos);
  EXPECT_STREQ("34", settings.ypos);
}

// Minimized has a size that fits, 160 by 31, and is refused for its position alone. The last two
// rows also have sizes that fit, 1000 by 300 and 300 by 1000, so a single coordinate decides.
INSTANTIATE_TEST_SUITE_P(Rectangles, UnfitGeometryTest,
                         ::testing::Values(UnfitCase{"Minimized", -32000, -32000, -31840, -31969},
                                           UnfitCase{"WidthOfTenThousand", 0, 0, 10000, 300},
                                           UnfitCase{"HeightOfTenThousand", 0, 0, 300, 10000},
                                           UnfitCase{"LeftBelowMinus999", -1000, 0, 0, 300},
                                           UnfitCase{"TopBelowMinus999", 0, -1000, 300, 0}),
                         [](const ::testing::TestParamInfo<UnfitCase>& info) {
                           return info.param.name;
                         });

struct DefaultCase {
  const char* name;
  const char* right;
  const char* bottom;
  long desktopRight, desktopBottom;
  const char* expectedRight;
  const char* expectedBottom;
};
void PrintTo(const DefaultCase& c, std::ostream* out) { *out << c.name; }

class DefaultGeometryTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultGeometryTest, ReplacesOnlyFieldsThatBeginWithZero) {
  const DefaultCase& c = GetParam();
  AppSettings settings = SettingsWithGeometry(c.right, c.bottom, "5", "6");
  ApplyDefaultGeometry(&settings, c.desktopRight, c.desktopBottom);
  EXPECT_STREQ(c.expectedRight, settings.right);
  EXPECT_STREQ(c.expectedBottom, settings.bottom);
  EXPECT_STREQ("5", settings.xpos);
  EXPECT_STREQ("6", settings.ypos);
}

// The default height is half the desktop's, rounded down: 601 gives 300. The width uses a factor
// slightly under five ninths: 5/9 of 1152 is exactly 640, yet 639 is expected. The first character
// alone decides, so 0640 is replaced, while an empty field does not begin with a zero and stays
// empty. Width and height are judged separately.
INSTANTIATE_TEST_SUITE_P(
    Desktops, DefaultGeometryTest,
    ::testing::Values(
        DefaultCase{"Desktop1024x768", "0", "0", 1024, 768, "568", "384"},
        DefaultCase{"Desktop1152JustBelowFiveNinths", "0", "0", 1152, 864, "639", "432"},
        DefaultCase{"Desktop1440", "0", "0", 1440, 900, "799", "450"},
        DefaultCase{"OddHeightRoundsDown", "0", "0", 800, 601, "444", "300"},
        DefaultCase{"LeadingZeroMeansNoneRemembered", "0640", "0384", 1024, 768, "568", "384"},
        DefaultCase{"RememberedSizeKept", "640", "480", 1024, 768, "640", "480"},
        DefaultCase{"EmptyFieldKept", "", "", 1024, 768, "", ""},
        DefaultCase{"OnlyWidthMissing", "0", "480", 1024, 768, "568", "480"}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) { return info.param.name; });

struct ValueCase {
  const char* name;
  const char* text;
  long value;
};
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class GeometryFieldValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(GeometryFieldValueTest, ReadsTheLeadingDecimalNumber) {
  EXPECT_EQ(GetParam().value, GeometryFieldValue(GetParam().text));
}

// A leading zero does not mean octal: 0640 reads as 640, not 416. Text without a number gives 0,
// the same as a stored 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, GeometryFieldValueTest,
    ::testing::Values(ValueCase{"Plain", "568", 568}, ValueCase{"LeadingZero", "0640", 640},
                      ValueCase{"LeadingBlanks", "  12", 12}, ValueCase{"Negative", "-4", -4},
                      ValueCase{"PlusSign", "+7", 7}, ValueCase{"TrailingText", "12px", 12},
                      ValueCase{"Empty", "", 0}, ValueCase{"NoDigits", "abc", 0}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// One 1024 x 768 monitor, and a second one to its right whose work area
// leaves room for a task bar at its bottom.
const ScreenRect kTwoMonitors[] = {{0, 0, 1024, 768}, {1024, 0, 2304, 984}};
constexpr long kMinWidth = 112, kMinHeight = 27;

struct PlaceCase {
  const char* name;
  const char* right;
  const char* bottom;
  const char* xpos;
  const char* ypos;
  int monitors;
  bool replaced;
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class UnusableGeometryTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(UnusableGeometryTest, ReplacesAWindowOutOfReachOrTooSmallByTheDefault) {
  const PlaceCase& c = GetParam();
  AppSettings settings = SettingsWithGeometry(c.right, c.bottom, c.xpos, c.ypos);
  ApplyDefaultGeometry(&settings, 1024, 768);
  const AppSettings before = settings;
  EXPECT_EQ(c.replaced, ReplaceUnusableGeometry(&settings, 1024, 768, kTwoMonitors, c.monitors,
                                                kMinWidth, kMinHeight));
  if (c.replaced) {
    EXPECT_STREQ("568", settings.right);
    EXPECT_STREQ("384", settings.bottom);
    EXPECT_STREQ("0", settings.xpos);
    EXPECT_STREQ("0", settings.ypos);
  } else {
    EXPECT_STREQ(before.right, settings.right);
    EXPECT_STREQ(before.bottom, settings.bottom);
    EXPECT_STREQ(before.xpos, settings.xpos);
    EXPECT_STREQ(before.ypos, settings.ypos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, UnusableGeometryTest,
    ::testing::Values(PlaceCase{"Remembered", "600", "400", "30", "40", 1, false},
                      PlaceCase{"DefaultFromAnEmptyFile", "0", "0", "0", "0", 1, false},
                      PlaceCase{"MaximizedJustOverTheEdges", "1032", "744", "-4", "-4", 1, false},
                      PlaceCase{"HalfOffTheRightEdge", "568", "384", "800", "100", 1, false},
                      PlaceCase{"TitleBarJustWithinTheBottom", "568", "384", "100", "756", 1,
                                false},
                      PlaceCase{"TitleBarBelowTheBottom", "568", "384", "100", "760", 1, true},
                      PlaceCase{"FarRightAndDown", "568", "384", "5000", "5000", 1, true},
                      PlaceCase{"FarLeftAndUp", "568", "384", "-999", "-999", 1, true},
                      PlaceCase{"AboveTheTop", "568", "384", "100", "-30", 1, true},
                      PlaceCase{"OnTheSecondMonitor", "568", "384", "1500", "300", 2, false},
                      PlaceCase{"WhereTheSecondMonitorWas", "568", "384", "1500", "300", 1, true},
                      PlaceCase{"EmptyWidth", "", "384", "10", "10", 1, true},
                      PlaceCase{"NarrowerThanTheMinimum", "111", "384", "10", "10", 1, true},
                      PlaceCase{"AsNarrowAsTheMinimum", "112", "27", "10", "10", 1, false},
                      PlaceCase{"LowerThanTheMinimum", "568", "26", "10", "10", 1, true}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

}  // namespace
