// Draws every image the program shows by id and writes them, as 32-bit TGA
// files (origin bottom-left, 8 alpha bits, 2.0 footer), into one C++ source
// that the window framework compiles in. Deterministic: shapes are signed
// distance fields sampled at pixel centres, so the same source gives the same
// bytes on every machine.
//
// One look throughout: module pictures are dark slate tiles with a light
// glyph and one warm accent; the panel controls are two-colour masks (red =
// grey shading, green = the panel's colour, blue = the control's colour) that
// the bitmap manager tints with each instrument's colours; lamp and meter
// lights are drawn in their own colours and added over their tinted housing.
//
// Usage: imagegen OUTPUT.cpp
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- canvas

struct Rgba {
    double r, g, b, a;
};

constexpr Rgba Hex(uint32_t rgb, double a = 1.0)
{
    return {double(rgb >> 16 & 0xFF), double(rgb >> 8 & 0xFF), double(rgb & 0xFF), a};
}

// A two-colour mask value: grey shading, panel colour weight, control colour weight.
constexpr Rgba Mask(int grey, int panel, int control, double alpha = 1.0)
{
    return {double(grey), double(panel), double(control), alpha};
}

struct Canvas {
    int w, h;
    std::vector<Rgba> px;

    Canvas(int width, int height, Rgba fill = {0, 0, 0, 0}) : w(width), h(height), px(size_t(width * height), fill) {}

    // Composites colour over every pixel, weighted by the shape's coverage.
    // distance(x, y) is the signed distance to the shape's edge, negative inside.
    void Paint(const std::function<double(double, double)>& distance, Rgba colour,
               const std::function<double(double, double)>& shade = nullptr)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const double coverage = std::clamp(0.5 - distance(cx, cy), 0.0, 1.0) * colour.a;
                if (coverage <= 0)
                    continue;
                const double k = shade ? shade(cx, cy) : 1.0;
                Rgba& d = px[size_t(y * w + x)];
                const double outA = coverage + d.a * (1 - coverage);
                const auto mix = [&](double s, double t) {
                    return outA > 0 ? (std::clamp(s * k, 0.0, 255.0) * coverage + t * d.a * (1 - coverage)) / outA : 0;
                };
                d = {mix(colour.r, d.r), mix(colour.g, d.g), mix(colour.b, d.b), outA};
            }
    }

    // Copies another canvas in with its top-left at (ox, oy).
    void Place(const Canvas& other, int ox, int oy)
    {
        for (int y = 0; y < other.h; ++y)
            for (int x = 0; x < other.w; ++x)
                px[size_t((oy + y) * w + ox + x)] = other.px[size_t(y * other.w + x)];
    }
};

// ---------------------------------------------------------------- shapes

using Sdf = std::function<double(double, double)>;

Sdf Circle(double cx, double cy, double r)
{
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; };
}

Sdf Ring(double cx, double cy, double r, double halfWidth)
{
    return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - r) - halfWidth; };
}

Sdf RoundRect(double x0, double y0, double x1, double y1, double radius)
{
    return [=](double x, double y) {
        const double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
        const double qx = std::abs(x - (x0 + x1) / 2) - hx, qy = std::abs(y - (y0 + y1) / 2) - hy;
        return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
    };
}

Sdf Segment(double x0, double y0, double x1, double y1, double halfWidth)
{
    return [=](double x, double y) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - halfWidth;
    };
}

Sdf Polyline(std::vector<std::pair<double, double>> points, double halfWidth)
{
    return [=](double x, double y) {
        double best = 1e9;
        for (size_t i = 1; i < points.size(); ++i)
            best = std::min(best, Segment(points[i - 1].first, points[i - 1].second, points[i].first,
                                          points[i].second, halfWidth)(x, y));
        return best;
    };
}

// The signed distance to the line through a and b, scaled to pixels.
double LineDistance(double ax, double ay, double bx, double by, double x, double y)
{
    const double ex = bx - ax, ey = by - ay;
    return ((x - ax) * ey - (y - ay) * ex) / std::hypot(ex, ey);
}

// Exact inside and along the edges, which is all antialiasing needs.
Sdf Triangle(double ax, double ay, double bx, double by, double cx, double cy)
{
    // Each edge's sign makes the opposite corner lie inside (negative).
    const double sc = LineDistance(ax, ay, bx, by, cx, cy) > 0 ? -1 : 1;
    const double sa = LineDistance(bx, by, cx, cy, ax, ay) > 0 ? -1 : 1;
    const double sb = LineDistance(cx, cy, ax, ay, bx, by) > 0 ? -1 : 1;
    return [=](double x, double y) {
        return std::max({sc * LineDistance(ax, ay, bx, by, x, y), sa * LineDistance(bx, by, cx, cy, x, y),
                         sb * LineDistance(cx, cy, ax, ay, x, y)});
    };
}

// The right half of a ring.
Sdf RightArc(double cx, double cy, double r, double halfWidth)
{
    const Sdf ring = Ring(cx, cy, r, halfWidth);
    return [=](double x, double y) { return std::max(ring(x, y), cx + 0.5 - x); };
}

// Vertical light from the top: 1.15 at y0 down to 0.85 at y1.
std::function<double(double, double)> TopLight(double y0, double y1)
{
    return [=](double, double y) { return 1.15 - 0.3 * std::clamp((y - y0) / (y1 - y0), 0.0, 1.0); };
}

// ---------------------------------------------------------------- palette

constexpr Rgba kTileTop = Hex(0x434C5E);
constexpr Rgba kTileEdge = Hex(0x5E6A82);
constexpr Rgba kGlyph = Hex(0xE5E9F0);
constexpr Rgba kAccent = Hex(0xF0B35A);
constexpr Rgba kCool = Hex(0x7FC8D8);
constexpr Rgba kMuted = Hex(0xD8574F);
constexpr Rgba kOk = Hex(0x8CC56E);
constexpr Rgba kDim = Hex(0x8A93A6);

