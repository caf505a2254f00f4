// Draws Kestrova's bitmaps and icon and writes them as BMP and ICO files:
//   draw_bitmaps OUTPUT_FOLDER
// toolbar.bmp (128 x 32, 256 colours: Search, Add, Exit, Help), dontbmp.bmp,
// tribmp.bmp, spotbmp.bmp (14 x 14, 16 colours) and kestrova.ico (32 x 32 and
// 16 x 16, 16 colours). The files in resources/ are its output; rerun it after
// changing a picture:
//   c++ -std=c++17 -O2 tools/draw_bitmaps/draw_bitmaps.cc -o build/draw_bitmaps
//   build/draw_bitmaps resources
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour {
  uint8_t red, green, blue;
};

// The 16 colours of the standard VGA palette; the toolbar's 256-colour table
// starts with them too, so one set of indices serves every picture.
enum Index : uint8_t {
  kBlack = 0,
  kDarkRed = 1,
  kDarkGreen = 2,
  kOlive = 3,
  kNavy = 4,
  kPurple = 5,
  kTeal = 6,
  kSilver = 7,  // 192 grey: the toolbar maps it to the button face
  kGrey = 8,    // 128 grey: the toolbar maps it to the button shadow
  kRed = 9,
  kGreen = 10,
  kYellow = 11,
  kBlue = 12,
  kMagenta = 13,
  kCyan = 14,
  kWhite = 15,
  // Extra shades of the 256-colour table.
  kBrown = 16,
  kLightBrown = 17,
  kDarkBrown = 18,
  kPaleBlue = 19,
  kSkyBlue = 20,
  kLeafGreen = 21,
  kGold = 22,
  kDeepBlue = 23,
};

const Colour kVgaPalette[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

const Colour kExtraColours[] = {
    {139, 90, 43},    // brown
    {196, 140, 80},   // light brown
    {90, 56, 24},     // dark brown
    {200, 228, 255},  // pale blue
    {120, 180, 240},  // sky blue
    {0, 170, 0},      // leaf green
    {230, 180, 0},    // gold
    {0, 64, 192},     // deep blue
};

std::vector<Colour> Palette256() {
  std::vector<Colour> palette(kVgaPalette, kVgaPalette + 16);
  for (const Colour& c : kExtraColours) palette.push_back(c);
  palette.resize(256, Colour{0, 0, 0});
  return palette;
}

std::vector<Colour> Palette16() { return std::vector<Colour>(kVgaPalette, kVgaPalette + 16); }

// A picture of palette indices; (0, 0) is the top left pixel.
class Canvas {
 public:
  Canvas(int width, int height, uint8_t background)
      : width_(width), height_(height), pixels_(width * height, background) {}

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t At(int x, int y) const { return pixels_[y * width_ + x]; }

  void Set(int x, int y, uint8_t colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[y * width_ + x] = colour;
  }

  void FillRect(int left, int top, int right, int bottom, uint8_t colour) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Set(x, y, colour);
  }

  // Pixels whose centres lie within `radius` of (cx, cy).
  void FillDisc(double cx, double cy, double radius, uint8_t colour) {
    ForEachPixel([&](double x, double y) { return Hypot(x - cx, y - cy) <= radius; }, colour);
  }

  void Ring(double cx, double cy, double outer, double inner, uint8_t colour) {
    ForEachPixel(
        [&](double x, double y) {
          double d = Hypot(x - cx, y - cy);
          return d <= outer && d > inner;
        },
        colour);
  }

  // A stroke of the given width between two points, with round ends.
  void Line(double x0, double y0, double x1, double y1, double width, uint8_t colour) {
    ForEachPixel(
        [&](double x, double y) { return SegmentDistance(x, y, x0, y0, x1, y1) <= width / 2; },
        colour);
  }

  // The part of a ring between two angles (degrees, 0 = right, clockwise as y grows down).
  void Arc(double cx, double cy, double radius, double width, double from, double to,
           uint8_t colour) {
    ForEachPixel(
        [&](double x, double y) {
          double d = Hypot(x - cx, y - cy);
          if (std::fabs(d - radius) > width / 2) return false;
          double angle = std::atan2(y - cy, x - cx) * 180 / M_PI;
          if (angle < 0) angle += 360;
          return from <= to ? (angle >= from && angle <= to) : (angle >= from || angle <= to);
        },
        colour);
  }

  // Copies another canvas at (left, top).
  void Paste(const Canvas& other, int left, int top) {
    for (int y = 0; y < other.height(); ++y)
      for (int x = 0; x < other.width(); ++x) Set(left + x, top + y, other.At(x, y));
  }

 private:
  static double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

  static double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
    double dx = x1 - x0, dy = y1 - y0;
    double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((px - x0) * dx + (py - y0) * dy) / length2;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    return Hypot(px - (x0 + t * dx), py - (y0 + t * dy));
  }

  template <typename Inside>
  void ForEachPixel(Inside inside, uint8_t colour) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (inside(x + 0.5, y + 0.5)) Set(x, y, colour);
  }

  int width_, height_;
  std::vector<uint8_t> pixels_;
};

