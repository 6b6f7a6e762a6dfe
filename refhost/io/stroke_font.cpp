/*
 * Turns text into a coverage mask by measuring how far pixel centres lie from line segments.
 * GlyphStrokes looks a character up in a table of polyline strings and has AddPolyline parse each
 * one, rounding its corners when marked. DrawStrokeText scales those segments to pixels, limits
 * the work to a box around each glyph and merges the result into the caller's buffer. No state is
 * kept between calls, so a glyph is parsed again each time it is drawn.
 */
#include "io/stroke_font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pwio {
namespace {

// One table row. A '~' counts only as the first character of a polyline and affects that polyline
// alone, so a glyph can mix straight and rounded strokes, as 'B' does.
struct GlyphDef {
    char c;
    const char* strokes;  // polylines "x,y x,y ..." separated by ';'; '~' rounds the corners
};

// clang-format off
const GlyphDef kGlyphs[] = {
    {'A', "0,6 2,0 4,6;0.7,4 3.3,4"},
    {'B', "0,0 0,6;~0,0 3,0 4,1 4,2 3,3 0,3;~0,3 3,3 4,4 4,5 3,6 0,6"},
    {'C', "~4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5"},
    {'D', "~0,0 2.5,0 4,1.5 4,4.5 2.5,6 0,6;0,0 0,6"},
    {'E', "4,0 0,0 0,6 4,6;0,3 3,3"},
    {'F', "4,0 0,0 0,6;0,3 3,3"},
    {'G', "~4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3.5;4,3.5 2.3,3.5"},
    {'H', "0,0 0,6;4,0 4,6;0,3 4,3"},
    {'I', "1,0 3,0;2,0 2,6;1,6 3,6"},
    {'J', "~4,0 4,5 3,6 1,6 0,5"},
    {'K', "0,0 0,6;4,0 0,3.6;1.3,2.7 4,6"},
    {'L', "0,0 0,6 4,6"},
    {'M', "0,6 0,0 2,3.5 4,0 4,6"},
    {'N', "0,6 0,0 4,6 4,0"},
    {'O', "~1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0"},
    {'P', "0,6 0,0;~0,0 3,0 4,1 4,2 3,3 0,3"},
    {'Q', "~1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0;2.6,4.6 4,6"},
    {'R', "0,6 0,0;~0,0 3,0 4,1 4,2 3,3 0,3;2,3 4,6"},
    {'S', "~4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5"},
    {'T', "0,0 4,0;2,0 2,6"},
    {'U', "~0,0 0,5 1,6 3,6 4,5 4,0"},
    {'V', "0,0 2,6 4,0"},
    {'W', "0,0 1,6 2,2.5 3,6 4,0"},
    {'X', "0,0 4,6;4,0 0,6"},
    {'Y', "0,0 2,3 4,0;2,3 2,6"},
    {'Z', "0,0 4,0 0,6 4,6"},
    {'0', "~1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0;1,4.5 3,1.5"},
    {'1', "1,1 2,0 2,6;1,6 3,6"},
    {'2', "~0,1 1,0 3,0 4,1 4,2 0,6;0,6 4,6"},
    {'3', "~0,1 1,0 3,0 4,1 4,2 3,3 4,4 4,5 3,6 1,6 0,5;1.5,3 3,3"},
    {'4', "3,6 3,0 0,4 4,4"},
    {'5', "4,0 0,0 0,3;~0,3 3,3 4,4 4,5 3,6 1,6 0,5"},
    {'6', "~3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,4 3,3 0,3"},
    {'7', "0,0 4,0 1.5,6"},
    {'8', "~1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3 1,3 0,2 0,1 1,0"},
    {'9', "~4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,5 3,6 1,6"},
    {'-', "1,3 3,3"},
    {'.', "2,5.8 2,6"},
    {':', "2,1.8 2,2;2,5.8 2,6"},
    {'!', "2,0 2,4;2,5.8 2,6"},
};
// clang-format on

struct Point {
    float x, y;
};

// Corner cutting, keeping the end points: turns the chamfered outlines into curves.
std::vector<Point> Rounded(std::vector<Point> p) {
    // Each pass turns n points into 2n: two per edge plus the two ends. The 9 points of 'O' become
    // 72 after three passes, giving 71 segments. A line of two points has no corner and is left as
    // it is.
    for (int pass = 0; pass < 3 && p.size() > 2; ++pass) {
        std::vector<Point> q;
        // Keeping the ends lets strokes still meet where the table joins them, such as the closing
        // point 1,0 of 'O'.
        q.push_back(p.front());
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const Point a = p[i], b = p[i + 1];
            // Points at a quarter and three quarters of the edge: 0,0 to 4,0 gives 1,0 and 3,0.
            // The corner between two edges is dropped.
            q.push_back({0.75f * a.x + 0.25f * b.x, 0.75f * a.y + 0.25f * b.y});
            q.push_back({0.25f * a.x + 0.75f * b.x, 0.25f * a.y + 0.75f * b.y});
        }
        q.push_back(p.back());
        p = std::move(q);
    }
    return p;
}