// ---------------------------------------------------------------- module pictures

Canvas Tile(int size)
{
    Canvas c(size, size);
    const double s = size;
    c.Paint(RoundRect(0.5, 0.5, s - 0.5, s - 0.5, s * 0.2), kTileEdge);
    c.Paint(RoundRect(1.5, 1.5, s - 1.5, s - 1.5, s * 0.17), kTileTop, TopLight(0, s));
    return c;
}

void Saw(Canvas& c)
{
    c.Paint(Polyline({{6, 22}, {16, 9}, {16, 22}, {26, 9}, {26, 22}}, 1.3), kGlyph);
    c.Paint(Circle(26, 9, 2.2), kAccent);
}

void Echo(Canvas& c)
{
    for (int i = 0; i < 4; ++i) {
        const double x = 8 + i * 5.5, hgt = 14 - i * 3.2;
        c.Paint(Segment(x, 24 - hgt, x, 24, 1.5), i == 0 ? kAccent : kGlyph);
    }
}

void Keyboard(Canvas& c)
{
    c.Paint(RoundRect(6, 8, 26, 24, 1.5), kGlyph);
    for (int i = 1; i < 5; ++i)
        c.Paint(Segment(6 + i * 4, 8, 6 + i * 4, 24, 0.45), kTileTop);
    c.Paint(RoundRect(14.5, 17, 17.5, 23.5, 0.5), kAccent); // a key held down
    for (int i : {1, 2, 4})
        c.Paint(RoundRect(4.2 + i * 4, 8, 7.8 + i * 4, 17, 0.6), Hex(0x2E3440));
}

void Blocks(Canvas& c)
{
    c.Paint(Segment(11, 12, 21, 20, 1.0), kDim);
    c.Paint(Segment(11, 12, 21, 12, 1.0), kDim);
    c.Paint(RoundRect(5, 8, 13, 16, 1.5), kGlyph);
    c.Paint(RoundRect(19, 8, 27, 16, 1.5), kGlyph);
    c.Paint(RoundRect(19, 17, 27, 25, 1.5), kAccent);
}

void Waveform(Canvas& c)
{
    const double heights[] = {3, 7, 11, 8, 12, 6, 9, 4, 6, 2};
    for (int i = 0; i < 10; ++i)
        c.Paint(Segment(6.5 + i * 2.1, 16 - heights[i] / 2, 6.5 + i * 2.1, 16 + heights[i] / 2, 0.7),
                i == 4 ? kAccent : kGlyph);
}

void Speaker(Canvas& c, bool out)
{
    c.Paint(RoundRect(5, 12, 10, 20, 1), kGlyph);
    c.Paint(Triangle(9, 12, 15, 7, 15, 25), kGlyph);
    c.Paint(Triangle(9, 20, 15, 25, 9, 12), kGlyph);
    if (out) {
        c.Paint(RightArc(16, 16, 5, 0.9), kAccent);
        c.Paint(RightArc(16, 16, 9.5, 0.9), kAccent);
    } else {
        c.Paint(Segment(19, 16, 27, 16, 1.2), kAccent);
        c.Paint(Triangle(18, 16, 22, 12, 22, 20), kAccent);
    }
}

// A neutral module: a block with one input and one output.
void Generic(Canvas& c)
{
    c.Paint(Segment(5, 16, 11, 16, 1.0), kDim);
    c.Paint(Segment(21, 16, 27, 16, 1.0), kDim);
    c.Paint(RoundRect(10, 10, 22, 22, 2.5), kGlyph);
    c.Paint(Circle(16, 16, 2.2), kAccent);
}

Canvas ModulePicture(int id)
{
    Canvas c = Tile(32);
    switch (id) {
    case 8011: Echo(c); break;
    case 8040: Keyboard(c); break;
    case 8042: Blocks(c); break;
    case 8060: Saw(c); break;
    case 8085: Waveform(c); break;
    case 12003: Speaker(c, false); break;
    case 12005: Speaker(c, true); break;
    default: Generic(c); break;
    }
    return c;
}

// The 10 x 10 marks inside the module boxes of panel controls.
Canvas SmallIcon(int id)
{
    Canvas c(10, 10);
    switch (id) {
    case 8015: // level meter
        for (int i = 0; i < 4; ++i)
            c.Paint(RoundRect(1 + i * 2.2, 9 - (i + 1) * 2, 2.6 + i * 2.2, 9, 0.3), i == 3 ? kMuted : kOk);
        break;
    case 8016: // meter
        c.Paint(Ring(5, 9, 6, 0.7), kGlyph);
        c.Paint(Segment(5, 9, 8, 4, 0.8), kAccent);
        break;
    case 8088: // button
        c.Paint(RoundRect(1, 2, 9, 8, 1.5), kGlyph);
        c.Paint(RoundRect(2.5, 3.5, 7.5, 6.5, 1), kAccent);
        break;
    case 8089: // fader
        c.Paint(Segment(5, 1, 5, 9, 0.6), kDim);
        c.Paint(RoundRect(1.5, 4, 8.5, 7, 1), kGlyph);
        break;
    case 12000: // lamp
        c.Paint(Circle(5, 5, 4), Hex(0x2E3440));
        c.Paint(Circle(5, 5, 3), kAccent);
        break;
    case 12002: // knob
        c.Paint(Circle(5, 5, 4.2), kGlyph);
        c.Paint(Segment(5, 5, 2.5, 2.5, 0.7), Hex(0x2E3440));
        break;
    default: // any other control
        c.Paint(Circle(5, 5, 4.2), kDim);
        c.Paint(Circle(5, 5, 1.8), kAccent);
        break;
    }
    return c;
}

