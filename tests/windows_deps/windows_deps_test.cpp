// The Windows build's third-party libraries, each used the way the engines use it,
// under Wine: decoders on sample files made by the formats' own encoders, fonts
// through FreeType, WOFF2 and HarfBuzz, and the text services of ICU from the data
// linked into the program. Expected values are the Linux build's answers (same
// library versions, same font).
#include <expat.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <hb-icu.h>
#include <hb-ot.h>
#include <hb.h>
#include <png.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <woff2/decode.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#if TROVANE_TEST_HAVE_TBB
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/task_arena.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;

// A missing file is recorded as a failure but does not stop the caller, which goes on with an
// empty buffer; the fatal ASSERT macros cannot be used in a function that returns a value.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string sample(const std::string& name) { return std::string(WINDOWS_DEPS_SAMPLES) + "/" + name; }
std::string font(const std::string& name) { return std::string(TROVANE_FONT_DIR) + "/" + name; }

struct Rgba {
  int r, g, b, a;
};

// Every pixel of an RGBA image within `tolerance` of `want` (lossy formats drift a little).
::testing::AssertionResult all_pixels(const unsigned char* px, int w, int h, Rgba want, int tolerance = 0) {
  // An image with no pixels passes, so callers need to check the dimensions themselves. With
  // tolerance 8, a wanted blue of 255 accepts 247 and up.
  for (int i = 0; i < w * h; ++i) {
    const unsigned char* p = px + 4 * i;
    if (std::abs(p[0] - want.r) > tolerance || std::abs(p[1] - want.g) > tolerance ||
        std::abs(p[2] - want.b) > tolerance || std::abs(p[3] - want.a) > tolerance)
      return ::testing::AssertionFailure() << "pixel " << i << " is " << int(p[0]) << "," << int(p[1]) << ","
                                           << int(p[2]) << "," << int(p[3]);
  }
  return ::testing::AssertionSuccess();
}

TEST(WindowsDepsZlib, CompressesAndInflates) {
  std::string text(10000, 'x');
  // Every seventh byte becomes a letter that depends on its position (index 7 gives 'h', 28 gives
  // 'c'), so the text compresses well without being one single run.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
  // The worst-case size for this input. compress2 takes it as the buffer's capacity and replaces
  // it with the number of bytes written.
  uLongf packed_size = compressBound(uLong(text.size()));
  Bytes packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, reinterpret_cast<const Bytes::value_type*>(text.data()),
                      uLong(text.size()), 9),
            Z_OK);
  // For 10000 bytes of input the packed form has to stay below 2500.
  EXPECT_LT(packed_size, text.size() / 4);
  std::string back(text.size(), '\0');
  uLongf back_size = uLongf(back.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytes::value_type*>(back.data()), &back_size, packed.data(), packed_size),
            Z_OK);
  EXPECT_EQ(back, text);
  // A damaged stream is refused, not inflated into garbage.
  packed[packed_size / 2] ^= 0x55;
  // uncompress also uses this argument both ways, capacity in and length out, so it is set again
  // before the second call. A zlib stream ends in a checksum, which catches damage that still
  // decodes.
  back_size = uLongf(back.size());
  EXPECT_NE(uncompress(reinterpret_cast<Bytes::value_type*>(back.data()), &back_size, packed.data(), packed_size),
            Z_OK);
}

