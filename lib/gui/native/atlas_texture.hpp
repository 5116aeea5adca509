#pragma once

struct ImFontAtlas;

namespace orvane::gui {

// The font atlas as an OpenGL texture of one byte a pixel, read back as white
// with the glyph's coverage as alpha, in place of the renderer's own
// full-colour copy (four times the driver's memory, and a conversion on the
// start's critical path). Made after the renderer has started and while its
// OpenGL context is current; the atlas's pixels are released once they are
// uploaded. Without texture swizzles (OpenGL before 3.3) the renderer's own
// texture is kept.
class AtlasTexture {
public:
    explicit AtlasTexture(ImFontAtlas& atlas);
    ~AtlasTexture();
    AtlasTexture(const AtlasTexture&) = delete;
    AtlasTexture& operator=(const AtlasTexture&) = delete;

private:
    unsigned int texture_ = 0;
};

}  // namespace orvane::gui