// ---------------------------------------------------------------- structure marks

Canvas StateIcon(int id)
{
    Canvas c(9, 9);
    switch (id) {
    case 7600: // muted
        c.Paint(Circle(4.5, 4.5, 4), kMuted);
        c.Paint(Segment(2.5, 4.5, 6.5, 4.5, 0.8), kGlyph);
        break;
    case 7602: // mono
        c.Paint(Circle(4.5, 4.5, 4), kAccent);
        c.Paint(Segment(4.5, 2.5, 4.5, 6.5, 0.8), Hex(0x2E3440));
        break;
    case 7603: c.Paint(Ring(4.5, 4.5, 3.3, 0.7), kDim); break; // inactive
    default: c.Paint(Circle(4.5, 4.5, 4), kOk); break;         // running
    }
    return c;
}

Canvas PortMark(int id)
{
    switch (id) {
    case 7700:
    case 7701: { // a wedge pointing along the signal
        Canvas c(5, 3);
        c.Paint(Triangle(0, 0, 5, 1.5, 0, 3), kGlyph);
        return c;
    }
    case 7706:
    case 7707: { // an event port without a name
        Canvas c(4, 4);
        c.Paint(Circle(2, 2, 1.7), kAccent);
        return c;
    }
    default: {
        Canvas c(4, 5);
        const Rgba colour = id == 7702 ? kMuted : id == 7705 ? kAccent : kDim;
        if (id == 7703 || id == 7704) // unused
            c.Paint(RoundRect(0.5, 0.5, 3.5, 4.5, 0.8), colour);
        else
            c.Paint(RoundRect(0, 0, 4, 5, 1), colour);
        return c;
    }
    }
}

// ---------------------------------------------------------------- panel controls (masks)

constexpr Rgba kPanel = Mask(0, 255, 0);
constexpr Rgba kBody = Mask(0, 0, 255);

// One knob frame: position 0..1 from the lowest to the highest value.
Canvas KnobFrame(int size, double position)
{
    Canvas c(size, size, kPanel);
    const double mid = size / 2.0, r = size * 0.36;
    const double a0 = std::numbers::pi * 0.75, sweep = std::numbers::pi * 1.5;
    // The scale: ends and centre marks in grey, left on the panel.
    for (double t : {0.0, 0.5, 1.0}) {
        const double a = a0 + sweep * t;
        c.Paint(Segment(mid + std::cos(a) * (r + 1.5), mid + std::sin(a) * (r + 1.5), mid + std::cos(a) * (r + 3),
                        mid + std::sin(a) * (r + 3), 0.55),
                Mask(150, 110, 0));
    }
    c.Paint(Circle(mid, mid + 0.8, r + 0.4), Mask(0, 60, 0)); // a soft shadow below
    c.Paint(Circle(mid, mid, r), kBody, [=](double x, double y) { return 1.0 - 0.25 * ((x - mid) + (y - mid)) / (2 * r); });
    c.Paint(Ring(mid, mid, r - 0.6, 0.6), Mask(40, 0, 200));
    c.Paint(Circle(mid - r * 0.3, mid - r * 0.35, r * 0.35), Mask(40, 0, 255, 0.5));
    const double a = a0 + sweep * position;
    c.Paint(Segment(mid + std::cos(a) * r * 0.25, mid + std::sin(a) * r * 0.25, mid + std::cos(a) * (r - 1.5),
                    mid + std::sin(a) * (r - 1.5), std::max(0.8, size / 30.0)),
            Mask(235, 0, 0));
    return c;
}

Canvas KnobStrip(int size)
{
    constexpr int kFrames = 128;
    Canvas strip(size * kFrames, size);
    for (int f = 0; f < kFrames; ++f)
        strip.Place(KnobFrame(size, f / double(kFrames - 1)), f * size, 0);
    return strip;
}

// A fader handle; vertical faders have wide flat handles, horizontal ones tall.
Canvas FaderHandle(int w, int h, bool vertical)
{
    Canvas c(w, h, kPanel);
    c.Paint(RoundRect(0.5, 0.5, w - 0.5, h - 0.5, 1.5), Mask(30, 0, 0));
    c.Paint(RoundRect(1, 1, w - 1, h - 1, 1.2), kBody, TopLight(0, h));
    if (vertical)
        c.Paint(Segment(2, h / 2.0, w - 2, h / 2.0, 0.5), Mask(240, 0, 0));
    else
        c.Paint(Segment(w / 2.0, 2, w / 2.0, h - 2, 0.5), Mask(240, 0, 0));
    return c;
}

// Four frames side by side: off, off pressed, on, on pressed.
Canvas FourFrames(int fw, int fh, const std::function<void(Canvas&, bool on, bool pressed)>& draw)
{
    Canvas strip(fw * 4, fh);
    for (int f = 0; f < 4; ++f) {
        Canvas c(fw, fh, kPanel);
        draw(c, f >= 2, f % 2 == 1);
        strip.Place(c, f * fw, 0);
    }
    return strip;
}

// A push button with a light bar that glows while it is on.
Canvas ButtonStrip(int fw, int fh)
{
    return FourFrames(fw, fh, [=](Canvas& c, bool on, bool pressed) {
        const double sink = pressed ? 0.6 : 0.0;
        c.Paint(RoundRect(0.5, 0.5, fw - 0.5, fh - 0.5, fh * 0.25), Mask(25, 0, 0));
        c.Paint(RoundRect(1.2, 1.2 + sink, fw - 1.2, fh - 1.2, fh * 0.2), kBody,
                pressed ? TopLight(fh, 0) : TopLight(0, fh));
        const double ly = fh / 2.0 + sink;
        c.Paint(RoundRect(fw * 0.3, ly - 1.2, fw * 0.7, ly + 1.2, 1.1), on ? Mask(255, 0, 0) : Mask(20, 0, 60));
    });
}