TEST(WindowsDepsExpat, ParsesAndReportsErrors) {
  struct Seen {
    std::vector<std::string> elements;
    std::string text;
  } seen;
  // Returns whether the document was well formed and the line the parser stopped on; elements and
  // text are left in seen.
  auto parse = [&seen](const std::string& xml) {
    // Clears what an earlier call collected, as the handlers only append.
    seen = {};
    XML_Parser p = XML_ParserCreate("UTF-8");
    // The handlers are plain C callbacks and cannot capture, so they reach seen through this
    // pointer.
    XML_SetUserData(p, &seen);
    XML_SetElementHandler(
        p,
        [](void* d, const XML_Char* name, const XML_Char** attrs) {
          std::string e = name;
          // The attribute list alternates names and values and ends with a null pointer, hence the
          // step of two.
          for (int i = 0; attrs[i]; i += 2) e += std::string(" ") + attrs[i] + "=" + attrs[i + 1];
          static_cast<Seen*>(d)->elements.push_back(e);
        },
        [](void*, const XML_Char*) {});
    // Expat may deliver one run of text in several pieces, for example around "&amp;", so each
    // piece is appended. The length is explicit because the text is not null-terminated.
    XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int n) { static_cast<Seen*>(d)->text.append(s, n); });
    // The last argument marks this as the final chunk, so elements left open count as errors too.
    bool ok = XML_Parse(p, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
    // Has to be read before the parser is freed.
    XML_Size line = XML_GetCurrentLineNumber(p);
    XML_ParserFree(p);
    return std::make_pair(ok, line);
  };
  auto [ok, line] = parse("<svg width=\"10\"><g id='a'>x &amp; &#x4E2D;</g></svg>");
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen.elements, (std::vector<std::string>{"svg width=10", "g id=a"}));
  EXPECT_EQ(seen.text, "x & \xE4\xB8\xAD");
  std::tie(ok, line) = parse("<svg>\n<g>\n</svg>");
  EXPECT_FALSE(ok);
  EXPECT_EQ(line, 3u);
}

// --- Images: the samples are made at test time by ImageMagick and img2webp.

TEST(WindowsDepsImages, PngDecodes) {
  // Left and right are the colours wanted in the two halves of each picture; a right colour with
  // alpha 0 has only its alpha compared.
  struct Case {
    const char* file;
    int w, h;
    Rgba left, right;
  } cases[] = {
      {"png8.png", 32, 24, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"png16.png", 32, 24, {0, 0, 255, 255}, {0, 0, 255, 255}},
      {"interlaced.png", 32, 24, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"palette_trns.png", 32, 24, {0, 255, 0, 255}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes data = read_file(sample(c.file));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, data.data(), data.size())) << image.message;
    // Set after the header is read, because that call fills in the file's own format. It makes
    // libpng convert 16-bit and palette images to four 8-bit channels as well.
    image.format = PNG_FORMAT_RGBA;
    ASSERT_EQ(int(image.width), c.w);
    ASSERT_EQ(int(image.height), c.h);
    // The size depends on the format chosen above and on the dimensions from the header.
    Bytes px(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) << image.message;
    for (int y = 0; y < c.h; ++y) {
      EXPECT_TRUE(all_pixels(&px[4 * y * c.w], c.w / 2, 1, c.left));
      Rgba right = c.right;
      if (right.a == 0) {  // transparent: only alpha is meaningful
        // Pixels are four bytes with alpha last: in a 32-pixel row, x = 16 on row 1 has its alpha
        // at 4 * (32 + 16) + 3 = 195.
        for (int x = c.w / 2; x < c.w; ++x) EXPECT_EQ(px[4 * (y * c.w + x) + 3], 0);
      } else {
        EXPECT_TRUE(all_pixels(&px[4 * (y * c.w + c.w / 2)], c.w / 2, 1, right));
      }
    }
  }
  // A cut-off file ends in libpng's error path (a longjmp through the decoder), not a crash.
  Bytes cut = read_file(sample("truncated_png8.png"));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The cut may already show while the header is read. Only if that succeeds does the pixel read
  // have to fail.
  if (png_image_begin_read_from_memory(&image, cut.data(), cut.size())) {
    image.format = PNG_FORMAT_RGBA;
    Bytes px(PNG_IMAGE_SIZE(image));
    EXPECT_FALSE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  }
  // Releases what a failed header read may leave behind; after png_image_finish_read there is
  // nothing left to free and the call does nothing.
  png_image_free(&image);
}

// mgr has to stay the first member: libjpeg only knows a pointer to it, and the error handler
// casts that pointer back to the whole struct to find jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Decodes a JPEG to RGB; empty on a libjpeg error.
Bytes decode_jpeg(const Bytes& data, int& w, int& h) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  // This handler must not return to libjpeg, and the library's default one ends the process.
  // Jumping back to the setjmp below turns an error into an empty result.
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  err.mgr.output_message = [](j_common_ptr) {};
  // Declared before setjmp so that the jump does not leave its scope and skip its destructor.
  Bytes rgb;
  // Returns 0 when first called and 1 when the error handler jumps here. info was zeroed at its
  // declaration, so destroying it also works if the error came before the decoder was set up.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Reading the header picks a default output colour space, so this choice has to come after it
  // and before decompression starts.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The output dimensions are final only once decompression has started.
  w = int(info.output_width);
  h = int(info.output_height);
  rgb.resize(size_t(w) * h * 3);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, which drives both the loop and the row
    // address: at width 64, row 10 starts at byte 10 * 64 * 3 = 1920.
    JSAMPROW row = &rgb[size_t(info.output_scanline) * w * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rgb;
}

