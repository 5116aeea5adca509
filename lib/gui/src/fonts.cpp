#include "orvane/gui/fonts.hpp"

#include "atlas_stack.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orvane::gui {

namespace {

// Latin, Latin-1, Cyrillic, general punctuation (• … — ·), arrows (←), №, −, ●
// and the replacement character drawn for everything else.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x2116, 0x2116, 0x2190,
    0x21FF, 0x2212, 0x2212, 0x25CF, 0x25CF, 0xFFFD, 0xFFFD, 0,
};
constexpr ImWchar REPLACEMENT_CHARACTER = 0xFFFD;
// A font's lookup tables have an entry for every code point up to its
// highest glyph: with U+FFFD among them that is 65,534 entries per size, for
// a glyph only ever drawn as the fallback. So the replacement glyph is kept
// under this control character instead, which no text draws as itself
// (every code point without a glyph, U+FFFD included, draws the fallback).
constexpr ImWchar FALLBACK_SLOT = 0x0001;
// DejaVu Sans is under a megabyte; a file this large is no font of the package.
constexpr std::size_t MAX_FONT_FILE_BYTES = 64u << 20;

Error missing_font(std::string_view family, std::string_view why) {
    return Error("the interface font " + std::string(family) + " was not found (" + std::string(why) +
                 "); install the package " + std::string(FONT_PACKAGE));
}

// Moves the font's replacement glyph to FALLBACK_SLOT and makes it the
// fallback, so that the tables end at the highest glyph that text draws.
void keep_replacement_as_fallback(ImFont& font) {
    for (ImFontGlyph& glyph : font.Glyphs) {
        if (glyph.Codepoint == REPLACEMENT_CHARACTER) glyph.Codepoint = FALLBACK_SLOT;
    }
    font.FallbackChar = FALLBACK_SLOT;
    font.BuildLookupTable();
}

[[nodiscard]] Result<std::vector<unsigned char>> read_font_file(const std::string& path, std::string_view family) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return fail(missing_font(family, "its file cannot be read"));
    std::vector<unsigned char> bytes;
    unsigned char chunk[64 * 1024];
    bool too_large = false;
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        if (bytes.size() + n > MAX_FONT_FILE_BYTES) {
            too_large = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (too_large) return fail(missing_font(family, "its file is larger than any font of the package"));
    if (failed || bytes.empty()) return fail(missing_font(family, "its file cannot be read"));
    return bytes;
}

std::mutex& fontconfig_mutex() {
    static std::mutex m;
    return m;
}

// One thread's share of the sizes, baked into an atlas of its own.
struct BakedPart {
    std::unique_ptr<ImFontAtlas> atlas;
    std::vector<float> sizes;
    std::vector<ImFont*> fonts;  // in the order of `sizes`
};

// The width every part is baked at, so that the parts stack into one texture.
constexpr int ATLAS_WIDTH = 2048;
constexpr unsigned MAX_RASTERISING_THREADS = 4;

unsigned rasterising_threads() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, MAX_RASTERISING_THREADS);
}

// Splits the sizes into at most `count` groups of about equal glyph area
// (a glyph's area grows with the square of its size), largest first.
std::vector<std::vector<float>> share_out(const std::vector<float>& sizes, unsigned count) {
    std::vector<float> largest_first(sizes.rbegin(), sizes.rend());
    std::vector<std::vector<float>> groups(std::min<std::size_t>(count, sizes.size()));
    std::vector<float> area(groups.size(), 0);
    for (float size : largest_first) {
        std::size_t least = static_cast<std::size_t>(std::min_element(area.begin(), area.end()) - area.begin());
        groups[least].push_back(size);
        area[least] += size * size;
    }
    return groups;
}

[[nodiscard]] Result<BakedPart> bake(const std::vector<unsigned char>& bytes, const std::vector<float>& sizes,
                                     float scale, const std::string& family) {
    BakedPart part;
    part.atlas = std::make_unique<ImFontAtlas>();
    part.sizes = sizes;
    ImFontAtlas& atlas = *part.atlas;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas.TexDesiredWidth = ATLAS_WIDTH;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    for (float size : sizes) {
        ImFontConfig config;
        config.OversampleH = 1;
        config.OversampleV = 1;
        config.PixelSnapH = false;
        config.FontDataOwnedByAtlas = false;
        std::snprintf(config.Name, sizeof config.Name, "%s %.1f", family.c_str(), size);
        // ImGui reads the borrowed bytes only; it never writes to them.
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), size * scale, &config, GLYPH_RANGES);
        if (font == nullptr) return fail(missing_font(family, "its file cannot be loaded"));
        // Glyphs are rasterised for the screen's pixels, measured in logical ones.
        font->Scale = 1.0f / scale;
        part.fonts.push_back(font);
    }
    if (!atlas.Build()) return fail(missing_font(family, "its glyphs cannot be rasterised"));
    for (ImFont* font : part.fonts) keep_replacement_as_fallback(*font);
    // The baked glyphs are all the fonts need from here on.
    atlas.ClearInputData();
    return part;
}

}  // namespace