// A radio-style switch button with a dot while it is on.
Canvas SwitchStrip(int fw, int fh)
{
    return FourFrames(fw, fh, [=](Canvas& c, bool on, bool pressed) {
        const double mx = fw / 2.0, my = fh / 2.0, r = std::min(fw, fh) * 0.42;
        c.Paint(Circle(mx, my, r + 0.5), Mask(25, 0, 0));
        c.Paint(Circle(mx, my + (pressed ? 0.5 : 0), r - 0.3), kBody, pressed ? TopLight(fh, 0) : TopLight(0, fh));
        if (on)
            c.Paint(Circle(mx, my, r * 0.45), Mask(255, 0, 0));
    });
}

// The five light colours of lamps and meters, each as an (off, on) pair.
constexpr Rgba kLights[] = {Hex(0x5FE05A), Hex(0xF5D347), Hex(0xF08A3C), Hex(0xF0453C), Hex(0x4FB6F5)};

Rgba Dimmed(Rgba c, double k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// Frame f of a light: its colour pair f / 2, on when f is odd.
Rgba LightOf(int frame) { return frame % 2 ? kLights[frame / 2] : Dimmed(kLights[frame / 2], 0.28); }

// The lamp: 9800 is the light (added over), 9801 the housing (tinted).
Canvas LampStrip(bool light)
{
    Canvas strip(100, 10, light ? Rgba{0, 0, 0, 1} : kPanel);
    for (int f = 0; f < 10; ++f) {
        Canvas c(10, 10, light ? Rgba{0, 0, 0, 1} : kPanel);
        if (light) {
            c.Paint(Circle(5, 5, 3.3), LightOf(f), TopLight(1, 9));
            if (f % 2)
                c.Paint(Circle(4, 4, 1.2), Hex(0xFFFFFF, 0.55));
        } else {
            c.Paint(Circle(5, 5, 4.6), Mask(30, 0, 160));
            c.Paint(Circle(5, 5, 3.4), Mask(0, 0, 0));
        }
        strip.Place(c, f * 10, 0);
    }
    return strip;
}

// Meter segments: frames side by side (vertical meters) or stacked
// (horizontal ones); the light is added over the tinted housing.
Canvas MeterStrip(int sw, int sh, bool stacked, bool light)
{
    const Rgba ground = light ? Rgba{0, 0, 0, 1} : kPanel;
    Canvas strip(stacked ? sw : sw * 10, stacked ? sh * 10 : sh, ground);
    for (int f = 0; f < 10; ++f) {
        Canvas c(sw, sh, ground);
        // One pixel of housing between segments, along the meter's length.
        const double x1 = stacked ? sw - 1.0 : sw, y1 = stacked ? sh : sh - 1.0;
        c.Paint(RoundRect(0, 0, x1, y1, 0.0), light ? LightOf(f) : Mask(0, 0, 0));
        strip.Place(c, stacked ? 0 : f * sw, stacked ? f * sh : 0);
    }
    return strip;
}

// ---------------------------------------------------------------- window furniture

// The properties window's header, repeated across its width: a slate band
// lit from the top, ending in one warm line.
Canvas PropertiesHeader()
{
    constexpr int kW = 16, kH = 18;
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        const double t = double(y) / (kH - 2);
        Rgba row = {kTileEdge.r + (kTileTop.r - kTileEdge.r) * t, kTileEdge.g + (kTileTop.g - kTileEdge.g) * t,
                    kTileEdge.b + (kTileTop.b - kTileEdge.b) * t, 1.0};
        if (y >= kH - 2)
            row = kAccent;
        for (int x = 0; x < kW; ++x)
            c.px[size_t(y * kW + x)] = row;
    }
    return c;
}

// The about box's picture: three voices of a patch, drawn as their
// waveforms over the program's dark tile colour.
Canvas AboutPicture()
{
    constexpr int kW = 400, kH = 290;
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y) {
        const double t = double(y) / (kH - 1);
        const Rgba row = {kTileTop.r * (1 - t) + 20 * t, kTileTop.g * (1 - t) + 24 * t, kTileTop.b * (1 - t) + 34 * t, 1.0};
        for (int x = 0; x < kW; ++x)
            c.px[size_t(y * kW + x)] = row;
    }
    // A wave y = f(x) as a band: the vertical distance over the slope's length.
    const auto wave = [](double centre, double amplitude, const std::function<double(double)>& shape) {
        return [=](double x, double y) {
            const double h = 0.5;
            const double slope = (shape(x + h) - shape(x - h)) * amplitude / (2 * h);
            return std::abs(y - (centre - amplitude * shape(x))) / std::sqrt(1 + slope * slope) - 1.6;
        };
    };
    constexpr double kPi = std::numbers::pi;
    c.Paint(wave(90, 34, [](double x) { return std::sin(x * 2 * kPi / 130); }), kAccent);
    c.Paint(wave(150, 30, [](double x) { return std::tanh(3 * std::sin(x * 2 * kPi / 90)); }), Hex(0x8FB8E8));
    c.Paint(wave(210, 26,
                 [](double x) {
                     const double p = x * 2 * kPi / 160;
                     return (std::sin(p) + std::sin(2 * p) / 2 + std::sin(3 * p) / 3) / 1.2;
                 }),
            Hex(0xB9D98C));
    c.Paint(Segment(24, 262, kW - 24, 262, 1), kAccent);
    return c;
}

