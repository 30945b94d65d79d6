/*
 * Keeps the state of an immediate-mode UI: its windows, their stacking order, pointer and key
 * input, and the drawing of a frame. new_frame takes in input, window registers the windows in use
 * during the frame, and render turns their draw lists into meshes, sends them to the batcher and
 * calls finish_frame to prepare the next frame. focus_order lists top-level windows front to back,
 * so hit tests walk it forwards and drawing walks it backwards. Access goes through Borrow, which
 * allows one user at a time, so methods that borrow must not call each other while holding it.
 */
#include <orbispane/ui.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <orbispane/input.hpp>
#include <orbispane/orbispane.hpp>

#include "context.hpp"
#include "fatal.hpp"
#include "shaders.hpp"

namespace orbispane {

namespace {

// Pairs a physical key with its edit action. Modifiers are not part of the match: Z without
// control also produces Undo, and the event's control flag tells the two apart.
struct EditKeyEntry {
    KeyCode key;
    UiEditKey edit;
};

// In the order new_frame tests them.
constexpr EditKeyEntry EDIT_KEYS[] = {
    {KeyCode::Up, UiEditKey::Up},         {KeyCode::Down, UiEditKey::Down},
    {KeyCode::Right, UiEditKey::Right},   {KeyCode::Left, UiEditKey::Left},
    {KeyCode::Home, UiEditKey::Home},     {KeyCode::End, UiEditKey::End},
    {KeyCode::Delete, UiEditKey::Delete}, {KeyCode::Backspace, UiEditKey::Backspace},
    {KeyCode::Tab, UiEditKey::Tab},       {KeyCode::Z, UiEditKey::Undo},
    {KeyCode::Y, UiEditKey::Redo},        {KeyCode::C, UiEditKey::Copy},
    {KeyCode::X, UiEditKey::Cut},         {KeyCode::V, UiEditKey::Paste},
    {KeyCode::A, UiEditKey::SelectAll},   {KeyCode::Escape, UiEditKey::Escape},
    {KeyCode::Enter, UiEditKey::Enter},
};

// Converts with saturation, since casting an out-of-range float to an integer is undefined. 3e9
// gives the largest int32 and NaN gives 0.
std::int32_t to_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    // float cannot represent 2147483647, so the constant in the line above is really 2147483648,
    // the first value that no longer fits.
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Turns touched into visible: a window counts as visible in the next frame if window was called
// for it in the one just ended.
void reset_window_frame(UiWindow& w) {
    w.draw_list.clear();
    w.cursor = Vec2{w.content.x, w.content.y};
    w.visible = w.touched;
    w.touched = false;
}

}  // namespace

// A run-time exclusive lock on the state for a single scope. It does not wait: a second borrow
// while the first is alive is fatal.
Ui::Borrow::Borrow(Ui& ui) : flag_(&ui.borrowed_), state_(&ui.state_) {
    if (*flag_) detail::fatal("UI state taken while it is in use");
    *flag_ = true;
}

Ui::Borrow::~Borrow() {
    *flag_ = false;
}

Ui::Ui(tarnwick::GpuBackend& backend, float screen_width, float screen_height) {
    state_.atlas = std::make_shared<SharedAtlas>(backend, tarnwick::FilterMode::Nearest);
    auto font = Font::load_from_bytes(state_.atlas, default_font_bytes());
    if (auto* error = std::get_if<FrameworkError>(&font)) {
        detail::fatal("failed to load the UI font: " + error->to_string());
    }
    state_.font = std::get<Font>(std::move(font));
    // Rasterizes codes 0 to 254 at size 13 up front, so these glyphs need no rasterizing during a
    // frame.
    for (std::uint32_t c = 0; c < 255; ++c) state_.font.cache_glyph(c, 13);
    {
        // cache_sprite does not lock by itself. The block ends the lock before default_skin
        // receives the same atlas.
        std::lock_guard lock(state_.atlas->mutex);
        // UI_FRAGMENT multiplies texel and colour, so this white pixel yields the plain vertex
        // colour. Id 0 is fixed, unlike the glyph ids, which come from new_unique_id.
        state_.atlas->atlas.cache_sprite(SpriteKey::id(0),
                                         gen_image_color(1, 1, Color{1, 1, 1, 1}));
    }
    state_.skin = default_skin(state_.atlas, state_.font);
    state_.root.size = Vec2{screen_width, screen_height};
    state_.root.content = Rect{0, 0, screen_width, screen_height};
}

UiWindow& Ui::window(std::uint64_t id, Vec2 position, Vec2 size, float title_height, bool movable,
                     std::optional<std::uint64_t> parent) {
    auto b = borrow();
    auto [it, inserted] = b->windows.try_emplace(id);
    UiWindow& w = it->second;
    // Position and parent are taken from the first call alone, so a window the user has dragged
    // stays where it was put. Size, title height and movable follow each call.
    if (inserted) {
        w.position = position;
        w.parent = parent;
        if (parent) {
            auto p = b->windows.find(*parent);
            if (p == b->windows.end()) detail::fatal("no entry found for key");
            // A child is listed with its parent, which must already exist, and not in focus_order;
            // it is drawn through the parent. A new top-level window goes to the front.
            p->second.children.push_back(id);
        } else {
            b->focus_order.insert(b->focus_order.begin(), id);
        }
    }
    w.size = size;
    w.title_height = title_height;
    w.movable = movable;
    // The content area lies below the title: position (10, 20), size (200, 100) and a title height
    // of 20 give (10, 40) with size 200x80.
    w.content = Rect{w.position.x, w.position.y + title_height, size.x, size.y - title_height};
    w.touched = true;
    return w;
}

void Ui::new_frame() {
    const auto [mx, my] = mouse_position();
    const Vec2 position{mx, my};
    const bool pressed = is_mouse_button_pressed(MouseButton::Left);
    const bool released = is_mouse_button_released(MouseButton::Left);
    // Both pointer calls borrow the state themselves, so they have to finish before the borrow
    // below.
    pointer_moved(position);
    if (pressed) pointer_pressed(position);

    auto s = borrow();
    if (released) {
        s->button_down = false;
        s->released = true;
        s->moving.reset();
    }
    const bool shift = is_key_down(KeyCode::LeftShift) || is_key_down(KeyCode::RightShift);
    const bool ctrl = is_key_down(KeyCode::LeftControl) || is_key_down(KeyCode::RightControl);

    // Reads the character queue to its end even while control is held, so that dropped characters
    // do not turn up in a later frame.
    while (auto c = get_char_pressed()) {
        if (ctrl) continue;
        s->ctrl = false;
        s->key_events.push_back(UiKeyEvent{*c, false, false});
    }

    for (const EditKeyEntry& entry : EDIT_KEYS) {
        const bool pressed_now = is_key_pressed(entry.key);
        if (!pressed_now && !is_key_down(entry.key)) continue;
        s->ctrl = ctrl;
        s->current_key = entry.edit;
        if (entry.edit == UiEditKey::Escape) s->escape_pressed = true;
        if (entry.edit == UiEditKey::Enter) s->enter_pressed = true;
        // Copy and cut write the selection once per press, and never an empty one.
        if (ctrl && pressed_now && (entry.edit == UiEditKey::Copy || entry.edit == UiEditKey::Cut) &&
            !s->clipboard_selection.empty()) {
            detail::get_context().host->clipboard_set(s->clipboard_selection);
        }
        // A fresh press sends an event at once because last_key still differs. While the key stays
        // down nothing is sent until finish_frame sets repeating_key, after which an event goes
        // out every frame.
        if (s->last_key != entry.edit || s->repeating_key == entry.edit) {
            s->key_events.push_back(UiKeyEvent{entry.edit, shift, ctrl});
        }
    }
    if (is_key_down(KeyCode::LeftControl) || is_key_down(KeyCode::RightControl) ||
        is_key_pressed(KeyCode::LeftControl) || is_key_pressed(KeyCode::RightControl)) {
        s->ctrl = ctrl;
    }
    const auto [wx, wy] = mouse_wheel_delta();
    // The vertical direction is flipped between the input and the UI.
    s->wheel = Vec2{wx, -wy};
}

void Ui::pointer_moved(Vec2 position) {
    auto s = borrow();
    // 0 stands for no window, so a window with id 0 could not be told apart from an empty spot.
    s->hovered = 0;
    for (std::uint64_t id : s->focus_order) {
        auto it = s->windows.find(id);
        if (it == s->windows.end()) detail::fatal("no entry found for key");
        const UiWindow& w = it->second;
        if (!w.parent && w.visible && w.contains(position)) {
            // The list runs front to back, so the first hit is the topmost window.
            s->hovered = id;
            break;
        }
    }
    if (s->modal && (s->modal->visible || s->modal->touched) && s->modal->contains(position)) {
        s->hovered = std::numeric_limits<std::uint64_t>::max();  // the modal window
    }
    s->mouse_position = position;
    if (s->moving) {
        auto it = s->windows.find(s->moving->first);
        if (it == s->windows.end()) detail::fatal("no entry found for key");
        UiWindow& w = it->second;
        // The stored offset is where the window was grabbed. Pressed at (120, 45) with the window
        // at (100, 40), it is (20, 5); moving to (150, 60) puts the window at (130, 55) and shifts
        // its content by (30, 15).
        const Vec2 moved{position.x - s->moving->second.x, position.y - s->moving->second.y};
        const float dx = moved.x - w.position.x, dy = moved.y - w.position.y;
        w.position = moved;
        w.content.x += dx;
        w.content.y += dy;
    }
}

void Ui::pointer_pressed(Vec2 position) {
    auto s = borrow();
    s->button_down = true;
    s->pressed = true;
    s->click_position = position;
    // A press on the modal window leaves the stacking order alone and cannot start dragging a
    // window behind it.
    if (s->modal && s->modal->visible && s->modal->contains(position)) return;
    for (std::size_t i = 0; i < s->focus_order.size(); ++i) {
        const std::uint64_t id = s->focus_order[i];
        auto it = s->windows.find(id);
        if (it == s->windows.end()) detail::fatal("no entry found for key");
        const UiWindow& w = it->second;
        // The lower edge is not tested here but further down, after the title bar check.
        if (!w.visible || w.parent || position.x < w.position.x ||
            position.x >= w.position.x + w.size.x || w.position.y > position.y) {
            continue;
        }
        if (position.y < w.position.y + w.title_height && w.movable) {
            s->moving = std::make_pair(id, Vec2{position.x - w.position.x, position.y - w.position.y});
        }
        if (position.y < w.position.y + w.size.y) {
            // Brings the window to the front. The loop has to end here because the list it walks
            // has changed, and windows further back must not react to the same press.
            s->focus_order.erase(s->focus_order.begin() + static_cast<std::ptrdiff_t>(i));
            s->focus_order.insert(s->focus_order.begin(), id);
            return;
        }
    }
}

// Draws a window before its children, so that the children appear on top. The offset is passed
// down unchanged.
void Ui::mesh_window(UiState& state, const UiWindow& window, Vec2 offset) {
    for (const UiDrawCommand& command : window.draw_list) {
        rasterize_draw_list(meshes_, command.moved_by(offset.x, offset.y));
    }
    for (std::uint64_t child_id : window.children) {
        auto it = state.windows.find(child_id);
        if (it == state.windows.end()) detail::fatal("no entry found for key");
        const UiWindow& child = it->second;
        const Rect& c = window.content;
        // Strict comparisons skip a child that merely touches the edge: with content from x = 0 to
        // 100, a child at 100 is left out. A skipped child takes its own children with it.
        const bool overlaps_x = child.position.x < c.x + c.w && child.position.x + child.size.x > c.x;
        const bool overlaps_y = child.position.y < c.y + c.h && child.position.y + child.size.y > c.y;
        if (overlaps_x && overlaps_y) mesh_window(state, child, offset);
    }
}

// Collects in painting order: the root, windows from back to front, the modal window, then the
// dragged one, so later meshes cover earlier ones.
void Ui::collect_meshes(UiState& state) {
    mesh_window(state, state.root, Vec2{});
    for (auto it = state.focus_order.rbegin(); it != state.focus_order.rend(); ++it) {
        auto w = state.windows.find(*it);
        if (w == state.windows.end()) detail::fatal("no entry found for key");
        if (w->second.visible) mesh_window(state, w->second, Vec2{});
    }
    if (state.modal && state.modal->visible) mesh_window(state, *state.modal, Vec2{});
    if (state.dragged) {
        auto w = state.windows.find(state.dragged->first);
        if (w == state.windows.end()) detail::fatal("no entry found for key");
        const Vec2 offset{state.mouse_position.x - state.dragged->second.x,
                          state.mouse_position.y - state.dragged->second.y};
        // The dragged window's own commands are added a second time, shifted to follow the
        // pointer; its children are not included.
        for (const UiDrawCommand& command : w->second.draw_list) {
            rasterize_draw_list(meshes_, command.moved_by(offset.x, offset.y));
        }
    }
}

void Ui::render(tarnwick::GpuBackend& backend, GlBatcher& batcher) {
    // The material is created on the first render and kept for later ones.
    if (!material_) {
        MaterialSpec spec;
        spec.params = default_pipeline_params();
        auto made = create_material(detail::UI_VERTEX, detail::UI_FRAGMENT, spec);
        if (auto* error = std::get_if<tarnwick::GlShaderError>(&made)) {
            detail::fatal("failed to create the UI material: " + error->to_string());
        }
        material_ = std::get<MaterialHandle>(std::move(made));
    }
    {
        auto s = borrow();
        meshes_.clear();
        collect_meshes(*s);
        // texture changes members of the atlas, so the lock has to be held. The id is fetched on
        // every render because growth may have replaced the texture.
        std::lock_guard lock(s->atlas->mutex);
        const tarnwick::TextureId atlas_texture = s->atlas->atlas.texture(backend);
        batcher.set_texture(atlas_texture);
        use_material(*material_);
        for (const UiMesh& mesh : meshes_) {
            if (mesh.indices.empty()) continue;  // nothing to draw; no zero-sized call
            if (mesh.texture) {
                batcher.set_texture_handle(&*mesh.texture);
            } else {
                batcher.set_texture(atlas_texture);
            }
            if (mesh.clip) {
                // Fractions are cut off towards zero, and a huge clip value saturates instead of
                // overflowing.
                batcher.set_clip(IRect{to_i32(mesh.clip->x), to_i32(mesh.clip->y),
                                       to_i32(mesh.clip->w), to_i32(mesh.clip->h)});
            } else {
                batcher.set_clip(std::nullopt);
            }
            batcher.set_primitive(BatchPrimitive::Triangles);
            batcher.geometry(mesh.vertices, mesh.indices);
        }
        batcher.set_texture(std::nullopt);
        use_default_material();
    }
    // finish_frame borrows the state too, so it runs after the block above has released it.
    finish_frame(get_frame_time());
}

void Ui::finish_frame(float frame_time) {
    auto s = borrow();
    s->root.size = Vec2{screen_width(), screen_height()};
    s->root.content = Rect{0, 0, s->root.size.x, s->root.size.y};
    s->frame += 1;
    // Advanced before the key repeat code below, which compares against it.
    s->time += frame_time;

    s->wheel = Vec2{};
    s->pressed = s->released = s->ctrl = s->escape_pressed = s->enter_pressed = false;
    // Events live for one frame; those not handled by now are dropped.
    s->key_events = {};
    s->no_window_hovered = s->hovered == 0;

    // Picks the focus for the next frame. A request with nothing focused chooses the last index, 2
    // when three were counted, or none when the count is 0. A request with focused equal to the
    // count wraps to 0. Otherwise the current values carry over.
    if (s->focus_request && !s->focused) {
        s->next_focus = {true, s->focusable_count == 0 ? std::nullopt
                                                       : std::optional(s->focusable_count - 1)};
    } else if (s->focus_request && s->focused == s->focusable_count) {
        s->next_focus = {true, 0};
    } else {
        s->next_focus = {s->focus_request, s->focused};
    }
    s->focus_request = false;
    s->focusable_count = 0;

    const std::optional<UiEditKey> c = s->current_key;
    s->current_key.reset();
    // A changed key, including a release to none, restarts the delay. Holding one key for more
    // than 0.5 on the time counter makes it repeat.
    if (c != s->last_key) {
        s->last_key = c;
        s->repeat_start = s->time;
        s->repeating_key.reset();
    } else if (s->time - s->repeat_start > 0.5f) {
        s->repeating_key = c;
    }

    // Windows not declared this frame stay in the map and keep their position, but become
    // invisible.
    for (auto& [id, w] : s->windows) reset_window_frame(w);
    if (s->modal) reset_window_frame(*s->modal);
    reset_window_frame(s->root);
}

}  // namespace orbispane
