#include "imagefile/qb_image_jpeg.h"

#include <platform/declared_field.h>
#include <platform/text.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace harlen::imagefile {

// Each library call that can fail runs inside one of the small functions
// below, which set the jump point first: the error routine jumps back there
// with nothing but plain C data on the frames it leaves.
struct QB_ImageJPEG::Coder {
    struct ErrorManager {
        jpeg_error_mgr library;
        std::jmp_buf back;
        char message[JMSG_LENGTH_MAX];
    } error;
    jpeg_decompress_struct decompress;
    jpeg_compress_struct compress;
    bool decompressing = false;
    bool compressing = false;
};

namespace {

using ErrorManager = QB_ImageJPEG::Coder::ErrorManager;

[[noreturn]] void JumpBack(j_common_ptr info)
{
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->back, 1);
}

// A stream that ends before its end-of-image marker is an error, not a
// warning over a picture padded with grey.
void Message(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        JumpBack(info);
    if (level < 0)
        ++info->err->num_warnings;
}

void SetUpErrors(QB_ImageJPEG::Coder& coder)
{
    jpeg_std_error(&coder.error.library);
    coder.error.library.error_exit = JumpBack;
    coder.error.library.emit_message = Message;
    coder.error.message[0] = 0;
}

// Creates the decompressor over the stream, reads the header and starts
// decoding; false when the library refuses the data (its words in the error
// manager's message), `holds` (given the frame's width, height and
// components) refuses the size the header claims, or the colours are not grey
// or RGB (`space` then says which they are).
template <class Holds> bool StartDecompress(QB_ImageJPEG::Coder& c, FILE* stream, Holds&& holds, J_COLOR_SPACE& space)
{
    c.decompress.err = &c.error.library;
    if (setjmp(c.error.back)) {
        jpeg_destroy_decompress(&c.decompress);
        c.decompressing = false;
        return false;
    }
    jpeg_create_decompress(&c.decompress);
    c.decompressing = true;
    jpeg_stdio_src(&c.decompress, stream);
    // The EXIF block (APP1) is kept for the orientation it gives.
    jpeg_save_markers(&c.decompress, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&c.decompress, TRUE);
    space = c.decompress.jpeg_color_space;
    // The picture's size is checked before the library sizes its buffers by it.
    if ((c.decompress.out_color_space != JCS_GRAYSCALE && c.decompress.out_color_space != JCS_RGB) ||
        !holds(c.decompress.image_width, c.decompress.image_height, c.decompress.num_components)) {
        jpeg_destroy_decompress(&c.decompress);
        c.decompressing = false;
        return false;
    }
    jpeg_start_decompress(&c.decompress);
    return true;
}

