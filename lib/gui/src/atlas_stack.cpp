/*
 * Merges separately built alpha-only atlases into the first one by allocating one texture tall
 * enough for all, copying each part's rows below the rows before it, and remapping the v
 * coordinates of every glyph, the white pixel and the line entries into the taller texture. Every
 * check runs before anything is allocated, so a false return leaves all atlases as they were. Each
 * part's fonts are handed to `into` and pointed at it before the part is destroyed.
 */
#include "atlas_stack.hpp"

#include <cstring>

namespace orvane::gui {

namespace {

// The texture's v coordinate of a part that starts `top` rows down, once
// the texture is `height` rows high.
float moved_v(float v, int part_height, int top, int height) {
    // Example: v 0.5 in a part 256 rows high placed at top 512 of a 1024-row texture gives (128 +
    // 512) / 1024 = 0.625.
    return (v * static_cast<float>(part_height) + static_cast<float>(top)) / static_cast<float>(height);
}

void move_glyphs(ImFont& font, int part_height, int top, int height) {
    for (ImFontGlyph& glyph : font.Glyphs) {
        glyph.V0 = moved_v(glyph.V0, part_height, top, height);
        glyph.V1 = moved_v(glyph.V1, part_height, top, height);
    }
}

}  // namespace

bool stack_atlases(ImFontAtlas& into, std::vector<std::unique_ptr<ImFontAtlas>> below) {
    if (below.empty()) return true;
    const int width = into.TexWidth;
    int height = into.TexHeight;
    // Rows are copied as one byte per pixel, so only a built, alpha-only first atlas is accepted.
    if (into.TexPixelsAlpha8 == nullptr || into.TexPixelsRGBA32 != nullptr) return false;
    for (const auto& part : below) {
        if (!part || part->TexWidth != width || part->TexPixelsAlpha8 == nullptr || part->TexPixelsRGBA32 != nullptr ||
            !part->ConfigData.empty())
            return false;
        height += part->TexHeight;
    }
    const auto row = static_cast<std::size_t>(width);
    auto* pixels = static_cast<unsigned char*>(IM_ALLOC(row * static_cast<std::size_t>(height)));
    std::memcpy(pixels, into.TexPixelsAlpha8, row * static_cast<std::size_t>(into.TexHeight));
    // The first atlas's rows stay at the top, so its glyphs are only rescaled to the new height,
    // with top 0.
    for (ImFont* font : into.Fonts) move_glyphs(*font, into.TexHeight, 0, height);
    const int first_height = into.TexHeight;
    into.TexUvWhitePixel.y = moved_v(into.TexUvWhitePixel.y, first_height, 0, height);
    for (ImVec4& line : into.TexUvLines) {
        line.y = moved_v(line.y, first_height, 0, height);
        line.w = moved_v(line.w, first_height, 0, height);
    }
    int top = first_height;
    for (auto& part : below) {
        std::memcpy(pixels + row * static_cast<std::size_t>(top), part->TexPixelsAlpha8,
                    row * static_cast<std::size_t>(part->TexHeight));
        for (ImFont* font : part->Fonts) {
            move_glyphs(*font, part->TexHeight, top, height);
            font->ContainerAtlas = &into;
            into.Fonts.push_back(font);
        }
        // The fonts live on in `into`; the part goes without them.
        part->Fonts.clear();
        top += part->TexHeight;
        part.reset();
    }
    IM_FREE(into.TexPixelsAlpha8);
    into.TexPixelsAlpha8 = pixels;
    into.TexHeight = height;
    // The scale must follow the new height, or coordinates computed from it would point into the
    // wrong rows.
    into.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    return true;
}

}  // namespace orvane::gui
