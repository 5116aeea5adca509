/*
 * Small value types for layout and painting: points and sizes, axis-aligned rectangles, per-side
 * margins, colours and strokes. Rect's methods are built on Vec2 arithmetic. Every type compares
 * member by member, and all operations except Color::faded are constexpr.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvane::gui {

// Sizes and positions are logical pixels; y grows downwards.
struct Vec2 {
    float x = 0;
    float y = 0;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Vec2, Vec2) = default;
    constexpr Vec2 max(Vec2 o) const { return {std::max(x, o.x), std::max(y, o.y)}; }
    constexpr Vec2 min(Vec2 o) const { return {std::min(x, o.x), std::min(y, o.y)}; }
};

struct Rect {
    Vec2 min;
    Vec2 max;

    static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    // The size is split evenly around the centre: centre {10,10} with size {4,2} gives {8,9} to
    // {12,11}.
    static constexpr Rect from_center_size(Vec2 center, Vec2 size) {
        return {center - size * 0.5f, center + size * 0.5f};
    }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return max - min; }
    constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // Half-open: the min edges are inside and the max edges are outside, so {0,0}-{10,10} contains
    // (0,0) but not (10,5).
    constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    constexpr bool intersects(const Rect& o) const {
        // The comparisons are strict, so rectangles that only share an edge do not intersect.
        return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
    }
    // The result is not clamped. A width of 10 shrunk by 6 gives min.x above max.x and a width of
    // -2.
    constexpr Rect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
    // A negative shrink moves every edge outwards by d.
    constexpr Rect expand(float d) const { return shrink(-d); }
    // The smallest rectangle covering both, found by taking the per-axis min of the corners and
    // the max of the far corners.
    constexpr Rect united(const Rect& o) const { return {min.min(o.min), max.max(o.max)}; }
    constexpr Rect translated(Vec2 d) const { return {min + d, max + d}; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Margins of a frame, per side.
struct Margin {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;

    static constexpr Margin same(float m) { return {m, m, m, m}; }
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
    constexpr Vec2 sum() const { return {left + right, top + bottom}; }
    friend constexpr bool operator==(const Margin&, const Margin&) = default;
};

// Straight (not premultiplied) RGBA, one byte a channel.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    // 0xRRGGBB, opaque.
    static constexpr Color hex(std::uint32_t rgb) {
        // The narrowing casts keep one byte for each channel: 0x336699 gives r 0x33, g 0x66, b
        // 0x99.
        return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
    }
    static constexpr Color gray(std::uint8_t v) { return {v, v, v, 255}; }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    // The same colour with its alpha multiplied by `opacity` (0..1).
    Color faded(float opacity) const;
    friend constexpr bool operator==(Color, Color) = default;
};

struct Stroke {
    float width = 0;
    Color color;

    // A stroke with zero width or fully transparent colour counts as invisible.
    constexpr bool visible() const { return width > 0 && color.a > 0; }
    friend constexpr bool operator==(const Stroke&, const Stroke&) = default;
};

}  // namespace orvane::gui
