/*
 * Builds the toolkit windows that host a layout and hands back a Ui for each one. begin_panel
 * opens an undecorated window pinned to a given rect, paints its fill, logs a Panel record and
 * returns a top-down Ui inside the margins. end_panel draws the separator line and, for a top
 * panel, stores the measured height so that a later pass can use it. begin_window and end_window
 * do the same for a titled window that centres itself when it appears and keeps the body font
 * pushed until it closes. Each begin must be matched by its end, because each begin pushes a scope
 * (and begin_window also pushes a font) that only the end pops. panel_ carries the open panel's
 * key, side, rect and margin from begin_panel to end_panel, so a second begin_panel before
 * end_panel would overwrite it.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>

#include "orvane/gui/context.hpp"
#include "orvane/gui/ui.hpp"

namespace orvane::gui {

namespace {

// A panel window has no title bar, does not move, saves no settings, is not raised on focus, draws
// no background, takes no nav focus and ignores wheel scrolling. begin_panel places it every frame
// and paints its fill itself.
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNavFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;

// Packs the four 8-bit channels into the toolkit's 32-bit colour.
ImU32 packed(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

Ui Context::begin_panel(std::string_view id, Rect rect, Color fill, Margin margin, PanelSide side) {
    // Because the name starts with "##", the label the toolkit shows is empty and the id alone
    // identifies the window. For example, id "side" gives "##panel-side".
    std::string name = "##panel-";
    name.append(id);
    ImGui::SetNextWindowPos({rect.min.x, rect.min.y});
    // Each side is clamped to at least 1, so an empty or inverted rect still gives the toolkit a
    // window with a non-zero size.
    ImGui::SetNextWindowSize({std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)});
    // These three style values are read by Begin when it sets up the window. They are popped
    // straight after it, so they do not reach the widgets inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(name.c_str(), nullptr, PANEL_FLAGS);
    ImGui::PopStyleVar(3);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A fill with zero alpha is skipped. With NoBackground set, nothing else paints behind the
    // panel.
    if (fill.a != 0) window->DrawList->AddRectFilled({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y}, packed(fill));
    // The inner rect is the panel rect shrunk by the margin. For example, rect (0,0)-(200,100)
    // with margin 8 on every side gives (8,8)-(192,92).
    Rect inner{{rect.min.x + margin.left, rect.min.y + margin.top},
               {rect.max.x - margin.right, rect.max.y - margin.bottom}};
    // If the margins are wider than the rect, max is raised to min, which gives an empty inner
    // rect rather than an inverted one.
    inner.max = inner.max.max(inner.min);
    // end_panel reads these fields, because it gets only the Ui and not the rect, side or margin.
    panel_ = {ui_key(id), side, rect, margin};
    ItemRecord rec;
    rec.kind = ItemKind::Panel;
    rec.id = panel_.key;
    rec.id_source = log_.keep(id);
    rec.rect = rect;
    rec.inner = inner;
    rec.fill = fill;
    log_.add(rec);
    // Items laid out in the panel are logged under this scope until end_panel pops it.
    push_scope(id);
    return Ui(*this, window, panel_.key, inner, Layout::top_down());
}

void Context::end_panel(Ui& ui) {
    // This assumes the panel is still the current toolkit window, so any window begun inside it
    // must already have ended.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Rect& rect = panel_.rect;
    Stroke line = style_.visuals.widgets.noninteractive.bg_stroke;
    if (line.visible()) {
        // The toolkit's separator between a panel and the rest of the window.
        if (panel_.side == PanelSide::Left) {
            // The line sits half a pixel inside the right edge, so a 1-pixel stroke covers the
            // panel's last pixel column. Only the Left and Top sides get a separator.
            window->DrawList->AddLine({rect.max.x - 0.5f, rect.min.y}, {rect.max.x - 0.5f, rect.max.y},
                                      packed(line.color), line.width);
        } else if (panel_.side == PanelSide::Top) {
            window->DrawList->AddLine({rect.min.x, rect.max.y - 0.5f}, {rect.max.x, rect.max.y - 0.5f},
                                      packed(line.color), line.width);
        }
    }
    // For a top panel, the height it needs is its content plus the top and bottom margins. For
    // example, content 40 high with margins 8 and 8 needs 56. When that differs from the stored
    // size, the new size is stored and another layout pass is requested.
    if (panel_.side == PanelSide::Top) {
        float height = ui.min_rect().height() + panel_.margin.top + panel_.margin.bottom;
        Vec2 before = remembered_size(panel_.key);
        if (before.y != height) {
            remember_size(panel_.key, {rect.width(), height});
            request_relayout();
        }
    }
    // The scope is popped before End, the reverse of begin_panel's order.
    pop_scope();
    ImGui::End();
}

Ui Context::begin_window(const WindowOptions& options, bool& open) {
    // Because of "###", the toolkit hashes only the text after it. The title can then change from
    // frame to frame while the window keeps the identity of options.id.
    std::string name(options.title);
    name.append("###").append(options.id);
    const Visuals& v = style_.visuals;
    // A resizable window gets its default width only the first time it is used, so a size the user
    // picks afterwards holds. A fixed window has its width reset every frame.
    if (options.resizable) {
        ImGui::SetNextWindowSize({options.default_width, 0}, ImGuiCond_FirstUseEver);
    } else {
        // A zero height follows the content.
        ImGui::SetNextWindowSize({options.default_width, 0}, ImGuiCond_Always);
    }
    // The window is placed only when it appears. The pivot (0.5, 0) centres it horizontally, and
    // its top sits 12% of the screen height below the screen top; on a screen 1000 high that is
    // 120 down.
    ImGui::SetNextWindowPos({screen_.center().x, screen_.min.y + screen_.height() * 0.12f}, ImGuiCond_Appearing,
                            {0.5f, 0});
    // These four values are popped right after Begin, so they only shape the window itself: its
    // padding, title bar, corners and border.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        {style_.spacing.window_margin.left, style_.spacing.window_margin.top});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 8});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, v.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, v.window_stroke.width);
    // The font stays pushed until after End: PushFont and PopFont change the
    // texture of the current window's draw list, which Begin switches, so a
    // pop right after Begin would take the new window's texture away and
    // every text drawn in it would have none.
    ImGui::PushFont(fonts_->font(style_.text.body));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
    if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
    // visible is false while the window is collapsed or skipped. open is cleared when its close
    // button is pressed.
    bool visible = ImGui::Begin(name.c_str(), &open, flags);
    ImGui::PopStyleVar(4);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The rect covers the whole window, title bar included.
    Rect rect{{window->Pos.x, window->Pos.y}, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
    // Content starts where Begin left the cursor, below the title bar and padding. Its bottom is
    // at least the cursor's y, so the rect is never inverted.
    Rect content{{window->DC.CursorPos.x, window->DC.CursorPos.y},
                 {window->WorkRect.Max.x, std::max(window->DC.CursorPos.y, window->WorkRect.Max.y)}};
    ItemRecord rec;
    rec.kind = ItemKind::Window;
    // The record uses the toolkit's window id, while the returned Ui is keyed by
    // ui_key(options.id).
    rec.id = window->ID;
    rec.id_source = log_.keep(options.id);
    rec.text = log_.keep(options.title);
    rec.rect = rect;
    rec.inner = content;
    rec.fill = v.window_fill;
    rec.stroke = v.window_stroke.color;
    rec.stroke_width = v.window_stroke.width;
    rec.rounding = v.window_rounding;
    log_.add(rec);
    push_scope(options.id);
    // A window that is not visible gives the Ui a null window, so layout still runs but Ui methods
    // that check for it skip toolkit calls.
    return Ui(*this, visible ? window : nullptr, ui_key(options.id), content, Layout::top_down());
}

void Context::end_window(Ui&) {
    // These undo begin_window in reverse order: scope, then window, then font.
    pop_scope();
    ImGui::End();
    ImGui::PopFont();
}

}  // namespace orvane::gui