// ---------------------------------------------------------------- tool windows

// The tool windows are light metal bars; their displays sit in dark wells.
constexpr Rgba kBarTop = Hex(0xC9CED0);
constexpr Rgba kBarBottom = Hex(0xAEB3B5);
constexpr Rgba kWell = Hex(0x2B313B);
constexpr Rgba kTextWell = Hex(0xEEF1F2);
constexpr Rgba kKeyFace = Hex(0x4C566A);
constexpr Rgba kKeyEdge = Hex(0x2E3440);

// A recess in the bar: dark behind lights, light behind texts.
struct Well {
    double x0, y0, x1, y1;
    bool text = false;
};

// A bar of w x h with its wells, a groove between the rows at grooveY and
// grooves between the top row's groups at the given x positions.
Canvas Bar(int w, int h, const std::vector<Well>& wells, double grooveY, const std::vector<double>& dividers)
{
    Canvas c(w, h);
    for (int y = 0; y < h; ++y) {
        const double t = double(y) / (h - 1);
        for (int x = 0; x < w; ++x)
            c.px[size_t(y * w + x)] = {kBarTop.r + (kBarBottom.r - kBarTop.r) * t,
                                       kBarTop.g + (kBarBottom.g - kBarTop.g) * t,
                                       kBarTop.b + (kBarBottom.b - kBarTop.b) * t, 1.0};
    }
    c.Paint(Segment(4, grooveY, w - 4, grooveY, 0.5), Hex(0x8C9294));
    c.Paint(Segment(4, grooveY + 1, w - 4, grooveY + 1, 0.5), Hex(0xE4E8E9));
    for (double x : dividers) {
        const double y0 = 4, y1 = grooveY - 3;
        c.Paint(Segment(x, y0, x, y1, 0.5), Hex(0x8C9294));
        c.Paint(Segment(x + 1, y0, x + 1, y1, 0.5), Hex(0xE4E8E9));
    }
    for (const Well& well : wells) {
        c.Paint(RoundRect(well.x0 - 2, well.y0 - 2, well.x1 + 2, well.y1 + 2, 2.5), Hex(0xE4E8E9));
        c.Paint(RoundRect(well.x0 - 2, well.y0 - 2, well.x1 + 1.5, well.y1 + 1.5, 2.5), Hex(0x7E8486));
        c.Paint(RoundRect(well.x0 - 1, well.y0 - 1, well.x1 + 1, well.y1 + 1, 1.5), well.text ? kTextWell : kWell);
    }
    return c;
}

Canvas ToolBoxBar()
{
    return Bar(736, 67,
               {{180, 16, 210, 26, true}, {224, 15, 309, 27}, {321, 15, 406, 27}, {566, 16, 591, 26, true},
                {622, 5, 628, 30}, {538, 49, 563, 60, true}, {589, 49, 614, 60, true}, {645, 38, 651, 63},
                {658, 49, 683, 60, true}},
               35, {54, 144, 415, 502, 617, 664});
}

Canvas DeckBar(bool nameField)
{
    std::vector<Well> wells = {{126, 51, 166, 61, true}, {181, 51, 221, 61, true}};
    if (nameField)
        wells.push_back({78, 15, 218, 25, true});
    return Bar(245, 67, wells, 35, {});
}

// A glyph drawn on a key whose centre is (cx, cy).
using Glyph = std::function<void(Canvas&, double cx, double cy, Rgba ink)>;

// A key of the tool windows: raised at rest, sunk and lit while pressed.
Canvas Key(int w, int h, bool pressed, const Glyph& glyph)
{
    Canvas c(w, h);
    c.Paint(RoundRect(0.5, 0.5, w - 0.5, h - 0.5, 3.5), kKeyEdge);
    const Rgba face = pressed ? Hex(0x3B4252) : kKeyFace;
    c.Paint(RoundRect(1.5, 1.5, w - 1.5, h - 1.5, 2.8), face, pressed ? TopLight(h, 0) : TopLight(0, h));
    const double sink = pressed ? 0.7 : 0.0;
    glyph(c, w / 2.0 + sink * 0.5, h / 2.0 + sink, pressed ? kAccent : kGlyph);
    return c;
}

void Page(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Polyline({{cx - 4.5, cy - 6.5}, {cx + 2, cy - 6.5}, {cx + 4.5, cy - 4}, {cx + 4.5, cy + 6.5},
                      {cx - 4.5, cy + 6.5}, {cx - 4.5, cy - 6.5}},
                     0.7),
            ink);
}

void Folder(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Polyline({{cx - 6.5, cy + 5}, {cx - 6.5, cy - 5}, {cx - 2.5, cy - 5}, {cx - 1, cy - 3.5},
                      {cx + 6.5, cy - 3.5}, {cx + 6.5, cy + 5}, {cx - 6.5, cy + 5}},
                     0.7),
            ink);
    c.Paint(Segment(cx - 6.5, cy - 1, cx + 6.5, cy - 1, 0.6), ink);
}

void Disk(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(RoundRect(cx - 6, cy - 6, cx + 6, cy + 6, 1.2), ink);
    c.Paint(RoundRect(cx - 3.5, cy - 6, cx + 3, cy - 2, 0.3), kKeyFace);
    c.Paint(RoundRect(cx - 4, cy + 1, cx + 4, cy + 5, 0.5), kKeyFace);
}

void Power(Canvas& c, double cx, double cy, Rgba ink)
{
    const Sdf ring = Ring(cx, cy + 0.5, 5.5, 0.8);
    // The ring opens at the top, where the stroke stands.
    c.Paint([=](double x, double y) { return std::max(ring(x, y), -std::max(std::abs(x - cx) - 2.2, y - cy)); }, ink);
    c.Paint(Segment(cx, cy - 6, cx, cy, 0.9), ink);
}

