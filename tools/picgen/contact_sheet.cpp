/*
 * Shrinks pictures to RGBA thumbnails and composes an RGB sheet from thumbnails and crops. The
 * sheet is built in two passes: the first measures every row and turns the heights into top
 * offsets, the second paints pictures and labels at those offsets. Labels go through a bitmap font
 * whose pixels are clipped at the sheet's edges. Row heights, offsets and label positions all rest
 * on the same few layout constants, so these must change together.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace picgen {

namespace {

// 5 x 8 glyphs, one string of eight rows per character; row 7 holds descenders.
const std::map<char, const char*>& Glyphs() {
    // Built on the first call and then reused. Each string is read row by row, pixel (gx, gy) at
    // index gy * 5 + gx, so every glyph needs exactly 40 characters.
    static const std::map<char, const char*> glyphs = {
        {'0',
         "01110100011001110101110011000101110"
         "00000"},
        {'1',
         "00100011000010000100001000010001110"
         "00000"},
        {'2',
         "01110100010000100010001000100011111"
         "00000"},
        {'3',
         "11111000100010000010000011000101110"
         "00000"},
        {'4',
         "00010001100101010010111110001000010"
         "00000"},
        {'5',
         "11111100001111000001000011000101110"
         "00000"},
        {'6',
         "00110010001000011110100011000101110"
         "00000"},
        {'7',
         "11111000010001000100010000100001000"
         "00000"},
        {'8',
         "01110100011000101110100011000101110"
         "00000"},
        {'9',
         "01110100011000101111000010001001100"
         "00000"},
        {'A',
         "01110100011000111111100011000110001"
         "00000"},
        {'K',
         "10001100101010011000101001001010001"
         "00000"},
        {'M',
         "10001110111010110101100011000110001"
         "00000"},
        {'O',
         "01110100011000110001100011000101110"
         "00000"},
        {'R',
         "11110100011000111110101001001010001"
         "00000"},
        {'V',
         "10001100011000110001100010101000100"
         "00000"},
        {'a',
         "00000000000111000001011111000101111"
         "00000"},
        {'c',
         "00000000000111010000100001000101110"
         "00000"},
        {'d',
         "00001000010110110011100011000101111"
         "00000"},
        {'e',
         "00000000000111010001111111000001110"
         "00000"},
        {'f',
         "00110010010100011100010000100001000"
         "00000"},
        {'g',
         "00000000000111110001100010111100001"
         "01110"},
        {'j',
         "00010000000011000010000100001010010"
         "01100"},
        {'n',
         "00000000001011011001100011000110001"
         "00000"},
        {'o',
         "00000000000111010001100011000101110"
         "00000"},
        {'p',
         "00000000001111010001100011111010000"
         "10000"},
        {'r',
         "00000000001011011001100001000010000"
         "00000"},
        {'s',
         "00000000000111110000011100000111110"
         "00000"},
        {'t',
         "01000010001110001000010000100100110"
         "00000"},
        {' ',
         "00000000000000000000000000000000000"
         "00000"},
        {'_',
         "00000000000000000000000000000000000"
         "11111"},
        {'-',
         "00000000000000011111000000000000000"
         "00000"},
        {'.',
         "00000000000000000000000000110001100"
         "00000"},
    };
    return glyphs;
}

constexpr int kGlyphW = 5;
constexpr int kGlyphH = 8;
constexpr int kTextScale = 2;
// Comes to 22 pixels: 4 between picture and text, 16 for the glyph and 2 below it.
constexpr int kLabelHeight = (kGlyphH + 3) * kTextScale;
constexpr int kGap = 8;

// Drops pixels outside the raster, so callers need no clipping of their own. The raster must have
// three channels.
void PutPixel(Raster* out, int x, int y, uint8_t v) {
    if (x < 0 || y < 0 || x >= out->width || y >= out->height) return;
    uint8_t* p = out->Row(y) + static_cast<ptrdiff_t>(x) * 3;
    p[0] = p[1] = p[2] = v;
}

void DrawText(Raster* out, int x, int y, const std::string& text) {
    for (char ch : text) {
        // A missing character is drawn as a box over rows 0 to 6, leaving the descender row empty
        // so that it stands on the same line as the capitals.
        const auto it = Glyphs().find(ch);
        for (int gy = 0; gy < kGlyphH; ++gy) {
            for (int gx = 0; gx < kGlyphW; ++gx) {
                // Unknown characters show as a hollow box rather than vanishing.
                const bool on =
                    it != Glyphs().end()
                        ? it->second[gy * kGlyphW + gx] == '1'
                        : (gy == 0 || gy == kGlyphH - 2 || gx == 0 || gx == kGlyphW - 1) && gy < kGlyphH - 1;
                if (!on) continue;
                for (int sy = 0; sy < kTextScale; ++sy) {
                    for (int sx = 0; sx < kTextScale; ++sx) {
                        PutPixel(out, x + (gx * kTextScale) + sx, y + (gy * kTextScale) + sy, 20);
                    }
                }
            }
        }
        // One blank glyph column separates characters, a step of 12 pixels at this scale.
        x += (kGlyphW + 1) * kTextScale;
    }
}

}  // namespace

// Each output pixel averages a box of source pixels. Both source.width and width must be above
// zero; a very flat picture still gets one row.
Raster MakeThumbnail(const Raster& source, int width) {
    const int height =
        std::max(1, static_cast<int>(static_cast<int64_t>(source.height) * width / source.width));
    Raster out(width, height, 4);
    const int c = source.channels;
    for (int y = 0; y < height; ++y) {
        // The end of one box is the start of the next, so a reduction reads every source row once:
        // 10 rows into 4 gives boxes starting at 0, 2, 5 and 7. The 64-bit product keeps large
        // sizes from overflowing.
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * source.height / height);
        const int y1 =
            std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * source.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * source.width / width);
            // At least one pixel per box, which matters when the source is narrower than the
            // thumbnail.
            const int x1 =
                std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * source.width / width));
            double sum[3] = {0, 0, 0};
            double alpha = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* row = source.Row(sy);
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = row + static_cast<ptrdiff_t>(sx) * c;
                    // Alpha is the last of two or four channels; other rasters count as opaque.
                    const double a = (c == 2 || c == 4) ? p[c - 1] / 255.0 : 1.0;
                    // With one or two channels the grey sample is repeated into all three colours.
                    for (int k = 0; k < 3; ++k) sum[k] += a * p[c >= 3 ? k : 0];
                    alpha += a;
                }
            }
            const double n = static_cast<double>((y1 - y0) * (x1 - x0));
            uint8_t* o = out.Row(y) + static_cast<ptrdiff_t>(x) * 4;
            // Dividing by the alpha sum gives straight colour: an opaque 200 beside a fully
            // transparent 0 yields colour 200 with alpha 128. A wholly transparent box has no
            // colour to recover and becomes 0, avoiding a division by zero.
            for (int k = 0; k < 3; ++k) o[k] = alpha > 0 ? static_cast<uint8_t>(sum[k] / alpha + 0.5) : 0;
            o[3] = static_cast<uint8_t>(alpha / n * 255.0 + 0.5);
        }
    }
    return out;
}

// Thumbnails must have four channels and crops three, as their bytes are read with those strides.
// Rows and columns count from zero.
Raster BuildContactSheet(const std::vector<Thumbnail>& thumbnails, const std::vector<Crop>& crops,
                         int cellWidth) {
    int rows = 0;
    // Starts at one so that the divisions by columns hold even without thumbnails.
    int columns = 1;
    std::map<int, int> rowHeight;
    for (const Thumbnail& t : thumbnails) {
        rows = std::max(rows, t.row + 1);
        columns = std::max(columns, t.column + 1);
        // The tallest picture sets the row's height. A row number that no thumbnail uses reads as
        // height 0 later and takes up only its gap.
        rowHeight[t.row] = std::max(rowHeight[t.row], t.image.height + kLabelHeight);
    }
    // Rounds up: 7 crops in 3 columns need 3 rows.
    const int cropRows = (static_cast<int>(crops.size()) + columns - 1) / columns;
    for (int r = 0; r < cropRows; ++r) {
        int height = 0;
        for (size_t i = static_cast<size_t>(r * columns);
             i < crops.size() && i < static_cast<size_t>((r + 1) * columns); ++i)
            height = std::max(height, crops[i].image.height);
        rowHeight[rows + r] = height + kLabelHeight;
    }
    const int allRows = rows + cropRows;
    // One entry more than there are rows; the last one ends up as the height of the whole sheet.
    std::vector<int> rowTop(static_cast<size_t>(allRows) + 1, kGap);
    for (int r = 0; r < allRows; ++r) {
        // A wider gap sets the crops apart from the thumbnails.
        const int gap = r + 1 == rows && cropRows > 0 ? 4 * kGap : kGap;
        // A single row with a 100 pixel picture starts at 8 and the next offset is 8 + 122 + 8 =
        // 138.
        rowTop[static_cast<size_t>(r) + 1] = rowTop[static_cast<size_t>(r)] + rowHeight[r] + gap;
    }
    Raster sheet(kGap + columns * (cellWidth + kGap), rowTop[static_cast<size_t>(allRows)], 3);
    std::fill(sheet.pixels.begin(), sheet.pixels.end(), static_cast<uint8_t>(245));

    for (const Thumbnail& t : thumbnails) {
        const int left = kGap + t.column * (cellWidth + kGap);
        const int top = rowTop[static_cast<size_t>(t.row)];
        for (int y = 0; y < t.image.height; ++y) {
            const uint8_t* src = t.image.Row(y);
            uint8_t* dst = sheet.Row(top + y) + static_cast<ptrdiff_t>(left) * 3;
            // Pictures wider than the cell are cut at its right edge, not scaled.
            for (int x = 0; x < t.image.width && x < cellWidth; ++x) {
                const float a = src[4 * x + 3] / 255.0f;
                for (int k = 0; k < 3; ++k)
                    dst[3 * x + k] = static_cast<uint8_t>(src[4 * x + k] * a + 128.0f * (1.0f - a) + 0.5f);
            }
        }
        // The label follows its own picture's height, so labels in one row can sit at different
        // levels.
        DrawText(&sheet, left, top + t.image.height + kTextScale * 2, t.label);
    }
    for (size_t i = 0; i < crops.size(); ++i) {
        const Raster& image = crops[i].image;
        const int left = kGap + static_cast<int>(i % static_cast<size_t>(columns)) * (cellWidth + kGap);
        // Crop rows come after the thumbnail rows in rowTop: with 3 columns, crop 4 lands in
        // column 1 of the second crop row.
        const int top = rowTop[static_cast<size_t>(rows) + i / static_cast<size_t>(columns)];
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* src = image.Row(y);
            uint8_t* dst = sheet.Row(top + y) + static_cast<ptrdiff_t>(left) * 3;
            // Crops have no alpha, so their bytes are copied unchanged.
            std::copy(src, src + static_cast<ptrdiff_t>(std::min(image.width, cellWidth)) * 3, dst);
        }
        DrawText(&sheet, left, top + image.height + kTextScale * 2, crops[i].label);
    }
    return sheet;
}

}  // namespace picgen