// The Orientation tag (274) of the first directory of the EXIF block among
// the markers read; 1 without one, or for a value outside 1 to 8.
int ExifOrientation(const jpeg_decompress_struct& d)
{
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 + 8 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const unsigned char* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
            continue;
        const auto u16 = [&](std::size_t at) {
            return big ? unsigned(tiff[at]) << 8 | tiff[at + 1] : unsigned(tiff[at + 1]) << 8 | tiff[at];
        };
        const auto u32 = [&](std::size_t at) { return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at); };
        const std::size_t directory = u32(4);
        if (u16(2) != 42 || directory > size - 2)
            continue;
        const unsigned entries = u16(directory);
        for (unsigned i = 0; i < entries && directory + 2 + 12 * (i + 1) <= size; ++i) {
            const std::size_t entry = directory + 2 + 12 * i;
            if (u16(entry) == 274 && u16(entry + 2) == 3) {
                const unsigned value = u16(entry + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

bool ReadScanline(QB_ImageJPEG::Coder& c, unsigned char* row)
{
    if (setjmp(c.error.back))
        return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&c.decompress, rows, 1) == 1;
}

bool StartCompress(QB_ImageJPEG::Coder& c, FILE* stream, int width, int height, int quality)
{
    c.compress.err = &c.error.library;
    if (setjmp(c.error.back)) {
        jpeg_destroy_compress(&c.compress);
        c.compressing = false;
        return false;
    }
    jpeg_create_compress(&c.compress);
    c.compressing = true;
    jpeg_stdio_dest(&c.compress, stream);
    c.compress.image_width = static_cast<JDIMENSION>(width);
    c.compress.image_height = static_cast<JDIMENSION>(height);
    c.compress.input_components = 3;
    c.compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.compress);
    jpeg_set_quality(&c.compress, quality, TRUE);
    jpeg_start_compress(&c.compress, TRUE);
    return true;
}

bool WriteScanline(QB_ImageJPEG::Coder& c, unsigned char* row)
{
    if (setjmp(c.error.back))
        return false;
    JSAMPROW rows[1] = {row};
    return jpeg_write_scanlines(&c.compress, rows, 1) == 1;
}

// Finishes a whole picture, or aborts one that was left part way; a library
// error here only ends the coding early.
void EndDecompress(QB_ImageJPEG::Coder& c)
{
    if (!setjmp(c.error.back)) {
        if (c.decompress.output_scanline >= c.decompress.output_height)
            jpeg_finish_decompress(&c.decompress);
        else
            jpeg_abort_decompress(&c.decompress);
    }
    jpeg_destroy_decompress(&c.decompress);
    c.decompressing = false;
}

void EndCompress(QB_ImageJPEG::Coder& c)
{
    if (!setjmp(c.error.back)) {
        if (c.compress.next_scanline >= c.compress.image_height)
            jpeg_finish_compress(&c.compress);
        else
            jpeg_abort_compress(&c.compress);
    }
    jpeg_destroy_compress(&c.compress);
    c.compressing = false;
}

// The marker's name in a recorded field's: SOF0, DHT, APP1...
std::string JpegMarkerName(int marker)
{
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        return "SOF" + std::to_string(marker - 0xC0);
    if (marker >= 0xE0 && marker <= 0xEF)
        return "APP" + std::to_string(marker - 0xE0);
    switch (marker) {
    case 0xC4: return "DHT";
    case 0xCC: return "DAC";
    case 0xDA: return "SOS";
    case 0xDB: return "DQT";
    case 0xDD: return "DRI";
    case 0xFE: return "COM";
    default: {
        char name[8];
        std::snprintf(name, sizeof name, "0x%02X", static_cast<unsigned>(marker));
        return name;
    }
    }
}

// libjpeg reads the header's segments itself: where the fields it believes lie
// (each segment's length, the frame's precision, size and components, the
// scan's components) is recorded by walking the segments up to the first scan,
// from `start` (the start-of-image marker), the stream left there; false where it cannot be.
bool RecordJpegFields(FILE* stream, long start)
{
    unsigned char head[4];
    long at = start + 2;
    while (std::fseek(stream, at, SEEK_SET) == 0 && std::fread(head, 1, 4, stream) == 4 && head[0] == 0xFF) {
        const int marker = head[1];
        // Fill bytes before a marker, and markers that carry no segment.
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        const std::string name = JpegMarkerName(marker);
        platform::DeclaredElsewhere(name + " segment length (libjpeg's read)", std::uint64_t(at) + 2, "u16be");
        const bool frame = name.rfind("SOF", 0) == 0;
        if (frame) {
            platform::DeclaredElsewhere(name + " precision (libjpeg's read)", std::uint64_t(at) + 4, "u8");
            platform::DeclaredElsewhere(name + " height (libjpeg's read)", std::uint64_t(at) + 5, "u16be");
            platform::DeclaredElsewhere(name + " width (libjpeg's read)", std::uint64_t(at) + 7, "u16be");
            platform::DeclaredElsewhere(name + " components (libjpeg's read)", std::uint64_t(at) + 9, "u8");
        }
        if (marker == 0xDA) {
            platform::DeclaredElsewhere("SOS components (libjpeg's read)", std::uint64_t(at) + 4, "u8");
            break;
        }
        at += 2 + (head[2] << 8 | head[3]);
    }
    return std::fseek(stream, start, SEEK_SET) == 0;
}

} // namespace

QB_ImageJPEG::QB_ImageJPEG()
{
    m_formatName = "JPEG";
    m_compression = kQBJPEG;
    m_rowOrder = kQBTopRowFirst;
}

QB_ImageJPEG::~QB_ImageJPEG()
{
    Close();
}

bool QB_ImageJPEG::SetChannels(int channels)
{
    return channels == 3;
}

bool QB_ImageJPEG::SetBytesPerChannel(int bytes)
{
    return bytes == 1 && QB_ImageFile::SetBytesPerChannel(bytes);
}

bool QB_ImageJPEG::SetColourModel(int model)
{
    return model == kQBRGB;
}

bool QB_ImageJPEG::SetSampleLayout(int layout)
{
    return layout == 0;
}

bool QB_ImageJPEG::SetCompression(int compression)
{
    return compression == kQBJPEG;
}

void QB_ImageJPEG::SetQuality(int quality)
{
    m_quality = quality;
}

int QB_ImageJPEG::GetQuality()
{
    return m_quality;
}

void QB_ImageJPEG::EndCoding()
{
    if (!m_coder)
        return;
    if (m_coder->compressing)
        EndCompress(*m_coder);
    if (m_coder->decompressing)
        EndDecompress(*m_coder);
    m_coder.reset();
}

bool QB_ImageJPEG::Close()
{
    EndCoding();
    bool ok = !m_stream || std::fflush(m_stream) == 0;
    if (ok)
        ok = CommitStream();
    else
        CloseStream();
    return ok;
}

