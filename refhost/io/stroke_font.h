// A small built-in stroke font for the text demo layer: upper-case letters, digits and a
// few marks, drawn as round-capped strokes and supersampled at their edges.
#pragma once

#include <string>
#include <vector>

namespace pwio {

// Glyph units: a character's strokes lie in x 0..4, y 0..6 (y down); characters are
// kGlyphAdvance apart.
constexpr float kGlyphWidth = 4.0f;
constexpr float kGlyphHeight = 6.0f;
constexpr float kGlyphAdvance = 5.6f;

struct StrokeSegment {
    float x0, y0, x1, y1;
};

// The strokes of c (lower case is drawn as upper case); empty for a space or an
// unknown character.
std::vector<StrokeSegment> GlyphStrokes(char c);

// Width of text in glyph units.
float TextWidthUnits(const std::string& text);

// Draws text into coverage (width x height, 0..1, combined by maximum). The text's top
// left corner is at (left, top) pixels, one glyph unit is unit pixels, strokes are
// strokeWidth pixels wide; character k is moved down by yOffsets[k] pixels when given.
void DrawStrokeText(const std::string& text, float left, float top, float unit, float strokeWidth,
                    const std::vector<float>& yOffsets, std::vector<float>& coverage, int width, int height);

}  // namespace pwio