TEST(WindowsDepsImages, JpegDecodes) {
  for (const char* file : {"baseline.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(file);
    int w = 0, h = 0;
    Bytes rgb = decode_jpeg(read_file(sample(file)), w, h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    Bytes rgba;
    // Widens RGB to RGBA with full alpha so that all_pixels can be used on it.
    for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    EXPECT_TRUE(all_pixels(rgba.data(), w, h, {0, 0, 255, 255}, 8));
  }
  // Not a JPEG: libjpeg's error exit jumps back out.
  int w = 0, h = 0;
  // A PNG does not begin with a JPEG marker, so reading the header already fails.
  EXPECT_TRUE(decode_jpeg(read_file(sample("png8.png")), w, h).empty());
}

TEST(WindowsDepsImages, WebpDecodesStillAndAnimated) {
  struct Case {
    const char* file;
    int w, h;
    Rgba left, right;
    int tolerance;
  } cases[] = {
      {"lossy.webp", 64, 48, {0, 0, 255, 255}, {0, 0, 255, 255}, 8},
      {"lossless_alpha.webp", 32, 24, {0, 255, 0, 255}, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes data = read_file(sample(c.file));
    int w = 0, h = 0;
    // The pixels are allocated by libwebp, so WebPFree has to release them, on early returns as
    // well.
    std::unique_ptr<uint8_t, void (*)(void*)> px(WebPDecodeRGBA(data.data(), data.size(), &w, &h), WebPFree);
    ASSERT_TRUE(px);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    for (int y = 0; y < h; ++y) {
      EXPECT_TRUE(all_pixels(px.get() + 4 * y * w, w / 2, 1, c.left, c.tolerance));
      if (c.right.a == 0) {
        for (int x = w / 2; x < w; ++x) EXPECT_EQ(px.get()[4 * (y * w + x) + 3], 0);
      } else {
        EXPECT_TRUE(all_pixels(px.get() + 4 * (y * w + w / 2), w / 2, 1, c.right, c.tolerance));
      }
    }
  }
  // The animation's frames through the demuxer: red, then blue.
  Bytes anim = read_file(sample("animated.webp"));
  // Only points into anim, which has to outlive the demuxer.
  WebPData wd{anim.data(), anim.size()};
  WebPDemuxer* demux = WebPDemux(&wd);
  ASSERT_TRUE(demux);
  EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), 2u);
  Rgba want[] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  // The demuxer counts frames from 1; asking for frame 0 would give the last one.
  for (int n = 1; n <= 2; ++n) {
    WebPIterator it;
    ASSERT_TRUE(WebPDemuxGetFrame(demux, n, &it));
    int w = 0, h = 0;
    // Decodes the frame's own bitstream, without drawing it over the frames before it.
    std::unique_ptr<uint8_t, void (*)(void*)> px(WebPDecodeRGBA(it.fragment.bytes, it.fragment.size, &w, &h),
                                                  WebPFree);
    ASSERT_TRUE(px);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(it.duration, 100);
    EXPECT_TRUE(all_pixels(px.get(), w, h, want[n - 1]));
    WebPDemuxReleaseIterator(&it);
  }
  WebPDemuxDelete(demux);
}

TEST(WindowsDepsImages, GifDecodesFramesAndRefusesCutFile) {
  // The position in an in-memory file, handed to giflib as its user data.
  struct Reader {
    const Bytes* data;
    size_t at;
  };
  auto slurp = [](const Bytes& data, int& error) -> GifFileType* {
    Reader r{&data, 0};
    GifFileType* gif = DGifOpen(&r,
                                [](GifFileType* g, GifByteType* out, int n) {
                                  auto* rd = static_cast<Reader*>(g->UserData);
                                  // Near the end of the data fewer bytes than asked for are handed
                                  // over; giflib takes the short count as a read error, which is
                                  // how the cut file gets refused.
                                  int take = int(std::min<size_t>(size_t(n), rd->data->size() - rd->at));
                                  std::copy_n(rd->data->data() + rd->at, take, out);
                                  rd->at += size_t(take);
                                  return take;
                                },
                                &error);
    // DGifSlurp reads the whole file at once. That matters because r is local: the GIF returned to
    // the caller must not be read from any further.
    if (gif && DGifSlurp(gif) != GIF_OK) {
      // Copied out before the close, which frees the struct holding it.
      error = gif->Error;
      DGifCloseFile(gif, nullptr);
      return nullptr;
    }
    return gif;
  };
  int error = 0;
  GifFileType* gif = slurp(read_file(sample("animated.gif")), error);
  ASSERT_TRUE(gif) << GifErrorString(error);
  ASSERT_EQ(gif->ImageCount, 2);
  EXPECT_EQ(gif->SWidth, 20);
  Rgba want[] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  for (int n = 0; n < 2; ++n) {
    const SavedImage& frame = gif->SavedImages[n];
    // A frame's own palette takes precedence over the one shared by the file.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_TRUE(map);
    // RasterBits holds palette indexes, not colours. Only the first pixel of each frame is
    // compared.
    const GifColorType& c = map->Colors[frame.RasterBits[0]];
    EXPECT_EQ(c.Red, want[n].r);
    EXPECT_EQ(c.Green, want[n].g);
    EXPECT_EQ(c.Blue, want[n].b);
  }
  DGifCloseFile(gif, nullptr);
  EXPECT_EQ(slurp(read_file(sample("truncated_animated.gif")), error), nullptr);
}

// --- Fonts.

struct FtFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // FreeType reads the font from the caller's buffer without copying it, so data has to outlive
  // this object.
  explicit FtFace(const Bytes& data) {
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Memory_Face(lib, data.data(), FT_Long(data.size()), 0, &face), 0);
  }
  ~FtFace() {
    // The face goes before its library, and is null when the font could not be opened.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

TEST(WindowsDepsFonts, FreeTypeRendersTtfAndWoff2Alike) {
  Bytes ttf = read_file(font("Outfit_400Regular.ttf"));
  Bytes woff2 = read_file(sample("Outfit.woff2"));
  // WOFF2 read by FreeType itself (its Brotli support), and converted by the woff2 library.
  Bytes converted(woff2::ComputeWOFF2FinalSize(woff2.data(), woff2.size()));
  // Writes into converted and never past the size given here.
  woff2::WOFF2MemoryOut out(converted.data(), converted.size());
  ASSERT_TRUE(woff2::ConvertWOFF2ToTTF(woff2.data(), woff2.size(), &out));
  // The size computed beforehand comes from the file's header, so the buffer is cut to what was
  // really written.
  converted.resize(out.Size());

  struct Glyph {
    long glyphs;
    int width, rows, advance, ink;
  };
  // Renders one 'A' and reduces it to numbers that can be compared between fonts. A font that does
  // not open gives all zeros, which the lower limits on the TTF result catch.
  auto render_a = [](const Bytes& data) {
    FtFace f(data);
    Glyph g{};
    if (!f.face) return g;
    g.glyphs = f.face->num_glyphs;
    // The size is in 1/64 points: 48 points at 96 dpi make 64 pixels per em.
    EXPECT_EQ(FT_Set_Char_Size(f.face, 0, 48 * 64, 96, 96), 0);
    EXPECT_EQ(FT_Load_Glyph(f.face, FT_Get_Char_Index(f.face, 'A'), FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = f.face->glyph->bitmap;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.advance = int(f.face->glyph->advance.x);
    // Rows are addressed by pitch, not width, since they may be padded. A pixel counts as ink when
    // its coverage is above 128 of 255.
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x) g.ink += bm.buffer[y * bm.pitch + x] > 128;
    return g;
  };
  Glyph from_ttf = render_a(ttf);
  EXPECT_GT(from_ttf.glyphs, 100);
  EXPECT_GT(from_ttf.ink, 200);
  EXPECT_GT(from_ttf.rows, 30);
  for (const Bytes* other : {&woff2, &converted}) {
    Glyph g = render_a(*other);
    EXPECT_EQ(g.glyphs, from_ttf.glyphs);
    EXPECT_EQ(g.width, from_ttf.width);
    EXPECT_EQ(g.rows, from_ttf.rows);
    EXPECT_EQ(g.advance, from_ttf.advance);
    EXPECT_EQ(g.ink, from_ttf.ink);
  }
  // Not a font at all.
  FT_Library lib;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  // Only the first 100 bytes are offered, too few for the font to be unpacked.
  EXPECT_NE(FT_New_Memory_Face(lib, woff2.data(), 100, 0, &face), 0);
  FT_Done_FreeType(lib);
}

TEST(WindowsDepsFonts, HarfBuzzShapesAsOnLinux) {
  // cluster is the byte offset in the UTF-8 text of the first character a glyph stands for. In
  // "office AV" it goes from 1 to 3, so glyph 257 covers both letters f, and nine characters give
  // eight glyphs.
  struct Glyph {
    unsigned id, cluster;
    int advance;
    bool operator==(const Glyph&) const = default;
  };
  // The Linux build's HarfBuzz 6.0.0 on Outfit 400 at 1000 units: kerning ("Tr", "AV",
  // "Wa") and the "ffi" ligature.
  struct Case {
    const char* text;
    std::vector<Glyph> want;
  } cases[] = {
      {"Trovane", {{86, 0, 519}, {194, 1, 386}, {181, 2, 548}, {217, 3, 493}, {118, 4, 582}, {175, 5, 548}, {140, 6, 536}}},
      {"office AV",
       {{181, 0, 551}, {257, 1, 682}, {156, 3, 224}, {131, 4, 480}, {140, 5, 536}, {301, 6, 180}, {1, 7, 601}, {99, 8, 688}}},
      {"Wave.", {{100, 0, 908}, {118, 1, 582}, {217, 2, 493}, {140, 3, 536}, {303, 4, 290}}},
  };
  Bytes ttf = read_file(font("Outfit_400Regular.ttf"));
  // Read-only mode makes the blob refer to the bytes in ttf instead of copying them, so ttf has to
  // outlive it.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(ttf.data()), unsigned(ttf.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hbfont = hb_font_create(face);
  // A new font is scaled to the face's units per em, so the advances in the table are in
  // thousandths of an em.
  ASSERT_EQ(hb_face_get_upem(face), 1000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hb_buffer_t* buf = hb_buffer_create();
    // A length of -1 means the text ends at its null byte; the second -1 takes everything from
    // offset 0.
    hb_buffer_add_utf8(buf, c.text, -1, 0, -1);
    // Shaping needs a direction and a script, which this derives from the text itself.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(hbfont, buf, nullptr, 0);
    unsigned n = 0;
    // After shaping, n is the number of glyphs, not of characters. Both arrays belong to the
    // buffer, so their values are copied before it is destroyed.
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<Glyph> got;
    for (unsigned i = 0; i < n; ++i) got.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance});
    // Compared separately because the check after it only reports true or false.
    EXPECT_EQ(got.size(), c.want.size());
    EXPECT_TRUE(got == c.want);
    hb_buffer_destroy(buf);
  }
  hb_font_destroy(hbfont);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  // HarfBuzz's ICU character functions.
  hb_unicode_funcs_t* icu = hb_icu_get_unicode_funcs();
  EXPECT_EQ(hb_unicode_script(icu, 0x0E01), HB_SCRIPT_THAI);
  EXPECT_EQ(hb_unicode_script(icu, 0x05D0), HB_SCRIPT_HEBREW);
  EXPECT_EQ(hb_unicode_general_category(icu, 0x0E01), HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER);
  EXPECT_EQ(hb_unicode_mirroring(icu, '('), hb_codepoint_t(')'));
}

