#pragma once
// The immediate-mode UI: windows declared afresh every frame, each with a draw list, rendered
// on top of the frame through the batcher. The UI takes the frame's input at the start of
// every frame (new_frame), turns the draw lists into meshes and hands them to the batcher
// (render), then ends its frame (finish_frame).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <orbispane/camera.hpp>
#include <orbispane/math.hpp>
#include <orbispane/quad_gl.hpp>
#include <orbispane/text.hpp>
#include <orbispane/texture.hpp>

namespace orbispane {

// ---- Skin ----

struct UiStyle {
    std::array<Color, 8> colors{};  // slots 5 to 7 are text colours
    std::array<std::optional<std::uint64_t>, 3> backgrounds;  // normal, hovered, clicked
    std::array<std::optional<std::array<float, 4>>, 3> values;  // colour, margins, margins
    std::optional<Font> font;
    std::uint16_t font_size = 16;
    bool flag = false;
};

struct UiStyleBuilder {
    std::array<Color, 8> colors{};
    std::array<std::optional<Image>, 3> backgrounds;
    std::array<std::optional<std::array<float, 4>>, 3> values;
    std::optional<Font> font;
    std::uint16_t font_size = 16;
    bool flag = false;
    std::shared_ptr<SharedAtlas> atlas;
};

struct UiSkin {
    std::array<UiStyle, 11> styles;
    std::array<float, 4> numbers{2.0f, 14.0f, 10.0f, 3.0f};
};

UiStyle build_style(UiStyleBuilder builder);
UiSkin default_skin(const std::shared_ptr<SharedAtlas>& atlas, const Font& font);

// ---- Drawing commands and meshes ----

struct UiDrawCommand {
    struct Quad { Rect dest; Rect uv; Color color; };
    struct Rectangle { std::optional<Color> fill; std::optional<Color> stroke; Rect rect; Rect uv; };
    struct NinePatch {
        std::optional<std::array<float, 4>> margins;  // left, right, bottom, top
        std::optional<std::array<float, 4>> source_margins;
        Rect dest;
        Rect source;
        Color color;
    };
    struct Triangle { Vec2 uv; Color color; std::array<Vec2, 3> points; };
    struct Line { Vec2 uv; Color color; Vec2 start; Vec2 end; };
    struct RawTexture { TextureHandle texture; Rect dest; };
    struct Clip { std::optional<Rect> rect; };

    std::variant<Quad, Rectangle, NinePatch, Triangle, Line, RawTexture, Clip> kind;

    // Every position moved by (dx, dy); sizes, uvs, colours and textures unchanged.
    UiDrawCommand moved_by(float dx, float dy) const;
};

struct UiMesh {
    std::vector<BatchVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::optional<TextureHandle> texture;  // none: the UI atlas
    std::optional<Rect> clip;

    void push_quad(Rect rect, Rect uv, Color color);
    void push_line(Vec2 start, Vec2 end, float thickness, Vec2 uv, Color color);
};

// Appends one command's geometry to the mesh list.
void rasterize_draw_list(std::vector<UiMesh>& meshes, const UiDrawCommand& command);

// ---- Windows and input ----

enum class UiEditKey : std::uint8_t {
    Up = 0, Down = 1, Right = 2, Left = 3, Backspace = 4, Delete = 5, Enter = 6, Tab = 7,
    Home = 8, End = 9, Escape = 11, SelectAll = 12, Undo = 13, Redo = 14, Copy = 15,
    Paste = 16, Cut = 17,
};

struct UiKeyEvent {
    std::variant<std::uint32_t, UiEditKey> key;  // a character or an edit key
    bool shift = false;
    bool ctrl = false;
};

struct UiWindow {
    std::optional<std::uint64_t> parent;
    Vec2 position;
    Vec2 size;
    float title_height = 0;
    bool movable = false;
    std::vector<UiDrawCommand> draw_list;
    std::vector<std::uint64_t> children;
    Rect content;  // visible content rectangle
    bool touched = false;
    bool visible = false;
    Vec2 cursor;

    bool contains(Vec2 p) const {
        return p.x >= position.x && p.x < position.x + size.x && p.y >= position.y &&
               p.y < position.y + size.y;
    }
};

struct UiState {
    // drawing resources
    std::shared_ptr<SharedAtlas> atlas;
    Font font;
    UiSkin skin;
    std::vector<UiSkin> skin_stack;
    // windows
    std::map<std::uint64_t, UiWindow> windows;
    std::vector<std::uint64_t> focus_order;  // index 0 = topmost
    UiWindow root;
    std::optional<UiWindow> modal;
    // pointer
    Vec2 mouse_position, click_position;
    bool button_down = false, pressed = false, released = false;
    Vec2 wheel;
    std::uint64_t hovered = 0;
    bool no_window_hovered = true;
    std::optional<std::pair<std::uint64_t, Vec2>> moving;
    std::optional<std::pair<std::uint64_t, Vec2>> dragged;
    // keyboard
    std::vector<UiKeyEvent> key_events;
    bool ctrl = false, escape_pressed = false, enter_pressed = false;
    std::optional<UiEditKey> current_key, last_key, repeating_key;
    float repeat_start = 0;
    // focus cycling
    bool focus_request = false;
    std::optional<std::size_t> focused;
    std::size_t focusable_count = 0;
    std::pair<bool, std::optional<std::size_t>> next_focus{false, std::nullopt};
    // clipboard
    std::string clipboard_selection;
    // time
    std::uint64_t frame = 0;
    float time = 0;
};

class Ui {
public:
    Ui(tarnwick::GpuBackend& backend, float screen_width, float screen_height);

    void new_frame();
    void render(tarnwick::GpuBackend& backend, GlBatcher& batcher);
    void finish_frame(float frame_time);
    void pointer_moved(Vec2 position);
    void pointer_pressed(Vec2 position);

    // Declares a window for this frame (creating it on first use) and returns it.
    UiWindow& window(std::uint64_t id, Vec2 position, Vec2 size, float title_height, bool movable,
                     std::optional<std::uint64_t> parent = std::nullopt);

    const std::vector<UiMesh>& meshes() const noexcept { return meshes_; }

    // Exclusive access to the state; a second borrow while one is held is fatal.
    class Borrow {
    public:
        explicit Borrow(Ui& ui);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        UiState* operator->() const noexcept { return state_; }
        UiState& operator*() const noexcept { return *state_; }

    private:
        bool* flag_;
        UiState* state_;
    };
    Borrow borrow() { return Borrow(*this); }

private:
    void collect_meshes(UiState& state);
    void mesh_window(UiState& state, const UiWindow& window, Vec2 offset);

    std::vector<UiMesh> meshes_;
    std::optional<MaterialHandle> material_;
    UiState state_;
    bool borrowed_ = false;
};

}  // namespace orbispane
