#include "logo/jpegdecoder.h"

#include "core/regularfile.h"

#include <QFile>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

[[noreturn]] void abortDecode(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->escape, 1);
}

// Warnings such as a premature end of data are tolerated by the device as well; they
// are not worth a line on the console of a GUI program.
void discardMessage(j_common_ptr) {}

using SourceSetup = void (*)(j_decompress_ptr, void *context);

// Keeps everything with a destructor outside the setjmp scope: longjmp skips them.
JpegLogoInfo decode(SourceSetup setupSource, void *context)
{
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = abortDecode;
    errors.base.output_message = discardMessage;

    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    // Without a cap a progressive picture of 65500 x 65500 pixels asks for gigabytes of
    // coefficients; past the cap the library reports an error and the picture fails.
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    setupSource(&cinfo, context);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Allocated by the library so that an allocation failure also ends in the escape.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    JpegLogoInfo info;
    info.ok = true;
    info.width = int(cinfo.output_width & ~1u);
    info.height = int(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return info;
}

struct MemorySource {
    const std::uint8_t *data;
    std::size_t size;
};

} // namespace

JpegLogoInfo decodeJpegLogo(const QString &path)
{
    const int fd = openRegularFile(path);
    FILE *file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    const JpegLogoInfo info =
        decode([](j_decompress_ptr cinfo, void *f) { jpeg_stdio_src(cinfo, static_cast<FILE *>(f)); }, file);
    std::fclose(file);
    return info;
}

JpegLogoInfo decodeJpegData(const std::uint8_t *data, std::size_t size)
{
    MemorySource source{data, size};
    return decode([](j_decompress_ptr cinfo, void *s) {
                      auto *m = static_cast<MemorySource *>(s);
                      jpeg_mem_src(cinfo, m->data, static_cast<unsigned long>(m->size));
                  },
                  &source);
}