// --- ICU, with its data linked into the program.

std::vector<int> breaks(bool line, const char* utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(line ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)
                                              : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  if (!it) return {};
  // Kept in a named variable because the iterator refers to this text while it walks through it.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  it->setText(text);
  std::vector<int> out;
  // Positions count UTF-16 units, not bytes, and include the start and the end of the text, so
  // each list opens with 0.
  for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
  return out;
}

TEST(WindowsDepsIcu, BreaksLinesAndWordsWithDictionaries) {
  // Thai has no spaces: only the dictionary finds ภาษา|ไทย|ง่าย|นิด|เดียว.
  const char* thai = "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22\u0E19\u0E34\u0E14"
                     "\u0E40\u0E14\u0E35\u0E22\u0E27";
  // The word lengths 4, 3, 4, 3 and 5 add up to these offsets. With no spaces or punctuation, line
  // and word breaks coincide.
  EXPECT_EQ(breaks(true, thai), (std::vector<int>{0, 4, 7, 11, 14, 19}));
  EXPECT_EQ(breaks(false, thai), (std::vector<int>{0, 4, 7, 11, 14, 19}));
  // A line may break after a space and after the hyphen in "co-op" (28), but not inside "3.14" or
  // next to the parentheses.
  EXPECT_EQ(breaks(true, "Hello, world (test) 3.14 co-op"), (std::vector<int>{0, 7, 13, 20, 25, 28, 30}));
}