void PlayMark(Canvas& c, double cx, double cy, Rgba ink) { c.Paint(Triangle(cx - 3.5, cy - 5.5, cx + 5, cy, cx - 3.5, cy + 5.5), ink); }

void StopMark(Canvas& c, double cx, double cy, Rgba ink) { c.Paint(RoundRect(cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 0.8), ink); }

void PauseMark(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(RoundRect(cx - 4.5, cy - 5, cx - 1.5, cy + 5, 0.6), ink);
    c.Paint(RoundRect(cx + 1.5, cy - 5, cx + 4.5, cy + 5, 0.6), ink);
}

void RecordMark(Canvas& c, double cx, double cy, Rgba ink) { c.Paint(Circle(cx, cy, 5), ink.r == kGlyph.r ? kMuted : Hex(0xFF6A5F)); }

void LoopMark(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Ring(cx, cy, 5, 0.8), ink);
    c.Paint(Circle(cx + 5, cy - 1.5, 1.6), kKeyFace);
    c.Paint(Triangle(cx + 2.5, cy - 1.5, cx + 7.5, cy - 1.5, cx + 5, cy + 1.8), ink);
}

void PanelMark(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(RoundRect(cx - 7, cy - 6, cx + 7, cy + 6, 1.2), ink);
    c.Paint(RoundRect(cx - 6, cy - 5, cx + 6, cy + 5, 0.8), kKeyFace);
    c.Paint(Segment(cx - 3, cy - 3, cx - 3, cy + 3, 0.5), ink);
    c.Paint(RoundRect(cx - 4.5, cy - 1, cx - 1.5, cy + 1, 0.4), ink);
    c.Paint(Circle(cx + 2.8, cy, 2.2), ink);
}

void StructureMark(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Segment(cx - 3, cy - 3, cx + 3, cy + 3, 0.6), ink);
    c.Paint(RoundRect(cx - 7, cy - 6, cx - 1, cy - 1, 0.8), ink);
    c.Paint(RoundRect(cx + 1, cy + 1, cx + 7, cy + 6, 0.8), ink);
}

void Letter(Canvas& c, double cx, double cy, Rgba ink, char letter)
{
    switch (letter) {
    case 'M': c.Paint(Polyline({{cx - 4, cy + 5}, {cx - 4, cy - 5}, {cx, cy + 1}, {cx + 4, cy - 5}, {cx + 4, cy + 5}}, 0.9), ink); break;
    case 'S':
        c.Paint(Polyline({{cx + 4, cy - 4.5}, {cx - 3, cy - 4.5}, {cx - 4, cy - 3}, {cx - 4, cy - 1}, {cx - 3, cy},
                          {cx + 3, cy}, {cx + 4, cy + 1}, {cx + 4, cy + 3.5}, {cx + 3, cy + 4.5}, {cx - 4, cy + 4.5}},
                         0.9),
                ink);
        break;
    default: break;
    }
}

void Properties(Canvas& c, double cx, double cy, Rgba ink)
{
    for (int i = -1; i <= 1; ++i) {
        c.Paint(Segment(cx - 6, cy + i * 4, cx + 6, cy + i * 4, 0.5), ink);
        c.Paint(Circle(cx + (i == 0 ? 2.5 : -2.5), cy + i * 4, 1.7), ink);
    }
}

void Lock(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(RoundRect(cx - 5, cy - 1, cx + 5, cy + 6, 1.0), ink);
    const Sdf ring = Ring(cx, cy - 2.5, 3.3, 0.8);
    c.Paint([=](double x, double y) { return std::max(ring(x, y), y - (cy - 1)); }, ink);
    c.Paint(Segment(cx - 3.3, cy - 2.5, cx - 3.3, cy - 1, 0.8), ink);
    c.Paint(Segment(cx + 3.3, cy - 2.5, cx + 3.3, cy - 1, 0.8), ink);
    c.Paint(Circle(cx, cy + 2.5, 1.1), kKeyFace);
}

void Bubble(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Ring(cx, cy - 1, 5.5, 0.75), ink);
    c.Paint(Triangle(cx - 3, cy + 3, cx - 4.5, cy + 7, cx + 0.5, cy + 4.2), ink);
    c.Paint(Segment(cx, cy - 3.5, cx, cy - 0.5, 0.8), ink);
    c.Paint(Circle(cx, cy + 1.7, 0.9), ink);
}

void Camera(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(RoundRect(cx - 7, cy - 3.5, cx + 7, cy + 5.5, 1.5), ink);
    c.Paint(RoundRect(cx - 3, cy - 6, cx + 3, cy - 3, 0.5), ink);
    c.Paint(Circle(cx, cy + 1, 3.3), kKeyFace);
    c.Paint(Circle(cx, cy + 1, 1.8), ink);
}

void Compare(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Triangle(cx - 6.5, cy - 2, cx - 2, cy - 6, cx - 2, cy + 2), ink);
    c.Paint(Segment(cx - 2, cy - 2, cx + 5, cy - 2, 0.7), ink);
    c.Paint(Triangle(cx + 6.5, cy + 2.5, cx + 2, cy - 1.5, cx + 2, cy + 6.5), ink);
    c.Paint(Segment(cx - 5, cy + 2.5, cx + 2, cy + 2.5, 0.7), ink);
}

void LearnMark(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Ring(cx, cy, 6, 0.7), ink);
    for (int i = 0; i < 5; ++i) {
        const double a = std::numbers::pi * (1.0 + i / 4.0);
        c.Paint(Circle(cx + std::cos(a) * 3.6, cy + std::sin(a) * 3.6, 0.95), ink);
    }
    c.Paint(RoundRect(cx - 1, cy + 3.5, cx + 1, cy + 6, 0.3), ink);
}