// A 4 x 5 pixel font for the toolbar's words; '#' is ink.
struct Glyph {
  char letter;
  const char* rows[5];
};

const Glyph kGlyphs[] = {
    {'A', {".##.", "#..#", "####", "#..#", "#..#"}},
    {'C', {".###", "#...", "#...", "#...", ".###"}},
    {'D', {"###.", "#..#", "#..#", "#..#", "###."}},
    {'E', {"####", "#...", "###.", "#...", "####"}},
    {'H', {"#..#", "#..#", "####", "#..#", "#..#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'L', {"#...", "#...", "#...", "#...", "####"}},
    {'P', {"###.", "#..#", "###.", "#...", "#..."}},
    {'R', {"###.", "#..#", "###.", "#.#.", "#..#"}},
    {'S', {".###", "#...", ".##.", "...#", "###."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'X', {"#..#", "#..#", ".##.", "#..#", "#..#"}},
};

const Glyph* FindGlyph(char letter) {
  for (const Glyph& glyph : kGlyphs)
    if (glyph.letter == letter) return &glyph;
  return nullptr;
}

int GlyphWidth(const Glyph& glyph) { return static_cast<int>(std::string(glyph.rows[0]).size()); }

int WordWidth(const char* word) {
  int width = 0;
  for (const char* c = word; *c; ++c) width += GlyphWidth(*FindGlyph(*c)) + 1;
  return width - 1;
}

// The word centred on a line whose top is `top`.
void DrawWord(Canvas* canvas, const char* word, int top, uint8_t colour) {
  int x = (canvas->width() - WordWidth(word) + 1) / 2;
  for (const char* c = word; *c; ++c) {
    const Glyph& glyph = *FindGlyph(*c);
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < GlyphWidth(glyph); ++column)
        if (glyph.rows[row][column] == '#') canvas->Set(x + column, top + row, colour);
    x += GlyphWidth(glyph) + 1;
  }
}

constexpr int kWordTop = 25;

Canvas DrawSearchButton() {
  Canvas c(32, 32, kSilver);
  c.Line(18.5, 14.5, 25.5, 21.5, 4.2, kDarkBrown);  // handle
  c.Line(18.5, 14.5, 24.5, 20.5, 2.0, kBrown);
  c.FillDisc(13, 10, 7.6, kBlack);            // rim
  c.FillDisc(13, 10, 5.8, kPaleBlue);         // lens
  c.Arc(13, 10, 3.6, 1.4, 190, 260, kWhite);  // glint
  DrawWord(&c, "SEARCH", kWordTop, kBlack);
  return c;
}

Canvas DrawAddButton() {
  Canvas c(32, 32, kSilver);
  c.FillRect(12, 1, 20, 23, kBlack);  // outline of the plus
  c.FillRect(5, 8, 27, 16, kBlack);
  c.FillRect(13, 2, 19, 22, kLeafGreen);
  c.FillRect(6, 9, 26, 15, kLeafGreen);
  c.FillRect(14, 3, 16, 21, kGreen);  // highlight on the strokes
  c.FillRect(7, 10, 25, 12, kGreen);
  c.FillRect(14, 10, 16, 12, kGreen);
  DrawWord(&c, "ADD", kWordTop, kBlack);
  return c;
}

Canvas DrawExitButton() {
  Canvas c(32, 32, kSilver);
  c.FillRect(8, 1, 24, 23, kBlack);      // frame
  c.FillRect(9, 2, 23, 23, kDarkBrown);  // the dark doorway behind
  // The door itself, swung open toward the viewer on its left hinge.
  for (int y = 2; y < 23; ++y) {
    int shift = (y < 12) ? (12 - y) / 5 : (y - 12) / 5;
    c.FillRect(9, y, 20 - shift, y + 1, kLightBrown);
  }
  c.FillRect(11, 4, 18, 10, kBrown);  // panels
  c.FillRect(11, 13, 18, 20, kBrown);
  c.FillDisc(17.5, 12, 1.3, kGold);   // knob
  c.FillRect(6, 23, 26, 24, kBlack);  // threshold
  DrawWord(&c, "EXIT", kWordTop, kBlack);
  return c;
}

Canvas DrawHelpButton() {
  Canvas c(32, 32, kSilver);
  c.Arc(16, 8, 5.2, 3.4, 165, 75, kDeepBlue);  // the curl, over the top to the right
  c.Line(19.3, 12.0, 16, 15.5, 3.4, kDeepBlue);
  c.Line(16, 15.5, 16, 17.5, 3.4, kDeepBlue);
  c.FillDisc(16, 21.5, 2.0, kDeepBlue);  // the dot
  DrawWord(&c, "HELP", kWordTop, kBlack);
  return c;
}

Canvas DrawToolbar() {
  Canvas strip(128, 32, kSilver);
  strip.Paste(DrawSearchButton(), 0, 0);
  strip.Paste(DrawAddButton(), 32, 0);
  strip.Paste(DrawExitButton(), 64, 0);
  strip.Paste(DrawHelpButton(), 96, 0);
  return strip;
}

// Red prohibition sign: a ring with a bar from top left to bottom right.
Canvas DrawDontBitmap() {
  Canvas c(14, 14, kWhite);
  c.Ring(7, 7, 6.9, 4.6, kRed);
  c.Line(3.0, 3.0, 11.0, 11.0, 2.3, kRed);
  return c;
}

// A triangle, point up, filled with red and yellow checks of two pixels.
Canvas DrawTriangleBitmap() {
  Canvas c(14, 14, kWhite);
  for (int y = 1; y < 13; ++y) {
    double half = (y - 0.5) * 6.5 / 12.0 + 0.5;
    for (int x = 0; x < 14; ++x) {
      if (std::fabs(x + 0.5 - 7.0) > half) continue;
      bool red = ((x / 2) + (y / 2)) % 2 == 0;
      c.Set(x, y, red ? kRed : kYellow);
    }
  }
  return c;
}

Canvas DrawSpotBitmap() {
  Canvas c(14, 14, kWhite);
  c.FillDisc(7, 7, 6.2, kBlue);
  c.FillDisc(5.5, 5.0, 1.4, kCyan);  // a small highlight
  return c;
}

// The icon: a page of the history under a magnifying glass. Index kMagenta
// marks transparent pixels.
Canvas DrawIcon(int size) {
  const double s = size / 32.0;
  Canvas c(size, size, kMagenta);
  c.FillRect(int(4 * s), int(2 * s), int(22 * s), int(30 * s), kBlack);
  c.FillRect(int(5 * s), int(3 * s), int(21 * s), int(29 * s), kWhite);
  for (int line = 0; line < 5; ++line) {
    int y = int((7 + line * 4) * s);
    c.FillRect(int(7 * s), y, int(19 * s), y + (size >= 32 ? 2 : 1), kSilver);
  }
  c.Line(21 * s, 21 * s, 29 * s, 29 * s, 4.0 * s, kDarkBrown);
  c.FillDisc(17 * s, 17 * s, 7.5 * s, kNavy);
  c.FillDisc(17 * s, 17 * s, 5.5 * s, kCyan);
  c.FillDisc(15 * s, 15 * s, 1.8 * s, kWhite);
  // A 16-colour icon cannot use the extra shades.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (c.At(x, y) == kDarkBrown) c.Set(x, y, kDarkRed);
  return c;
}

void PutU16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(value & 0xFF);
  out->push_back((value >> 8) & 0xFF);
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

int RowBytes(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// BITMAPINFOHEADER, colour table and pixel rows (bottom row first); the
// height field is doubled for an icon's XOR-and-AND image.
void PutDib(std::vector<uint8_t>* out, const Canvas& canvas, int bitsPerPixel,
            const std::vector<Colour>& palette, bool forIcon) {
  const int rowBytes = RowBytes(canvas.width(), bitsPerPixel);
  const int maskBytes = RowBytes(canvas.width(), 1);
  const uint32_t imageSize =
      rowBytes * canvas.height() + (forIcon ? maskBytes * canvas.height() : 0);
  PutU32(out, 40);
  PutU32(out, canvas.width());
  PutU32(out, canvas.height() * (forIcon ? 2 : 1));
  PutU16(out, 1);
  PutU16(out, bitsPerPixel);
  PutU32(out, 0);  // BI_RGB
  PutU32(out, imageSize);
  PutU32(out, 2835);  // 72 dots per inch
  PutU32(out, 2835);
  PutU32(out, palette.size());
  PutU32(out, 0);
  for (const Colour& c : palette) {
    out->push_back(c.blue);
    out->push_back(c.green);
    out->push_back(c.red);
    out->push_back(0);
  }
  for (int y = canvas.height() - 1; y >= 0; --y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (int x = 0; x < canvas.width(); ++x) {
      uint8_t index = canvas.At(x, y);
      if (forIcon && index == kMagenta) index = kBlack;
      if (bitsPerPixel == 8) {
        row[x] = index;
      } else {
        row[x / 2] |= (x % 2 == 0) ? (index << 4) : index;
      }
    }
    out->insert(out->end(), row.begin(), row.end());
  }
  if (!forIcon) return;
  for (int y = canvas.height() - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskBytes, 0);
    for (int x = 0; x < canvas.width(); ++x)
      if (canvas.At(x, y) == kMagenta) row[x / 8] |= 0x80 >> (x % 8);
    out->insert(out->end(), row.begin(), row.end());
  }
}

std::vector<uint8_t> EncodeBmp(const Canvas& canvas, int bitsPerPixel,
                               const std::vector<Colour>& palette) {
  std::vector<uint8_t> dib;
  PutDib(&dib, canvas, bitsPerPixel, palette, false);
  const uint32_t pixelOffset = 14 + 40 + 4 * palette.size();
  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  PutU32(&file, 14 + dib.size());
  PutU32(&file, 0);
  PutU32(&file, pixelOffset);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

std::vector<uint8_t> EncodeIcon(const std::vector<Canvas>& images) {
  std::vector<std::vector<uint8_t>> dibs;
  for (const Canvas& image : images) {
    dibs.emplace_back();
    PutDib(&dibs.back(), image, 4, Palette16(), true);
  }
  std::vector<uint8_t> file;
  PutU16(&file, 0);
  PutU16(&file, 1);  // an icon
  PutU16(&file, images.size());
  uint32_t offset = 6 + 16 * images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    file.push_back(images[i].width());
    file.push_back(images[i].height());
    file.push_back(16);  // colours
    file.push_back(0);
    PutU16(&file, 1);  // planes
    PutU16(&file, 4);  // bits per pixel
    PutU32(&file, dibs[i].size());
    PutU32(&file, offset);
    offset += dibs[i].size();
  }
  for (const std::vector<uint8_t>& dib : dibs) file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0 && written == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_bitmaps OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  struct Output {
    const char* name;
    std::vector<uint8_t> bytes;
  } outputs[] = {
      {"toolbar.bmp", EncodeBmp(DrawToolbar(), 8, Palette256())},
      {"dontbmp.bmp", EncodeBmp(DrawDontBitmap(), 4, Palette16())},
      {"tribmp.bmp", EncodeBmp(DrawTriangleBitmap(), 4, Palette16())},
      {"spotbmp.bmp", EncodeBmp(DrawSpotBitmap(), 4, Palette16())},
      {"kestrova.ico", EncodeIcon({DrawIcon(32), DrawIcon(16)})},
  };
  for (const Output& output : outputs) {
    if (!WriteFile(folder + "/" + output.name, output.bytes)) {
      std::fprintf(stderr, "draw_bitmaps: cannot write %s/%s\n", folder.c_str(), output.name);
      return 1;
    }
  }
  return 0;
}