TEST(WindowsDepsIcu, BidiScriptsPropertiesAndCase) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8("abc \u05D0\u05D1\u05D2 123 \u0627\u0644\u0639\u0631\u0628\u064A\u0629!");
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  // The paragraph takes its direction from the first strongly directed character, here 'a', which
  // gives base level 0.
  ubidi_setPara(bidi, text.getBuffer(), text.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
  const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string got;
  // The levels belong to bidi, so they are copied into the string before it is closed.
  for (int i = 0; i < text.length(); ++i) got += char('0' + levels[i]);
  // Letters written right to left have level 1. The digits 123 inside that run read left to right,
  // hence 2, and the final "!" falls back to the paragraph's level 0.
  EXPECT_EQ(got, "00001111222111111110");
  ubidi_close(bidi);

  struct Script {
    UChar32 c;
    const char* name;
  } scripts[] = {{'a', "Latn"}, {0x05D0, "Hebr"}, {0x0627, "Arab"}, {0x0E01, "Thai"}, {0x4E2D, "Hani"}, {'1', "Zyyy"}};
  for (const Script& s : scripts) {
    // ICU functions return at once when status already holds an error, so one failure would spoil
    // the scripts after it.
    status = U_ZERO_ERROR;
    EXPECT_STREQ(uscript_getShortName(uscript_getScript(s.c, &status)), s.name) << std::hex << s.c;
  }

  // Emoji properties come from the data file, the others are built into the library.
  EXPECT_TRUE(u_hasBinaryProperty(0x1F600, UCHAR_EMOJI_PRESENTATION));
  EXPECT_FALSE(u_hasBinaryProperty('A', UCHAR_EMOJI_PRESENTATION));
  EXPECT_TRUE(u_hasBinaryProperty(0x4E2D, UCHAR_IDEOGRAPHIC));
  // This class tells the line breaker to consult a dictionary, as the Thai text in the previous
  // test needs.
  EXPECT_EQ(u_getIntPropertyValue(0x0E01, UCHAR_LINE_BREAK), U_LB_COMPLEX_CONTEXT);
  EXPECT_EQ(u_getIntPropertyValue(0x4E2D, UCHAR_LINE_BREAK), U_LB_IDEOGRAPHIC);
  EXPECT_EQ(u_charType(0x0E01), U_OTHER_LETTER);

  struct Case {
    const char* in;
    bool upper;
    const char* out;
  } cases[] = {
      {"stra\u00DFe", true, "STRASSE"},
      {"\u039F\u0394\u039F\u03A3", false, "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u0130", false, "i\u0307"},
  };
  for (const Case& c : cases) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(c.in);
    // The root locale keeps the result independent of the machine's language; Turkish, for one,
    // maps i differently.
    if (c.upper) s.toUpper(icu::Locale::getRoot());
    else s.toLower(icu::Locale::getRoot());
    std::string out;
    // Appends to its argument, so out has to start empty for each case.
    s.toUTF8String(out);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

#if TROVANE_TEST_HAVE_TBB
TEST(WindowsDepsTbb, ReducesOnWorkerThreads) {
  // Caps the work at four threads, the calling one included.
  tbb::task_arena arena(4);
  long long sum = arena.execute([] {
    return tbb::parallel_reduce(
        tbb::blocked_range<int>(1, 100001), 0LL,
        [](const tbb::blocked_range<int>& r, long long acc) {
          // Adds to the acc passed in rather than starting at zero, as one partial sum may be
          // carried over several subranges.
          for (int i = r.begin(); i != r.end(); ++i) acc += i;
          return acc;
        },
        [](long long a, long long b) { return a + b; });
  });
  // 100000 * 100001 / 2, which is beyond 32 bits and the reason for summing in long long.
  EXPECT_EQ(sum, 5000050000LL);
}
#endif

}  // namespace
