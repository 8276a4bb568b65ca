// Drawing of menu pages.

#include "menu/menu_canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "platform/files.h"
#include "platform/shared_library.h"

namespace kestrel::menu {

namespace {

// The default TextRenderer constructor tries these in order, so the order is the preference. A
// path that exists but whose face does not open is passed over for the next one.
constexpr const char* kFacePaths[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};
constexpr std::string_view kEllipsis = "…";

// Rounds to the nearest integer and limits the result to a byte: 254.6 gives 255 and -3.2 gives 0.
// Without the limit a value such as 256 would wrap to 0 in the cast. The bounds are long because
// lround returns long and std::clamp needs one type.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Y' 16..235 and Cb, Cr 16..240 from R'G'B' 0..255.
void ToYCbCr(Rgb c, double& y, double& cb, double& cr) {
  // The luma weights add up to 219, so white gives 16 + 219 = 235. Each row of chroma weights adds
  // up to 0, so greys give 128 in both.
  y = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
  cb = 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
  cr = 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
}

// Start of the UTF-8 character before `end`.
size_t PreviousCharacter(std::string_view text, size_t end) {
  size_t i = end;
  while (i > 0) {
    --i;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the search steps back until it meets a
    // byte that starts a character. For one ASCII letter followed by a three-byte character, `end`
    // 4 gives 1, and 1 gives 0. An `end` of 0 stays 0.
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) break;
  }
  return i;
}

}  // namespace

Canvas MakeCanvas(int width, int height, Rgb colour) {
  // The cast comes first so that the whole product is computed as size_t rather than int. Neither
  // size may be negative.
  Canvas canvas{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  FillRect(canvas, 0, 0, width, height, colour);
  return canvas;
}

void FillGradient(Canvas& canvas, Rgb top, Rgb bottom) {
  for (int y = 0; y < canvas.height; ++y) {
    // Runs from 0 on the first row to 1 on the last, so both end colours appear exactly: with 5
    // rows, row 1 has t = 0.25, and 100 to 200 gives 125 there. A canvas of one row takes `top`
    // and avoids a division by zero.
    const double t = canvas.height > 1 ? double(y) / (canvas.height - 1) : 0;
    const Rgb c{Clamp(top.r + (bottom.r - top.r) * t), Clamp(top.g + (bottom.g - top.g) * t),
                Clamp(top.b + (bottom.b - top.b) * t)};
    FillRect(canvas, 0, y, canvas.width, 1, c);
  }
}

void FillRect(Canvas& canvas, int x, int y, int width, int height, Rgb colour) {
  // The rectangle is cut to the canvas as half-open ranges: x = -5 with width 20 fills columns 0
  // to 14. One that lies wholly outside, or has no width or height, leaves an empty range and
  // draws nothing.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, canvas.width), y1 = std::min(y + height, canvas.height);
  for (int row = y0; row < y1; ++row) {
    uint8_t* p = canvas.rgb.data() + (static_cast<size_t>(row) * canvas.width + x0) * 3;
    for (int col = x0; col < x1; ++col, p += 3) {
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
    }
  }
}

void DrawPreview(Canvas& canvas, const PreviewBitmap& bitmap, int x, int y, int width, int height) {
  for (int row = 0; row < height; ++row) {
    const int cy = y + row;
    // Clipping skips destination pixels only. The source position is still taken from the uncut
    // row, so a picture partly off the canvas keeps its scale.
    if (cy < 0 || cy >= canvas.height) continue;
    // Maps pixel centre to pixel centre. At twice the bitmap's height, rows 0, 1 and 2 fall at
    // -0.25, 0.25 and 0.75. The clamps below turn -0.25 into source row 0 with fraction 0, and at
    // the far edge y1 repeats the last row, so no read leaves the bitmap.
    const double sy = (row + 0.5) * PreviewBitmap::kHeight / height - 0.5;
    const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, PreviewBitmap::kHeight - 1);
    const int y1 = std::min(y0 + 1, PreviewBitmap::kHeight - 1);
    const double fy = std::clamp(sy - y0, 0.0, 1.0);
    for (int col = 0; col < width; ++col) {
      const int cx = x + col;
      if (cx < 0 || cx >= canvas.width) continue;
      const double sx = (col + 0.5) * PreviewBitmap::kWidth / width - 0.5;
      const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, PreviewBitmap::kWidth - 1);
      const int x1 = std::min(x0 + 1, PreviewBitmap::kWidth - 1);
      const double fx = std::clamp(sx - x0, 0.0, 1.0);
      // The bitmap is bottom-up BGR.
      auto at = [&](int bx, int by, int channel) {
        // `by` counts from the top, so 0 reads the last row in memory. Rows are kRowBytes apart,
        // which is why the offset is not derived from kWidth.
        const int memoryRow = PreviewBitmap::kHeight - 1 - by;
        return double(bitmap.pixels[static_cast<size_t>(memoryRow) * PreviewBitmap::kRowBytes + bx * 3 + channel]);
      };
      uint8_t* p = canvas.rgb.data() + (static_cast<size_t>(cy) * canvas.width + cx) * 3;
      for (int channel = 0; channel < 3; ++channel) {
        const double top = at(x0, y0, channel) * (1 - fx) + at(x1, y0, channel) * fx;
        const double bottom = at(x0, y1, channel) * (1 - fx) + at(x1, y1, channel) * fx;
        // Channel 0 of the bitmap is blue and belongs in p[2], channel 2 is red and belongs in
        // p[0].
        p[2 - channel] = Clamp(top * (1 - fy) + bottom * fy);
      }
    }
  }
}