Result<std::string> find_font_file(std::string_view family) {
    // fontconfig's global configuration is not thread-safe to set up. Only
    // the file name is needed, so the library is shut down again afterwards.
    std::lock_guard lock(fontconfig_mutex());
    struct Shutdown {
        ~Shutdown() { FcFini(); }
    } shutdown;
    if (!FcInit()) return fail(missing_font(family, "fontconfig could not start"));
    std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return fail(missing_font(family, "no font matched"));
    FcChar8* found_family = nullptr;
    FcChar8* file = nullptr;
    std::string path;
    bool same_family = false;
    if (FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
        std::string_view(reinterpret_cast<const char*>(found_family)) == family) {
        same_family = true;
    }
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
    if (!same_family) return fail(missing_font(family, "fontconfig offered another family"));
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail(missing_font(family, "its file cannot be read"));
    }
    return path;
}

FontSet::~FontSet() = default;

Result<std::shared_ptr<FontSet>> FontSet::load(const FontOptions& options) {
    auto file = find_font_file(options.family);
    if (!file) return fail(file.error());
    std::shared_ptr<FontSet> set(new FontSet());
    set->file_ = *file;
    set->sizes_ = options.sizes;
    if (set->sizes_.empty()) set->sizes_.push_back(13);
    std::sort(set->sizes_.begin(), set->sizes_.end());
    set->sizes_.erase(std::unique(set->sizes_.begin(), set->sizes_.end()), set->sizes_.end());

    // One copy of the file serves every size; the atlases only borrow it
    // while they rasterise, and it is let go once the glyphs are baked.
    auto bytes = read_font_file(set->file_, options.family);
    if (!bytes) return fail(bytes.error());
    const float scale = options.pixels_per_point > 0 ? options.pixels_per_point : 1;

    // Rasterising every size is most of the start's wait: the sizes are
    // shared out between a few threads, each baking an atlas of its own,
    // and the atlases are stacked into one texture afterwards.
    const std::vector<std::vector<float>> groups = share_out(set->sizes_, rasterising_threads());
    std::vector<std::future<Result<BakedPart>>> baking;
    for (std::size_t i = 1; i < groups.size(); ++i) {
        baking.push_back(std::async(std::launch::async | std::launch::deferred,
                                    [&, i] { return bake(*bytes, groups[i], scale, options.family); }));
    }
    auto first = bake(*bytes, groups[0], scale, options.family);
    std::vector<BakedPart> parts;
    std::optional<Error> failure;
    if (first)
        parts.push_back(std::move(*first));
    else
        failure = first.error();
    for (auto& part : baking) {
        auto baked = part.get();
        if (baked)
            parts.push_back(std::move(*baked));
        else if (!failure)
            failure = baked.error();
    }
    if (failure) return fail(*failure);

    std::vector<std::pair<float, ImFont*>> by_size;
    std::vector<std::unique_ptr<ImFontAtlas>> below;
    for (BakedPart& part : parts) {
        for (std::size_t i = 0; i < part.sizes.size(); ++i) by_size.emplace_back(part.sizes[i], part.fonts[i]);
        if (!set->atlas_)
            set->atlas_ = std::move(part.atlas);
        else
            below.push_back(std::move(part.atlas));
    }
    if (!stack_atlases(*set->atlas_, std::move(below))) {
        return fail(missing_font(options.family, "its glyphs cannot be put in one texture"));
    }
    std::sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [size, font] : by_size) set->fonts_.push_back(font);
    return set;
}

ImFont* FontSet::font(float size) const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < sizes_.size(); ++i) {
        if (std::fabs(sizes_[i] - size) < std::fabs(sizes_[best] - size)) best = i;
    }
    return fonts_[best];
}

bool FontSet::has_glyph(float size, char32_t code_point) const {
    if (code_point > 0xFFFF || code_point == FALLBACK_SLOT) return false;
    const ImFont* f = font(size);
    if (code_point == REPLACEMENT_CHARACTER) {
        return f->FallbackChar == FALLBACK_SLOT && f->FindGlyphNoFallback(FALLBACK_SLOT) != nullptr;
    }
    return f->FindGlyphNoFallback(static_cast<ImWchar>(code_point)) != nullptr;
}

}  // namespace orvane::gui