void Globe(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Ring(cx, cy, 7, 0.7), ink);
    c.Paint(Segment(cx - 7, cy, cx + 7, cy, 0.5), ink);
    c.Paint(Segment(cx, cy - 7, cx, cy + 7, 0.5), ink);
    c.Paint([=](double x, double y) { return std::abs(std::hypot((x - cx) * 2.2, y - cy) - 7) / 2.2 - 0.35; }, ink);
}

void Arrow(Canvas& c, double cx, double cy, Rgba ink, bool up)
{
    const double d = up ? -1 : 1;
    c.Paint(Triangle(cx - 3, cy - d * 1.5, cx + 3, cy - d * 1.5, cx, cy + d * 2), ink);
}

void Cross(Canvas& c, double cx, double cy, Rgba ink)
{
    c.Paint(Segment(cx - 2.5, cy - 2.5, cx + 2.5, cy + 2.5, 0.6), ink);
    c.Paint(Segment(cx - 2.5, cy + 2.5, cx + 2.5, cy - 2.5, 0.6), ink);
}

// A small key without a frame: the arrows and the close mark.
Canvas SmallKey(int w, int h, bool pressed, const Glyph& glyph)
{
    Canvas c(w, h);
    c.Paint(RoundRect(0.5, 0.5, w - 0.5, h - 0.5, 1.5), pressed ? Hex(0x3B4252) : kKeyFace);
    glyph(c, w / 2.0, h / 2.0, pressed ? kAccent : kGlyph);
    return c;
}

// The level meters: 27 segments from -52 dB in steps of 2 dB and a clip
// light; frame f lights f - 1 segments, frame 28 the clip light as well.
Canvas LevelStrip()
{
    constexpr int kW = 85, kH = 4, kFrames = 29;
    Canvas strip(kW, kH * kFrames, kWell);
    for (int f = 0; f < kFrames; ++f)
        for (int s = 0; s <= 27; ++s) {
            const Rgba colour = s == 27 ? kMuted : s >= 24 ? Hex(0xF08A3C) : s >= 20 ? Hex(0xF5D347) : Hex(0x5FE05A);
            const bool lit = s == 27 ? f == 28 : s < f - 1;
            const double x0 = s * 3.0 + (s == 27 ? 1 : 0), x1 = s == 27 ? kW : x0 + 2;
            strip.Paint(RoundRect(x0, f * kH, x1, f * kH + kH, 0), lit ? colour : Dimmed(colour, 0.22));
        }
    return strip;
}

// A MIDI activity lamp: dark, then lit.
Canvas ActivityStrip()
{
    Canvas strip(6, 50, kWell);
    for (int f = 0; f < 2; ++f)
        strip.Paint(RoundRect(0.5, f * 25 + 0.5, 5.5, f * 25 + 24.5, 1.5), f ? kLights[0] : Dimmed(kLights[0], 0.22),
                    TopLight(f * 25, f * 25 + 25));
    return strip;
}

// Adds an image pair: the key at rest and pressed.
void AddKeys(const std::function<void(int, Canvas)>& add, int up, int down, int w, int h, const Glyph& glyph)
{
    add(up, Key(w, h, false, glyph));
    add(down, Key(w, h, true, glyph));
}

void AddToolWindowImages(const std::function<void(int, Canvas)>& add)
{
    using namespace std::placeholders;
    const auto letter = [](char l) { return [l](Canvas& c, double x, double y, Rgba ink) { Letter(c, x, y, ink, l); }; };
    const auto keys = [&](int up, int down, const Glyph& glyph) { AddKeys(add, up, down, 24, 24, glyph); };
    const auto deckKeys = [&](int up, int down, const Glyph& glyph) { AddKeys(add, up, down, 24, 23, glyph); };
    add(7000, ToolBoxBar());
    AddKeys(add, 7102, 7103, 30, 24, Globe);
    keys(7104, 7105, Page);
    keys(7106, 7107, Folder);
    keys(7108, 7109, Disk);
    keys(7110, 7111, [](Canvas& c, double x, double y, Rgba ink) {
        Disk(c, x - 1.5, y - 1, ink);
        c.Paint(Circle(x + 6, y + 6, 2.6), kAccent);
    });
    keys(7112, 7113, Power);
    keys(7114, 7115, StopMark);
    keys(7116, 7117, PlayMark);
    keys(7118, 7119, RecordMark);
    keys(7120, 7121, StopMark);
    keys(7122, 7123, [](Canvas& c, double x, double y, Rgba ink) {
        PlayMark(c, x - 1.5, y, ink);
        c.Paint(Circle(x + 6, y + 6, 2.2), kMuted);
    });
    keys(7126, 7127, PanelMark);
    keys(7128, 7129, StructureMark);
    keys(7132, 7133, Properties);
    keys(7134, 7135, letter('S'));
    keys(7136, 7137, letter('M'));
    keys(7138, 7139, Lock);
    keys(7140, 7141, Camera);
    keys(7142, 7143, Compare);
    keys(7144, 7145, LearnMark);
    add(7146, LevelStrip());
    add(7147, ActivityStrip());
    add(7149, SmallKey(11, 10, false, std::bind(Arrow, _1, _2, _3, _4, true)));
    add(7150, SmallKey(11, 10, true, std::bind(Arrow, _1, _2, _3, _4, true)));
    add(7151, SmallKey(11, 10, false, std::bind(Arrow, _1, _2, _3, _4, false)));
    add(7152, SmallKey(11, 10, true, std::bind(Arrow, _1, _2, _3, _4, false)));
    keys(7153, 7154, Bubble);
    deckKeys(20206, 20211, Folder);
    deckKeys(20207, 20214, PlayMark);
    deckKeys(20208, 20213, PauseMark);
    deckKeys(20209, 20215, StopMark);
    deckKeys(20210, 20212, LoopMark);
    deckKeys(20217, 20216, PauseMark);
    deckKeys(20221, 20220, Folder);
    add(20223, DeckBar(true));
    add(20224, DeckBar(false));
    add(20236, SmallKey(10, 10, false, Cross));
    add(20237, SmallKey(10, 10, true, Cross));
}