Canvas ResampleColumns(const Canvas& canvas, int width) {
  Canvas out{width, canvas.height, std::vector<uint8_t>(static_cast<size_t>(width) * canvas.height * 3)};
  // A width of 0 would divide by zero in `step`. A source without columns gives a zero-filled
  // canvas of the requested width.
  if (width <= 0 || canvas.width <= 0) return out;
  // Column x of the result covers [x, x + 1) * step of the source columns.
  const double step = double(canvas.width) / width;
  struct Tap {
    int column;
    double weight;
  };
  // The weights depend on the column alone, so they are worked out once and used for every row.
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const double from = x * step, to = (x + 1) * step;
    for (int c = static_cast<int>(std::floor(from)); c < to && c < canvas.width; ++c) {
      // The part of source column c that lies inside the span. From 3 columns to 2 the step is
      // 1.5: result column 0 takes source 0 at 1 / 1.5 = 0.667 and source 1 at 0.5 / 1.5 = 0.333.
      // The weights of a column add up to 1, which keeps the brightness.
      const double covered = std::min(to, c + 1.0) - std::max(from, double(c));
      // Drops the slivers that rounding in x * step can leave at a column boundary.
      if (covered > 1e-9) taps[static_cast<size_t>(x)].push_back({c, covered / step});
    }
  }
  for (int y = 0; y < canvas.height; ++y) {
    const uint8_t* row = canvas.rgb.data() + static_cast<size_t>(y) * canvas.width * 3;
    uint8_t* p = out.rgb.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, p += 3) {
      for (int channel = 0; channel < 3; ++channel) {
        double sum = 0;
        for (const Tap& t : taps[static_cast<size_t>(x)]) sum += row[t.column * 3 + channel] * t.weight;
        p[channel] = Clamp(sum);
      }
    }
  }
  return out;
}

YuvPicture ToYuv(const Canvas& canvas) {
  // Width and height must be even: the loops below take 2 x 2 blocks and touch x + 1 and y + 1
  // without a check.
  YuvPicture picture = MakeYuvPicture(canvas.width, canvas.height, 16, 128, 128);
  const int cw = canvas.width / 2;
  for (int y = 0; y < canvas.height; y += 2) {
    for (int x = 0; x < canvas.width; x += 2) {
      double cbSum = 0, crSum = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = canvas.rgb.data() + (static_cast<size_t>(y + dy) * canvas.width + x + dx) * 3;
          double luma = 0, cb = 0, cr = 0;
          ToYCbCr({p[0], p[1], p[2]}, luma, cb, cr);
          picture.luma[static_cast<size_t>(y + dy) * canvas.width + x + dx] = Clamp(luma);
          cbSum += cb;
          crSum += cr;
        }
      }
      // The four chroma values are averaged unrounded and rounded once here, so rounding errors do
      // not add up.
      picture.cb[static_cast<size_t>(y / 2) * cw + x / 2] = Clamp(cbSum / 4);
      picture.cr[static_cast<size_t>(y / 2) * cw + x / 2] = Clamp(crSum / 4);
    }
  }
  return picture;
}