// Parses the text in [begin, end) and appends its segments to out, keeping what is already there,
// so that a glyph's polylines gather in one list.
void AddPolyline(const char* begin, const char* end, std::vector<StrokeSegment>& out) {
    bool round = false;
    if (begin < end && *begin == '~') {
        round = true;
        ++begin;
    }
    std::vector<Point> points;
    // The copy ends in a null, which strtof and the loop below need in order to stop at this
    // polyline's end.
    const std::string text(begin, end);
    const char* s = text.c_str();
    while (*s) {
        char* next = nullptr;
        const float x = std::strtof(s, &next);
        // Malformed text ends the parse, and the points read so far are still used.
        if (next == s || *next != ',') break;
        s = next + 1;
        const float y = std::strtof(s, &next);
        if (next == s) break;
        points.push_back({x, y});
        s = next;
        while (*s == ' ') ++s;
    }
    if (round) points = Rounded(std::move(points));
    // n points make n - 1 segments, so fewer than two add nothing. Writing i + 1 < size() avoids
    // the unsigned wrap of size() - 1 on an empty list.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        out.push_back({points[i].x, points[i].y, points[i + 1].x, points[i + 1].y});
}

// Projects the point onto the segment's line and measures to the nearest place on the segment. For
// the segment 0,0 to 4,0, the point 2,3 gives t = 0.5 and distance 3; the point 7,4 gives t =
// 1.75, limited to 1, and distance 5.
float SegmentDistance(float px, float py, const StrokeSegment& s) {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const float len2 = dx * dx + dy * dy;
    // A segment of zero length would divide by zero; t = 0 measures to its single point instead.
    float t = len2 > 0.0f ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.0f;
    // The limit makes distances beyond an end circular, which is what gives strokes their round
    // caps.
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - (s.x0 + t * dx), ey = py - (s.y0 + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// An empty list gives 1e30, far outside a stroke of ordinary width.
float MinDistance(float px, float py, const std::vector<StrokeSegment>& segs) {
    float best = 1e30f;
    for (const StrokeSegment& s : segs) best = std::min(best, SegmentDistance(px, py, s));
    return best;
}

// A pixel index from a float coordinate, limited to lo..hi; NaN gives lo.
int PixelIndex(float v, int lo, int hi) {
    // The limits are tested before the cast because converting a float outside int's range is
    // undefined.
    if (!(v > static_cast<float>(lo))) return lo;
    if (!(v < static_cast<float>(hi))) return hi;
    return static_cast<int>(v);
}

}  // namespace

// Segments come back in glyph units. The table is searched in order and the first match is used.
std::vector<StrokeSegment> GlyphStrokes(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<StrokeSegment> out;
    for (const GlyphDef& g : kGlyphs) {
        if (g.c != c) continue;
        const char* s = g.strokes;
        while (*s) {
            const char* e = s;
            while (*e && *e != ';') ++e;
            AddPolyline(s, e, out);
            // Steps over the ';', or stays on the final null so that the loop ends.
            s = *e ? e + 1 : e;
        }
        break;
    }
    return out;
}

// The last character adds its width and not a full advance: three characters give 2 * 5.6 + 4 =
// 15.2. Characters without a glyph count too, matching the spacing in DrawStrokeText.
float TextWidthUnits(const std::string& text) {
    // Without this, size() - 1 would wrap to a huge value.
    if (text.empty()) return 0.0f;
    return static_cast<float>(text.size() - 1) * kGlyphAdvance + kGlyphWidth;
}

// The coverage vector must already hold width * height values in row order; it is indexed here and
// never resized or cleared.
void DrawStrokeText(const std::string& text, float left, float top, float unit, float strokeWidth,
                    const std::vector<float>& yOffsets, std::vector<float>& coverage, int width, int height) {
    // The negated comparisons also turn away NaN.
    if (!(unit > 0.0f) || !(strokeWidth > 0.0f) || width <= 0 || height <= 0) return;
    const float half = 0.5f * strokeWidth;
    // Beyond this distance from the stroke edge a pixel is wholly in or out.
    constexpr float kEdgeBand = 0.75f;
    // 4 x 4 samples per edge pixel, so partial coverage moves in steps of 1/16.
    constexpr int kSub = 4;
    for (size_t k = 0; k < text.size(); ++k) {
        std::vector<StrokeSegment> segs = GlyphStrokes(text[k]);
        if (segs.empty()) continue;
        // A character without strokes still takes up its place, since the position depends on k
        // alone.
        const float gx = left + static_cast<float>(k) * kGlyphAdvance * unit;
        const float gy = top + (k < yOffsets.size() ? yOffsets[k] : 0.0f);
        for (StrokeSegment& s : segs)
            s = {gx + s.x0 * unit, gy + s.y0 * unit, gx + s.x1 * unit, gy + s.y1 * unit};
        // Room for half the stroke and for the edge band, so the box does not cut off soft edges.
        const float margin = half + 2.0f;
        const int x0 = PixelIndex(std::floor(gx - margin), 0, width - 1);
        // The lower limit is -1 here but 0 for the start, so a glyph wholly left of the image
        // gives the empty range 0..-1. The rows work the same way above the image.
        const int x1 = PixelIndex(std::ceil(gx + kGlyphWidth * unit + margin), -1, width - 1);
        const int y0 = PixelIndex(std::floor(gy - margin), 0, height - 1);
        const int y1 = PixelIndex(std::ceil(gy + kGlyphHeight * unit + margin), -1, height - 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                const float d = MinDistance(cx, cy, segs);
                float c;
                // A pixel's corner is about 0.707 from its centre, less than the 0.75 band, so
                // this test and the next settle the whole pixel with one distance. For a stroke 1
                // pixel wide the limit is -0.25, and full coverage can come only from the samples.
                if (d <= half - kEdgeBand) {
                    c = 1.0f;
                } else if (d >= half + kEdgeBand) {
                    c = 0.0f;
                } else {
                    int inside = 0;
                    for (int sy = 0; sy < kSub; ++sy)
                        for (int sx = 0; sx < kSub; ++sx) {
                            // Samples sit at the centres of the sub-cells: 0.125, 0.375, 0.625 and
                            // 0.875 of the pixel.
                            const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSub;
                            const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSub;
                            if (MinDistance(px, py, segs) <= half) ++inside;
                        }
                    c = static_cast<float>(inside) / (kSub * kSub);
                }
                float& dst =
                    coverage[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                // Taking the maximum keeps overlapping glyphs from adding up past 1 and makes the
                // drawing order irrelevant.
                dst = std::max(dst, c);
            }
        }
    }
}

}  // namespace pwio
