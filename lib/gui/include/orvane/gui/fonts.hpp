#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/error.hpp"

struct ImFont;
struct ImFontAtlas;

namespace orvane::gui {

// The Debian package that ships the interface font.
inline constexpr std::string_view FONT_PACKAGE = "fonts-dejavu-core";
inline constexpr std::string_view FONT_FAMILY = "DejaVu Sans";

// The file of a font family as fontconfig finds it. Only a font of that very
// family counts: fontconfig's substitutes for a missing family are refused.
[[nodiscard]] Result<std::string> find_font_file(std::string_view family);

struct FontOptions {
    std::string family{FONT_FAMILY};
    std::vector<float> sizes{};  // every text size the program draws, in logical pixels
    float pixels_per_point = 1;  // the glyphs are rasterised at size × this
};

// One font family rasterised once at every size the program uses, with the
// glyphs of Latin, Latin-1, Cyrillic, general punctuation, arrows and a few
// symbols (№ − • ● and the replacement character). Immutable once built; the
// GUI contexts of a process may share it.
class FontSet {
public:
    [[nodiscard]] static Result<std::shared_ptr<FontSet>> load(const FontOptions& options);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The baked font closest to `size` (a size that was not baked is drawn
    // scaled from its nearest neighbour).
    ImFont* font(float size) const;
    std::span<const float> sizes() const { return sizes_; }
    // Whether the font baked for `size` has a real glyph for the code point
    // (not the fallback box).
    bool has_glyph(float size, char32_t code_point) const;
    ImFontAtlas* atlas() const { return atlas_.get(); }
    const std::string& file() const { return file_; }

private:
    FontSet() = default;
    std::unique_ptr<ImFontAtlas> atlas_;
    std::vector<float> sizes_{};
    std::vector<ImFont*> fonts_;
    std::string file_{};
};

}  // namespace orvane::gui
