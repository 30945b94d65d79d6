// GIF through giflib: the first frame, drawn onto the logical screen with its
// transparent colour; later frames are not read.
#include "net/decode/image_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace quarn_dom {

namespace {

// Cursor over the borrowed bytes; gif_read keeps at no greater than bytes.size().
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// giflib's input callback. It may return fewer bytes than wanted, and 0 at the end, which giflib
// treats as a read failure.
extern "C" int gif_read(GifFileType* gif, GifByteType* out, int want) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // A negative want becomes 0 before the cast, which would otherwise turn it into a huge size.
    // Capping at the remainder also keeps the next subtraction from wrapping.
    std::size_t n = std::min<std::size_t>(std::size_t(std::max(want, 0)), reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.data() + reader->at, n);
    reader->at += n;
    return int(n);
}

// Closes the giflib handle on each return path of decode_gif; null means opening failed and there
// is nothing to close.
struct GifFile {
    GifFileType* gif = nullptr;
    ~GifFile() {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

// GifErrorString gives null for a code it doesn't know, and a null must not be appended to a
// std::string.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "decoding failed");
}

}  // namespace

// Walks the records until the first image descriptor, remembering the transparent index met on the
// way, then reads that frame as palette indices and paints it onto an RGBA canvas.
ImageDecodeResult decode_gif(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    MemoryReader reader{bytes};
    int error = 0;
    GifFile file{DGifOpen(&reader, gif_read, &error)};
    GifFileType* gif = file.gif;
    if (!gif) return {gif_error(error)};

    // This constant is -1, which no pixel index equals, so without a graphics control block
    // nothing is skipped as transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return {gif_error(gif->Error)};
        if (record == TERMINATE_RECORD_TYPE) return {std::string("GIF: no image")};
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return {gif_error(gif->Error)};
            // ext[0] is the block's length and its data starts at ext + 1, so the length is tested
            // before the fields are read.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be consumed, or the next record type would be read
            // from the middle of this extension. giflib sets ext to null at the end.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return {gif_error(gif->Error)};
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return {gif_error(gif->Error)};
        const GifImageDesc& desc = gif->Image;
        // A zero screen size falls back to the frame's own size.
        std::uint32_t canvas_w = gif->SWidth > 0 ? std::uint32_t(gif->SWidth) : std::uint32_t(desc.Width);
        std::uint32_t canvas_h = gif->SHeight > 0 ? std::uint32_t(gif->SHeight) : std::uint32_t(desc.Height);
        // Canvas and frame are checked separately because each sizes its own buffer and the frame
        // may exceed the canvas. The sign tests come before the casts to unsigned.
        if (!image_size_allowed(canvas_w, canvas_h, limit) || desc.Width <= 0 || desc.Height <= 0 ||
            !image_size_allowed(std::uint64_t(desc.Width), std::uint64_t(desc.Height), limit))
            return {std::string("GIF: image too large")};
        // A frame's local palette takes precedence over the global one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return {std::string("GIF: no colour map")};

        std::vector<GifPixelType> indices(std::size_t(desc.Width) * std::size_t(desc.Height));
        auto read_row = [&](int row) {
            return DGifGetLine(gif, indices.data() + std::size_t(row) * std::size_t(desc.Width), desc.Width);
        };
        if (desc.Interlace) {
            // Interlaced rows arrive in four passes. With height 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9; read_row stores each at its final place.
            static constexpr int START[4] = {0, 4, 2, 1};
            static constexpr int STEP[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = START[pass]; row < desc.Height; row += STEP[pass])
                    if (read_row(row) == GIF_ERROR) return {gif_error(gif->Error)};
        } else {
            for (int row = 0; row < desc.Height; ++row)
                if (read_row(row) == GIF_ERROR) return {gif_error(gif->Error)};
        }

        RgbaImage out;
        out.width = canvas_w;
        out.height = canvas_h;
        // Zero fill leaves whatever the frame doesn't cover fully transparent.
        out.pixels.assign(std::size_t(canvas_w) * canvas_h * 4, 0);
        for (int y = 0; y < desc.Height; ++y) {
            // The frame may lie partly outside the canvas; such pixels are dropped here and in the
            // column test below.
            std::int64_t cy = std::int64_t(desc.Top) + y;
            if (cy < 0 || cy >= std::int64_t(canvas_h)) continue;
            for (int x = 0; x < desc.Width; ++x) {
                std::int64_t cx = std::int64_t(desc.Left) + x;
                if (cx < 0 || cx >= std::int64_t(canvas_w)) continue;
                int index = indices[std::size_t(y) * std::size_t(desc.Width) + std::size_t(x)];
                // An index beyond the palette is left transparent, which also keeps the lookup
                // below in bounds.
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                // With a canvas 10 wide, cx 3 and cy 2 give byte offset (2 * 10 + 3) * 4 = 92.
                std::uint8_t* p = out.pixels.data() + (std::size_t(cy) * canvas_w + std::size_t(cx)) * 4;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = 255;
            }
        }
        return {std::move(out)};
    }
}

}  // namespace quarn_dom