uint32_t PaletteEntry(Rgb colour) {
  double y = 0, cb = 0, cr = 0;
  ToYCbCr(colour, y, cb, cr);
  // Cr goes above Cb here, the reverse of the order ToYCbCr returns them in. Black gives 0x108080
  // and white 0xEB8080.
  return uint32_t{Clamp(y)} << 16 | uint32_t{Clamp(cr)} << 8 | Clamp(cb);
}

namespace {

// FreeType and HarfBuzz, opened when a text face is first made: a run that
// draws no menu starts without loading them.
struct FontLibraries {
  platform::SharedLibrary freetype{"libfreetype.so.6"};
  platform::SharedLibrary harfbuzz{"libharfbuzz.so.0"};
  // The pointer types come from the library headers through decltype, which is not evaluated and
  // so creates no link-time reference to the functions. They stay null until Found fills them.
  decltype(&FT_Init_FreeType) initFreeType = nullptr;
  decltype(&FT_Done_FreeType) doneFreeType = nullptr;
  decltype(&FT_New_Face) newFace = nullptr;
  decltype(&FT_Done_Face) doneFace = nullptr;
  decltype(&FT_Set_Pixel_Sizes) setPixelSizes = nullptr;
  decltype(&FT_Load_Glyph) loadGlyph = nullptr;
  decltype(&hb_ft_font_create_referenced) fontOfFace = nullptr;
  decltype(&hb_ft_font_changed) faceChanged = nullptr;
  decltype(&hb_font_destroy) fontDestroy = nullptr;
  decltype(&hb_buffer_create) bufferCreate = nullptr;
  decltype(&hb_buffer_destroy) bufferDestroy = nullptr;
  decltype(&hb_buffer_reset) bufferReset = nullptr;
  decltype(&hb_buffer_add_utf8) bufferAddUtf8 = nullptr;
  decltype(&hb_buffer_guess_segment_properties) guessSegmentProperties = nullptr;
  decltype(&hb_shape) shape = nullptr;
  decltype(&hb_buffer_get_glyph_infos) glyphInfos = nullptr;
  decltype(&hb_buffer_get_glyph_positions) glyphPositions = nullptr;

  // Whether both libraries and every function were found.
  bool Found() {
    // The chain stops at the first name that is missing and leaves the later pointers null, so no
    // function may be called unless this returned true.
    return freetype.Find("FT_Init_FreeType", initFreeType) && freetype.Find("FT_Done_FreeType", doneFreeType) &&
           freetype.Find("FT_New_Face", newFace) && freetype.Find("FT_Done_Face", doneFace) &&
           freetype.Find("FT_Set_Pixel_Sizes", setPixelSizes) && freetype.Find("FT_Load_Glyph", loadGlyph) &&
           harfbuzz.Find("hb_ft_font_create_referenced", fontOfFace) &&
           harfbuzz.Find("hb_ft_font_changed", faceChanged) && harfbuzz.Find("hb_font_destroy", fontDestroy) &&
           harfbuzz.Find("hb_buffer_create", bufferCreate) && harfbuzz.Find("hb_buffer_destroy", bufferDestroy) &&
           harfbuzz.Find("hb_buffer_reset", bufferReset) && harfbuzz.Find("hb_buffer_add_utf8", bufferAddUtf8) &&
           harfbuzz.Find("hb_buffer_guess_segment_properties", guessSegmentProperties) &&
           harfbuzz.Find("hb_shape", shape) && harfbuzz.Find("hb_buffer_get_glyph_infos", glyphInfos) &&
           harfbuzz.Find("hb_buffer_get_glyph_positions", glyphPositions);
  }
};

}  // namespace

