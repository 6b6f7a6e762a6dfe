/*
 * Draws synthetic test images from formulas, for use in place of real footage. ParseDemoLayerName
 * turns a request such as "text@640x360" into a kind and a size, and MakeDemoFrame checks the size
 * and picks the generator. Each generator starts from a transparent image and writes float RGBA
 * pixels with straight alpha through Put. Shapes are mostly signed distances in pixels, turned
 * into soft edges by Cover. Nothing here is kept between calls: motion comes from the frame number
 * alone, so frames can be made in any order.
 */
#include "io/demo_layers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "io/stroke_font.h"

namespace pwio {
namespace {

struct Color {
    float r, g, b;
};

// The negated test also sends NaN to 0, which a plain v <= 0 would let through.
float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Smoothstep from 0 at e0 to 1 at e1. e0 may be the larger, which makes the ramp fall as x grows;
// the two must differ, since their difference is the divisor.
float Smooth(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hue is in turns and wraps, so 1.25 equals 0.25. With h = 0.5 and s = v = 1, k is 3, the sector
// is 3 and f is 0, giving {0, 1, 1}, cyan.
Color Hsv(float h, float s, float v) {
    h = h - std::floor(h);
    const float k = h * 6.0f;
    // A tiny negative hue can round up to exactly 1 after wrapping, making k 6. Capping the sector
    // at 5 leaves f at 1, which still yields the red where the circle closes.
    const int sector = std::min(5, static_cast<int>(k));
    const float f = k - static_cast<float>(sector);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

float Square(float v) {
    return v * v;
}

// Plain formulas: the library's hypot and remainder are careful about extremes these
// pixel coordinates never reach, and cost most of a frame.
float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Signed distance from v to the nearest multiple of period.
float NearestOffset(float v, float period) {
    // For v = 7 and period 10 the nearest multiple is 10 and the result is -3. A value exactly
    // halfway, such as 5, gives -5.
    return v - period * std::floor(v / period + 0.5f);
}

// Small deterministic grain so flat areas look filmed rather than drawn.
float Grain(int x, int y) {
    // Unsigned arithmetic, so the products wrap with defined behaviour. The frame number is not
    // mixed in: the grain stays fixed to the pixels while the picture moves.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits become a value from -0.5 to 0.5.
    return static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f;
}

// Coverage of a pixel by a shape whose signed distance (pixels, negative inside) is d,
// with an edge soft over about feather pixels.
float Cover(float d, float feather) {
    // A pixel on the outline gets 0.5. With feather 4, coverage is 1 at d = -2 and 0 at d = 2. The
    // minimum of 1 keeps edges antialiased and the divisor above zero.
    return Clamp01(0.5f - d / std::max(feather, 1.0f));
}

// Minimum of two distances with the crease rounded off, which merges two shapes smoothly. Once a
// and b differ by k or more it is the plain minimum; where they are equal it is k / 4 lower, which
// fills the joint. k must be positive.
float SmoothMin(float a, float b, float k) {
    const float h = Clamp01(0.5f + 0.5f * (b - a) / k);
    return b + (a - b) * h - k * h * (1.0f - h);
}

// Projects the point onto the segment from a to b, clamps to its ends and measures from there. If
// the ends coincide the quotient is NaN, which Clamp01 makes 0, leaving a circle.
float CapsuleDistance(float px, float py, float ax, float ay, float bx, float by, float radius) {
    const float dx = bx - ax, dy = by - ay;
    const float t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    return Length(px - (ax + t * dx), py - (ay + t * dy)) - radius;
}

// Starts as transparent black, so a generator may skip the pixels it leaves empty. The sides are
// widened to size_t before multiplying so that the product cannot overflow int.
Image Blank(int width, int height) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0.0f);
    return img;
}

// Overwrites the pixel rather than blending, so callers composite first. Colour is stored without
// being multiplied by alpha. x and y are not checked against the image.
void Put(Image& img, int x, int y, Color c, float a) {
    float* p = img.rgba.data() +
               (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4u;
    p[0] = Clamp01(c.r);
    p[1] = Clamp01(c.g);
    p[2] = Clamp01(c.b);
    p[3] = Clamp01(a);
}

// An opaque chart: each pixel takes its background from the horizontal band it lies in, chosen by
// v, and then the grid, circle and cross are mixed over it in that order.
Image MakeStandard(int w, int h, int frame) {
    Image img = Blank(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float t = static_cast<float>(frame);
    static const Color kBars[7] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0.0f}, {0.0f, 0.75f, 0.75f},
                                   {0.0f, 0.75f, 0.0f},   {0.75f, 0.0f, 0.75f}, {0.75f, 0.0f, 0.0f},
                                   {0.0f, 0.0f, 0.75f}};
    const float cx = 0.5f * fw + 0.03f * fh * std::sin(t * 0.2f), cy = 0.45f * fh;
    const float radius = 0.32f * fh, ring = std::max(1.5f, 0.012f * fh);
    const float grid = fh / 12.0f;
    const float marker = 0.06f * fh;
    // Crosses the frame once every 60 frames. Subtracting the floor keeps the fraction in range
    // for negative frames too; frame 90 gives 0.5, half of the free width.
    const float markerX = (t / 60.0f - std::floor(t / 60.0f)) * (fw - marker);
    for (int y = 0; y < h; ++y) {
        // Sampling at pixel centres, hence the half.
        const float py = static_cast<float>(y) + 0.5f, v = py / fh;
        for (int x = 0; x < w; ++x) {
            const float px = static_cast<float>(x) + 0.5f, u = px / fw;
            Color c;
            if (v < 0.58f) {
                // u = 0.5 gives 3.5 and so bar 3, the green one. The cap keeps the index inside
                // the table should rounding bring u up to 1.
                c = kBars[std::min(6, static_cast<int>(u * 7.0f))];
            } else if (v < 0.68f) {
                c = Hsv(u, 1.0f, 1.0f);
            } else if (v < 0.78f) {
                c = {u, u, u};
            } else if (v < 0.82f) {
                c = {u, 0.0f, 0.0f};
            } else if (v < 0.86f) {
                c = {0.0f, u, 0.0f};
            } else if (v < 0.90f) {
                c = {0.0f, 0.0f, u};
            } else {
                // Eight grey steps that reach both black and white: floor gives 0 to 7, divided by
                // 7. u = 0.5 gives 4 / 7, about 0.57.
                const float step = std::floor(u * 8.0f) / 7.0f;
                c = {step, step, step};
                if (px >= markerX && px < markerX + marker) c = {1.0f, 0.45f, 0.05f};
            }
            // Grid lines through the centre, then the circle and a cross on top.
            const float gx = std::fabs(NearestOffset(px - 0.5f * fw, grid));
            const float gy = std::fabs(NearestOffset(py - 0.5f * fh, grid));
            // Full strength within a quarter pixel of a line, fading out at 1.25 pixels. Taking
            // the larger of the two keeps crossings no brighter than the lines.
            const float line = std::max(Clamp01(1.25f - gx), Clamp01(1.25f - gy));
            c = Mix(c, {1.0f, 1.0f, 1.0f}, 0.35f * line);
            // Distance to a ring: how far the pixel is from the circle of this radius, less half
            // the line's thickness.
            const float dr = std::fabs(Length(px - cx, py - cy) - radius) - 0.5f * ring;
            c = Mix(c, {1.0f, 1.0f, 1.0f}, Cover(dr, 1.0f));
            const float arm = 0.05f * fh, armWidth = std::max(1.0f, 0.004f * fh);
            // Each max is the overlap of a horizontal and a vertical limit, that is one bar; the
            // min joins the two bars into a cross.
            const float dCross =
                std::min(std::max(std::fabs(px - cx) - arm, std::fabs(py - cy) - 0.5f * armWidth),
                         std::max(std::fabs(py - cy) - arm, std::fabs(px - cx) - 0.5f * armWidth));
            c = Mix(c, {1.0f, 1.0f, 1.0f}, Cover(dCross, 1.0f));
            Put(img, x, y, c, 1.0f);
        }
    }
    return img;
}

// An opaque figure before a green cloth. Head, neck and torso are joined into one distance d that
// decides the outline, while their separate distances decide which colours apply inside it.
Image MakeGreenScreen(int w, int h, int frame) {
    Image img = Blank(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float t = static_cast<float>(frame);
    const Color backdrop = {0.09f, 0.70f, 0.16f};
    const float cx = 0.5f * fw + 0.04f * fh * std::sin(t * 0.15f);
    const float headY = 0.36f * fh, headR = 0.12f * fh;
    const float torsoY = 0.98f * fh, torsoRx = 0.30f * fh, torsoRy = 0.40f * fh;
    const float feather = std::max(1.5f, 0.004f * fh);
    const float spillReach = 0.025f * fh;
    const float stripe = 0.045f * fh;
    for (int y = 0; y < h; ++y) {
        const float py = static_cast<float>(y) + 0.5f, v = py / fh;
        for (int x = 0; x < w; ++x) {
            const float px = static_cast<float>(x) + 0.5f, u = px / fw;
            // Uneven studio light on the cloth, brightest a little above the middle.
            const float du = u - 0.5f, dv = v - 0.42f;
            // The light runs from 1.0 down to about 0.885 in the corners farthest from the bright
            // spot.
            const float light = 0.86f + 0.14f * Clamp01(1.0f - 1.4f * (du * du + dv * dv));
            Color back = {backdrop.r * light, backdrop.g * light + 0.02f * Grain(x, y), backdrop.b * light};

            const float dHead = Length(px - cx, py - headY) - headR;
            const float dNeck = CapsuleDistance(px, py, cx, 0.44f * fh, cx, 0.58f * fh, 0.05f * fh);
            const float ex = (px - cx) / torsoRx, ey = (py - torsoY) / torsoRy;
            // Exact only on the outline and along the shorter radius. Above the torso, where the
            // radius is 0.40 against 0.30, a point 10 pixels outside reads as 7.5.
            const float dTorso = (std::sqrt(ex * ex + ey * ey) - 1.0f) * std::min(torsoRx, torsoRy);
            const float k = 0.03f * fh;
            const float d = SmoothMin(SmoothMin(dHead, dNeck, k), dTorso, k);
            const float cover = Cover(d, feather);
            if (cover <= 0.0f) {
                Put(img, x, y, back, 1.0f);
                continue;
            }
            Color subject;
            if (dTorso < dNeck && dTorso < dHead) {
                // band runs from 0 at a stripe's centre to 0.5 midway between stripes, so the 0.18
                // threshold below makes the lighter stripe 36% of each period.
                const float band = std::fabs(NearestOffset(px - cx, stripe)) / stripe;
                subject = band < 0.18f ? Color{0.86f, 0.34f, 0.30f} : Color{0.70f, 0.12f, 0.16f};
                subject = Mix(subject, {0.3f, 0.05f, 0.08f}, 0.35f * Clamp01(std::fabs(px - cx) / torsoRx));
            } else if (dHead <= dNeck && py < headY - headR * (0.3f - 0.55f * Square((px - cx) / headR))) {
                subject = {0.24f, 0.15f, 0.10f};  // hair, lower at the sides
            } else {
                const float shade = Clamp01(0.5f + 0.5f * (cx - px) / headR);
                subject = Mix({0.70f, 0.48f, 0.38f}, {0.92f, 0.70f, 0.56f}, shade);
            }
            // Light bounced off the backdrop greens the subject, most near its outline.
            const float inside = std::max(0.0f, -d);
            // Green moves 0.56 * 0.6, about 34%, of the way to the backdrop at the outline, and
            // under 4% deep inside. This must follow the choice of colour and precede the mix with
            // the backdrop.
            const float spill = 0.06f + 0.5f * std::exp(-inside / spillReach);
            subject.g += spill * (back.g - subject.g) * 0.6f;
            Put(img, x, y, Mix(back, subject, cover), 1.0f);
        }
    }
    return img;
}

// A turning five-petal flower with a soft shadow and a translucent centre, covering opaque,
// partial and empty alpha in one picture.
Image MakeAlphaChannel(int w, int h, int frame) {
    Image img = Blank(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float t = static_cast<float>(frame);
    const float cx = 0.5f * fw, cy = 0.48f * fh, radius = 0.34f * fh;
    const float turn = t * 0.04f;
    const float feather = std::max(1.2f, 0.003f * fh);
    const float shadowX = 0.035f * fh, shadowY = 0.045f * fh, shadowSoft = 0.05f * fh;
    const float glassR = 0.22f * radius;
    // The petals reach at most radius, since 0.76 + 0.24 is 1. Enlarging any of the shapes means
    // enlarging this too, or they get cut off.
    const float reach = radius + Length(shadowX, shadowY) + shadowSoft + feather + 2.0f;
    // Distance to the petal outline; not exact, but smooth and right at the edge.
    auto flower = [&](float qx, float qy, float& limit) {
        const float angle = std::atan2(qy, qx);
        // Petal length varies between 0.52 and 1 times radius. The factor 5 must stay a whole
        // number: atan2 jumps by a full turn at one side, and only then does the cosine meet
        // itself without a seam.
        limit = radius * (0.76f + 0.24f * std::cos(5.0f * (angle - turn)));
        return Length(qx, qy) - limit;
    };
    for (int y = 0; y < h; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        for (int x = 0; x < w; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            // Nothing reaches beyond the outer petal tips, the shadow's offset and its blur.
            if (Length(px - cx, py - cy) > reach) continue;
            float limit = 0.0f, shadowLimit = 0.0f;
            const float d = flower(px - cx, py - cy, limit);
            const float ds = flower(px - cx - shadowX, py - cy - shadowY, shadowLimit);
            // The edges are passed in reverse so that the shadow grows inward: 0 at shadowSoft
            // outside its outline, 0.225 on it and 0.45 well inside.
            const float shadowA = 0.45f * Smooth(shadowSoft, -shadowSoft, ds);
            float a = Cover(d, feather);
            const float r = Length(px - cx, py - cy);
            const float along = Clamp01(r / std::max(limit, 1.0f));
            Color c = Mix({1.0f, 0.86f, 0.22f}, {0.86f, 0.14f, 0.56f}, along * along);
            // A see-through glass centre.
            const float glass = Cover(r - glassR, feather);
            c = Mix(c, {0.62f, 0.90f, 1.0f}, glass);
            a *= 1.0f - 0.55f * glass;
            // The flower over its own shadow, in straight alpha.
            const float outA = a + shadowA * (1.0f - a);
            // Also keeps the division below from being by zero.
            if (outA <= 0.0f) continue;
            // The shadow is black and adds only alpha, so the flower's colour is scaled by its
            // share. With a and shadowA both 0.45, outA is 0.6975 and k about 0.645.
            const float k = a / outA;
            Put(img, x, y, {c.r * k, c.g * k, c.b * k}, outA);
        }
    }
    return img;
}

// Title and counter are drawn into separate coverage buffers, which then become the alpha of two
// flat colours on a transparent background.
Image MakeText(int w, int h, int frame) {
    Image img = Blank(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float t = static_cast<float>(frame);
    std::vector<float> title(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    std::vector<float> counter(title.size(), 0.0f);

    const std::string word = "PLEATWISE";
    float unit = 0.16f * fh / kGlyphHeight;
    // unit is pixels per glyph unit. Height sets it, but in narrow frames this limit holds the
    // word to 88% of the width.
    unit = std::min(unit, 0.88f * fw / TextWidthUnits(word));
    std::vector<float> bob(word.size());
    for (size_t k = 0; k < word.size(); ++k)
        bob[k] = 0.3f * unit * std::sin(t * 0.25f + 0.7f * static_cast<float>(k));
    DrawStrokeText(word, 0.5f * (fw - TextWidthUnits(word) * unit), 0.40f * fh - 0.5f * kGlyphHeight * unit,
                   unit, 0.95f * unit, bob, title, w, h);

    char label[32];
    // Clamping keeps the label at ten characters, so its size and position stay steady and it fits
    // the buffer. Frames past 9999 all show 9999.
    std::snprintf(label, sizeof label, "FRAME %04d", std::clamp(frame, -999, 9999));
    const std::string line = label;
    float small = std::min(0.055f * fh / kGlyphHeight, 0.88f * fw / TextWidthUnits(line));
    DrawStrokeText(line, 0.5f * (fw - TextWidthUnits(line) * small), 0.64f * fh, small, 0.9f * small, {},
                   counter, w, h);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            // The title wins where both cover a pixel. Colour stays at full strength at soft edges
            // because only alpha carries the coverage.
            if (title[i] > 0.0f)
                Put(img, x, y, {1.0f, 1.0f, 1.0f}, title[i]);
            else if (counter[i] > 0.0f)
                Put(img, x, y, {1.0f, 0.72f, 0.18f}, counter[i]);
        }
    return img;
}

// The whole range must be a number from 1 to kDemoMaxSide: "12a", "+5" and " 5" all fail. out may
// already hold a rejected value when this returns false.
bool ParseSide(const char* begin, const char* end, int& out) {
    if (begin == end) return false;
    const auto r = std::from_chars(begin, end, out);
    return r.ec == std::errc() && r.ptr == end && out >= 1 && out <= kDemoMaxSide;
}

}  // namespace

// request is the part after "demo:". Use the outputs only on true: "text@640x0" fails after
// setting the kind, the width to 640 and the height to 0.
bool ParseDemoLayerName(const std::string& request, DemoKind& kind, int& width, int& height,
                        std::string& error) {
    const size_t at = request.find('@');
    const std::string name = request.substr(0, at);
    if (name == "standard") {
        kind = DemoKind::Standard;
    } else if (name == "greenscreen") {
        kind = DemoKind::GreenScreen;
    } else if (name == "alpha") {
        kind = DemoKind::AlphaChannel;
    } else if (name == "text") {
        kind = DemoKind::Text;
    } else {
        error = "unknown demo layer \"demo:" + request +
                "\" (use demo:standard, demo:greenscreen, demo:alpha or demo:text)";
        return false;
    }
    width = kDemoDefaultWidth;
    height = kDemoDefaultHeight;
    // Without an @ the defaults stand. A bare "standard@" goes on and fails, as its size has no x.
    if (at == std::string::npos) return true;
    const std::string size = request.substr(at + 1);
    // Splits at the first x, so in "640x480x2" the height text is "480x2", which ParseSide
    // rejects.
    const size_t x = size.find('x');
    if (x == std::string::npos || !ParseSide(size.data(), size.data() + x, width) ||
        !ParseSide(size.data() + x + 1, size.data() + size.size(), height)) {
        error = "bad demo layer size in \"demo:" + request + "\" (write @WIDTHxHEIGHT, each 1 to " +
                std::to_string(kDemoMaxSide) + ")";
        return false;
    }
    return true;
}

// A size outside 1 to kDemoMaxSide gives an empty Image rather than an error, so callers that
// bypass ParseDemoLayerName need to check for it. Negative frames are accepted.
Image MakeDemoFrame(DemoKind kind, int width, int height, int frame) {
    if (width <= 0 || height <= 0 || width > kDemoMaxSide || height > kDemoMaxSide) return Image{};
    switch (kind) {
        case DemoKind::Standard:
            return MakeStandard(width, height, frame);
        case DemoKind::GreenScreen:
            return MakeGreenScreen(width, height, frame);
        case DemoKind::AlphaChannel:
            return MakeAlphaChannel(width, height, frame);
        case DemoKind::Text:
            return MakeText(width, height, frame);
    }
    // Reached only if kind holds a value outside the cases above.
    return Image{};
}

}  // namespace pwio