bool QB_ImageJPEG::FindStartOfImage()
{
    if (std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    // FF D8 FF: the start-of-image marker and the first byte of the next marker.
    long start = -1;
    int matched = 0;
    long position = 0;
    for (int byte; (byte = std::getc(m_stream)) != EOF; ++position) {
        if (byte == 0xFF && matched == 2)
            return std::fseek(m_stream, start, SEEK_SET) == 0;
        if (byte == 0xFF) {
            if (matched != 1) // a run of FF keeps its first position
                start = position;
            matched = 1;
        } else if (byte == 0xD8 && matched == 1) {
            matched = 2;
        } else {
            matched = 0;
        }
    }
    return false;
}

bool QB_ImageJPEG::ReadHeader()
{
    m_orientation = 1;
    if (!m_stream)
        return false;
    if (!FindStartOfImage()) {
        NoteDamage(NotOfFormat(L"a JPEG"));
        CloseStream();
        return false;
    }
    EndCoding();
    m_coder.reset(new (std::nothrow) Coder);
    if (!m_coder)
        return false;
    SetUpErrors(*m_coder);
    // The library reads ahead of the header: the data is taken to start where the picture does.
    const long start = std::ftell(m_stream);
    if (start >= 0 && platform::DeclaredFieldsRecorded() && !RecordJpegFields(m_stream, start)) {
        m_coder.reset();
        return false;
    }
    const auto holds = [&](JDIMENSION width, JDIMENSION height, int components) {
        return HoldClaimedFrame(width, height,
                                std::uint64_t(width) * height * static_cast<std::uint64_t>(std::max(components, 1)),
                                true, start);
    };
    J_COLOR_SPACE space = JCS_UNKNOWN;
    if (!StartDecompress(*m_coder, m_stream, holds, space)) {
        if (GetRefusalCause() == Refusal::None) {
            if (m_coder->error.message[0] != 0)
                NoteDamage(L"its JPEG reader found: " + platform::FromUtf8(m_coder->error.message));
            else
                NoteRefusal(std::wstring(L"JPEG pictures of ") +
                            (space == JCS_CMYK || space == JCS_YCCK ? L"CMYK" : L"other than grey or RGB") +
                            L" colours are not read");
        }
        m_coder.reset();
        return false;
    }
    m_width = static_cast<int>(m_coder->decompress.output_width);
    m_height = static_cast<int>(m_coder->decompress.output_height);
    m_orientation = ExifOrientation(m_coder->decompress);
    SetChannels(m_coder->decompress.output_components);
    m_row.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_coder->decompress.output_components),
                 0);
    m_rowsRead = 0;
    return true;
}

bool QB_ImageJPEG::SeekRow(int fileRow)
{
    return m_coder && m_coder->decompressing && fileRow == m_rowsRead && fileRow < m_height;
}

int QB_ImageJPEG::GetOrientation()
{
    return m_orientation;
}

bool QB_ImageJPEG::ReadRow(QB_ImageMem& image, int row)
{
    if (!m_coder || !m_coder->decompressing || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    if (!ReadScanline(*m_coder, m_row.data())) {
        NoteDamage(L"its JPEG reader found: " + platform::FromUtf8(m_coder->error.message));
        return false;
    }
    ++m_rowsRead;
    const bool grey = m_coder->decompress.output_components == 1;
    for (int x = 0; x < m_width; ++x) {
        if (grey) {
            const std::uint8_t g = m_row[static_cast<std::size_t>(x)];
            image.SetPixel8(x, row, g, g, g, 255);
        } else {
            const unsigned char* p = &m_row[static_cast<std::size_t>(x) * 3];
            image.SetPixel8(x, row, p[0], p[1], p[2], 255);
        }
    }
    return true;
}

bool QB_ImageJPEG::WriteHeader()
{
    if (!m_stream || m_width <= 0 || m_height <= 0 || m_width > JPEG_MAX_DIMENSION || m_height > JPEG_MAX_DIMENSION ||
        std::fseek(m_stream, 0, SEEK_SET) != 0)
        return false;
    EndCoding();
    m_coder.reset(new (std::nothrow) Coder);
    if (!m_coder)
        return false;
    SetUpErrors(*m_coder);
    if (!StartCompress(*m_coder, m_stream, m_width, m_height, m_quality)) {
        m_coder.reset();
        return false;
    }
    m_row.assign(static_cast<std::size_t>(m_width) * 3, 0);
    return true;
}

bool QB_ImageJPEG::WriteRow(QB_ImageMem& image, int row)
{
    if (!m_coder || !m_coder->compressing || image.GetWidth() < m_width || row < 0 || row >= image.GetHeight())
        return false;
    for (int x = 0; x < m_width; ++x) {
        unsigned char* p = &m_row[static_cast<std::size_t>(x) * 3];
        image.GetPixel8(x, row, &p[0], &p[1], &p[2], nullptr);
    }
    return WriteScanline(*m_coder, m_row.data());
}

} // namespace harlen::imagefile