struct TextRenderer::Face {
  FontLibraries fonts;  // first: the libraries outlive what is made with them
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  int pixelSize = 0;
  // Releases in reverse order of creation: the HarfBuzz font holds a reference to the face, and
  // the face belongs to the FreeType library. Members still null are skipped, so a Face whose
  // set-up stopped halfway can be destroyed too.
  ~Face() {
    if (font) fonts.fontDestroy(font);
    if (face) fonts.doneFace(face);
    if (library) fonts.doneFreeType(library);
  }
  bool SetSize(int size) {
    if (size == pixelSize) return true;
    // A width of 0 tells FreeType to use the height for both.
    if (fonts.setPixelSizes(face, 0, static_cast<FT_UInt>(size)) != 0) return false;
    // HarfBuzz keeps its own scale for the font; without this call it would go on shaping with the
    // advances of the previous size. The size is recorded only afterwards, so a failed change is
    // tried again at the next call.
    fonts.faceChanged(font);
    pixelSize = size;
    return true;
  }
};

TextRenderer::TextRenderer() {
  for (const char* path : kFacePaths) {
    if (!platform::PathExists(path)) continue;
    // The other constructor does the opening, and its face is then moved into this object. When no
    // path yields a face, face_ stays null.
    TextRenderer candidate(path);
    if (candidate.HasFace()) {
      face_ = std::move(candidate.face_);
      return;
    }
  }
}

TextRenderer::TextRenderer(const std::string& facePath) {
  // Built in a local and moved to face_ only once every step has succeeded. A non-null face_
  // therefore means that library, face and font are all usable, and the other methods test nothing
  // else. An early return destroys the partial Face.
  auto face = std::make_unique<Face>();
  if (!face->fonts.Found()) return;
  if (face->fonts.initFreeType(&face->library) != 0) return;
  if (face->fonts.newFace(face->library, facePath.c_str(), 0, &face->face) != 0) return;
  face->font = face->fonts.fontOfFace(face->face);
  if (!face->font) return;
  face_ = std::move(face);
}

// Defined here because unique_ptr needs the complete Face to delete it.
TextRenderer::~TextRenderer() = default;

bool TextRenderer::HasFace() const { return face_ != nullptr; }