// ---------------------------------------------------------------- output

struct Image {
    int id;
    Canvas canvas;
};

std::vector<Image> AllImages()
{
    std::vector<Image> images;
    // In order of id: the table is searched by halving.
    const auto add = [&](int id, Canvas c) { images.push_back({id, std::move(c)}); };
    add(7402, AboutPicture());
    for (int id = 7600; id <= 7603; ++id)
        add(id, StateIcon(id));
    for (int id = 7700; id <= 7707; ++id)
        add(id, PortMark(id));
    for (int id = 8000; id <= 8128; ++id) {
        const bool small = id == 8015 || id == 8016 || id == 8088 || id == 8089 || id == 8091;
        add(id, small ? SmallIcon(id) : ModulePicture(id));
    }
    add(9600, ButtonStrip(32, 16));
    add(9601, ButtonStrip(28, 14));
    add(9602, ButtonStrip(24, 12));
    add(9700, SwitchStrip(17, 15));
    add(9701, SwitchStrip(14, 12));
    add(9800, LampStrip(true));
    add(9801, LampStrip(false));
    add(9900, MeterStrip(10, 5, false, true));
    add(9901, MeterStrip(10, 5, false, false));
    add(9902, MeterStrip(10, 2, false, true));
    add(9903, MeterStrip(10, 2, false, false));
    add(9904, MeterStrip(5, 10, true, true));
    add(9905, MeterStrip(5, 10, true, false));
    add(9906, MeterStrip(2, 10, true, true));
    add(9907, MeterStrip(2, 10, true, false));
    add(10500, KnobStrip(39));
    add(10501, KnobStrip(31));
    add(10502, KnobStrip(21));
    add(10503, FaderHandle(16, 11, true));
    add(10504, FaderHandle(14, 11, true));
    add(10505, FaderHandle(12, 9, true));
    add(10506, FaderHandle(11, 16, false));
    add(10507, FaderHandle(11, 14, false));
    add(10508, FaderHandle(9, 12, false));
    for (int id = 12000; id <= 12005; ++id)
        add(id, id == 12003 || id == 12005 ? ModulePicture(id) : SmallIcon(id));
    add(20202, PropertiesHeader());
    AddToolWindowImages(add);
    std::sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.id < b.id; });
    return images;
}

uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

std::vector<uint8_t> Tga(const Canvas& c)
{
    std::vector<uint8_t> t(18, 0);
    t[2] = 2; // uncompressed true colour
    t[12] = uint8_t(c.w & 0xFF), t[13] = uint8_t(c.w >> 8);
    t[14] = uint8_t(c.h & 0xFF), t[15] = uint8_t(c.h >> 8);
    t[16] = 32;
    t[17] = 8; // 8 alpha bits, rows from the bottom
    for (int y = c.h - 1; y >= 0; --y)
        for (int x = 0; x < c.w; ++x) {
            const Rgba& p = c.px[size_t(y * c.w + x)];
            t.insert(t.end(), {Byte(p.b), Byte(p.g), Byte(p.r), Byte(p.a * 255)});
        }
    t.insert(t.end(), 8, 0); // no extension area, no developer area
    const std::string signature = "TRUEVISION-XFILE.";
    t.insert(t.end(), signature.begin(), signature.end());
    t.push_back(0);
    return t;
}

void WriteLiteral(FILE* out, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 32 == 0)
            std::fputs(i ? "\"\n    \"" : "    \"", out);
        std::fprintf(out, "\\x%02x", bytes[i]);
    }
    std::fputs("\"", out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagegen OUTPUT.cpp\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const std::vector<Image> images = AllImages();
    std::fputs("// Drawn by resources/imagegen.cpp; do not edit.\n#include \"frame/picture.h\"\n\n"
               "#include <algorithm>\n\nnamespace qv {\n\nnamespace {\n\n",
               out);
    for (const Image& image : images) {
        const std::vector<uint8_t> tga = Tga(image.canvas);
        std::fprintf(out, "constexpr unsigned char kImage%d[%zu + 1] =\n", image.id, tga.size());
        WriteLiteral(out, tga);
        std::fputs(";\n\n", out);
    }
    std::fputs("struct TImage {\n    int id;\n    std::span<const unsigned char> bytes;\n};\n\n"
               "constexpr TImage kImages[] = {\n",
               out);
    for (const Image& image : images)
        std::fprintf(out, "    {%d, {kImage%d, sizeof kImage%d - 1}},\n", image.id, image.id, image.id);
    std::fputs("};\n\n} // namespace\n\n"
               "std::span<const unsigned char> FindTgaResource(int id)\n{\n"
               "    const auto it = std::lower_bound(std::begin(kImages), std::end(kImages), id,\n"
               "                                     [](const TImage& i, int v) { return i.id < v; });\n"
               "    return it != std::end(kImages) && it->id == id ? it->bytes : std::span<const unsigned char>();\n"
               "}\n\n"
               "std::vector<int> TgaResourceIds()\n{\n    std::vector<int> ids;\n"
               "    for (const TImage& i : kImages)\n        ids.push_back(i.id);\n    return ids;\n}\n\n"
               "} // namespace qv\n",
               out);
    return std::fclose(out) == 0 ? 0 : 1;
}
