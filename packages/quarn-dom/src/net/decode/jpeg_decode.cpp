// JPEG through libjpeg-turbo. The library reports errors by longjmp, so every call
// into it happens inside the two C-style functions below, whose frames hold no C++
// object with a destructor; the C++ caller owns the buffers and frees the state.
#include "net/decode/image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace quarn_dom {

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int truncated;
};

// Plain data only: it crosses the setjmp frames.
struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError error;
    int created;
    int cmyk;
};

extern "C" void jpeg_fail(j_common_ptr cinfo) {
    JpegError* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

extern "C" void jpeg_warning(j_common_ptr cinfo, int level) {
    // A body that ends early is a failure, not a grey-padded picture.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = 1;
}

extern "C" void jpeg_silent(j_common_ptr) {}

// Reads the header and starts decompression; 0 on failure (message in the job).
int jpeg_begin(JpegJob* job, const unsigned char* data, unsigned long size) {
    job->cinfo.err = jpeg_std_error(&job->error.mgr);
    job->error.mgr.error_exit = jpeg_fail;
    job->error.mgr.emit_message = jpeg_warning;
    job->error.mgr.output_message = jpeg_silent;
    if (setjmp(job->error.jump)) return 0;
    jpeg_create_decompress(&job->cinfo);
    job->created = 1;
    jpeg_mem_src(&job->cinfo, data, size);
    jpeg_read_header(&job->cinfo, TRUE);
    if (job->cinfo.jpeg_color_space == JCS_CMYK || job->cinfo.jpeg_color_space == JCS_YCCK) {
        job->cinfo.out_color_space = JCS_CMYK;
        job->cmyk = 1;
    } else {
        job->cinfo.out_color_space = JCS_EXT_RGBA;
    }
    jpeg_calc_output_dimensions(&job->cinfo);
    return 1;
}

// Decodes every row into out (width x height x 4 bytes); 0 on failure.
int jpeg_rows(JpegJob* job, unsigned char* out) {
    if (setjmp(job->error.jump)) return 0;
    jpeg_start_decompress(&job->cinfo);
    const JDIMENSION stride = job->cinfo.output_width * 4;
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        JSAMPROW row = out + std::size_t(job->cinfo.output_scanline) * stride;
        if (jpeg_read_scanlines(&job->cinfo, &row, 1) != 1) return 0;
        if (job->error.truncated) break;
    }
    if (job->error.truncated) {
        std::strcpy(job->error.message, "premature end of data");
        return 0;
    }
    jpeg_finish_decompress(&job->cinfo);
    return !job->error.truncated;
}

// CMYK (Adobe files store it inverted) to RGBA, in place.
void cmyk_to_rgba(std::uint8_t* p, std::size_t count, bool inverted) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = std::uint8_t(c * k / 255);
        p[1] = std::uint8_t(m * k / 255);
        p[2] = std::uint8_t(y * k / 255);
        p[3] = 255;
    }
}

struct JpegJobOwner {
    JpegJob job{};
    ~JpegJobOwner() {
        if (job.created) jpeg_destroy_decompress(&job.cinfo);
    }
};

}  // namespace

ImageDecodeResult decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    JpegJobOwner owner;
    JpegJob& job = owner.job;
    if (!jpeg_begin(&job, bytes.data(), static_cast<unsigned long>(bytes.size())))
        return {std::string("JPEG: ") + job.error.message};
    if (!image_size_allowed(job.cinfo.output_width, job.cinfo.output_height, limit))
        return {std::string("JPEG: image too large")};
    RgbaImage out;
    out.width = job.cinfo.output_width;
    out.height = job.cinfo.output_height;
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    if (!jpeg_rows(&job, out.pixels.data())) return {std::string("JPEG: ") + job.error.message};
    if (job.cmyk) cmyk_to_rgba(out.pixels.data(), std::size_t(out.width) * out.height, job.cinfo.saw_Adobe_marker);
    return {std::move(out)};
}

}  // namespace quarn_dom