namespace {

struct ShapedText {
  const FontLibraries& fonts;
  // Uses `fonts`, so it must stay declared after it: members are initialised in order of
  // declaration. The buffer is owned, and copying is deleted because two copies would destroy it
  // twice.
  hb_buffer_t* buffer = fonts.bufferCreate();
  explicit ShapedText(const FontLibraries& f) : fonts(f) {}
  ~ShapedText() { fonts.bufferDestroy(buffer); }
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;
};

int Advance(const ShapedText& shaped) {
  unsigned count = 0;
  const hb_glyph_position_t* positions = shaped.fonts.glyphPositions(shaped.buffer, &count);
  int64_t sum = 0;
  // Advances are in 1/64 pixel and are summed before dividing, so fractions are kept: three glyphs
  // of 672 give 2016 / 64 = 31, where dividing each first would give 30.
  for (unsigned i = 0; i < count; ++i) sum += positions[i].x_advance;
  return static_cast<int>(sum / 64);
}

void Shape(hb_font_t* font, ShapedText& shaped, std::string_view text) {
  const FontLibraries& f = shaped.fonts;
  // Clears the previous text, which lets Draw shape again and again in one buffer. The guess of
  // script and direction reads the text, so it has to follow the adding.
  f.bufferReset(shaped.buffer);
  f.bufferAddUtf8(shaped.buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  f.guessSegmentProperties(shaped.buffer);
  f.shape(font, shaped.buffer, nullptr, 0);
}

}  // namespace

int TextRenderer::Measure(std::string_view text, int pixelSize) {
  if (!face_ || !face_->SetSize(pixelSize)) return 0;
  ShapedText shaped(face_->fonts);
  Shape(face_->font, shaped, text);
  return Advance(shaped);
}

size_t TextRenderer::FittingPrefix(std::string_view text, int pixelSize, int maxWidth) {
  // Shortens by one character at a time and shapes again, since the width of shaped text need not
  // be the sum of its characters. Without a face Measure gives 0, so the whole text is kept for
  // any maxWidth from 0 up. No room is reserved for an ellipsis.
  size_t keep = text.size();
  while (keep > 0 && Measure(text.substr(0, keep), pixelSize) > maxWidth) keep = PreviousCharacter(text, keep);
  return keep;
}

int TextRenderer::Draw(Canvas& canvas, std::string_view text, int x, int baseline, int pixelSize, Rgb colour,
                       int maxWidth) {
  if (!face_ || !face_->SetSize(pixelSize)) return 0;
  const FontLibraries& fonts = face_->fonts;
  ShapedText shaped(fonts);
  std::string fitted(text);
  Shape(face_->font, shaped, fitted);
  // Characters go from the end until the text and an ellipsis fit.
  size_t keep = text.size();
  // With characters and ellipsis 20 wide and maxWidth 70, five characters measure 100; four, three
  // and two with the ellipsis measure 100, 80 and 60, so two remain. At keep 0 the loop ends with
  // the ellipsis alone, which is drawn even if it is wider than maxWidth.
  while (Advance(shaped) > maxWidth && keep > 0) {
    keep = PreviousCharacter(text, keep);
    fitted = std::string(text.substr(0, keep)) + std::string(kEllipsis);
    Shape(face_->font, shaped, fitted);
  }
  unsigned count = 0;
  const hb_glyph_info_t* infos = fonts.glyphInfos(shaped.buffer, &count);
  const hb_glyph_position_t* positions = fonts.glyphPositions(shaped.buffer, &count);
  // The pen stays in 1/64 pixel, and fractions are dropped only where a glyph is placed, so they
  // do not build up along the line.
  int64_t penX = int64_t{x} * 64;
  int64_t penY = int64_t{baseline} * 64;
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, `codepoint` holds a glyph index, not a character. A glyph that fails to load
    // is left out, but the pen still moves past it.
    if (fonts.loadGlyph(face_->face, infos[i].codepoint, FT_LOAD_RENDER) == 0) {
      // The slot belongs to the face and is overwritten by the next load, so each glyph is blended
      // before the loop goes on.
      const FT_GlyphSlot slot = face_->face->glyph;
      const FT_Bitmap& glyph = slot->bitmap;
      const int left = static_cast<int>((penX + positions[i].x_offset) / 64) + slot->bitmap_left;
      // FreeType and HarfBuzz measure upwards while canvas rows run downwards, hence the
      // subtractions: baseline 40 with bitmap_top 12 and no offset starts at row 28.
      const int top = static_cast<int>((penY - positions[i].y_offset) / 64) - slot->bitmap_top;
      for (unsigned row = 0; row < glyph.rows; ++row) {
        const int cy = top + static_cast<int>(row);
        if (cy < 0 || cy >= canvas.height) continue;
        for (unsigned col = 0; col < glyph.width; ++col) {
          const int cx = left + static_cast<int>(col);
          if (cx < 0 || cx >= canvas.width) continue;
          // The glyph byte is coverage from 0 to 255, mixed with what the canvas already holds: 51
          // gives alpha 0.2, which turns black under white text into 51.
          const double alpha = glyph.buffer[row * static_cast<unsigned>(glyph.pitch) + col] / 255.0;
          uint8_t* p = canvas.rgb.data() + (static_cast<size_t>(cy) * canvas.width + cx) * 3;
          p[0] = Clamp(p[0] * (1 - alpha) + colour.r * alpha);
          p[1] = Clamp(p[1] * (1 - alpha) + colour.g * alpha);
          p[2] = Clamp(p[2] * (1 - alpha) + colour.b * alpha);
        }
      }
    }
    penX += positions[i].x_advance;
    penY -= positions[i].y_advance;
  }
  // The distance the pen moved, which also counts glyphs clipped at the canvas edge.
  return static_cast<int>((penX - int64_t{x} * 64) / 64);
}

}  // namespace kestrel::menu
