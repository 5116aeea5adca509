#pragma once

#include <memory>
#include <vector>

#include <imgui.h>

namespace orvane::gui {

// Stacks atlases that were rasterised apart (one per thread) into the first
// one: their pixels one below the other, their fonts moved over with the
// glyphs' texture coordinates remapped. All must be built, alpha-only, of
// one width and free of input data. False (nothing changed) when they are not.
bool stack_atlases(ImFontAtlas& into, std::vector<std::unique_ptr<ImFontAtlas>> below);

}  // namespace orvane::gui
