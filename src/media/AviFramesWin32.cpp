#include "media/AviFramesWin32.h"

#include <windows.h>
// after windows.h, which it needs
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/MediaErrors.h"

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// Why path is no file to read a clip from (the texts the other system's
// file checks give), or empty for a regular disk file. Video for Windows
// opens the path itself afterwards: what it opens is what was checked here
// unless someone swaps it in between.
std::string WhyNotARegularFile(const std::wstring& path) {
    if (path.empty()) return "it does not exist";
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
            error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE)
            return "it does not exist";
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return "it is not a regular file";
        return "it cannot be read";
    }
    // Pipes and devices (NUL, COM1, a console) open too, and may never end.
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    return regular ? std::string() : "it is not a regular file";
}

// The name Video for Windows opens the clip by. It opens files through mmio,
// whose file opener (OpenFile) takes names in the system's code page of
// fewer than 128 characters; a name that is not one goes by its short
// (8.3) form. Empty when there is none that works.
std::wstring NameForMmio(const std::wstring& path) {
    const auto fits = [](const std::wstring& name) {
        BOOL lossy = FALSE;
        const int bytes =
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lossy);
        return !lossy && bytes > 0 && bytes <= OFS_MAXPATHNAME;
    };
    if (fits(path)) return path;
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), name.data(), size);
    if (length == 0 || length >= size) return {};
    name.resize(length);
    return fits(name) ? name : std::wstring();
}

// A codec's four-character code as text, or in hex when it is not printable.
std::string FourCcText(DWORD code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(code >> (8 * i) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
            return hex;
        }
        text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The AVI file handler, whatever the file is named: the extension would
// otherwise choose it.
CLSID kAviFileHandler = {0x00020000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A colour channel out of a pixel by its mask, scaled to 8 bits.
struct Channel {
    DWORD mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(DWORD m) : mask(m) {
        if (!mask) return;
        while (!(mask >> shift & 1)) ++shift;
        while (bits < 32 - shift && (mask >> (shift + bits) & 1)) ++bits;
    }
    std::uint32_t Of(DWORD pixel) const {
        if (!bits) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        return bits >= 8 ? v >> (bits - 8) : (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
    }
};

// A decoded frame (a packed DIB: header, masks or palette, pixels) as
// 0xFFRRGGBB pixels, rows from the top; false for a layout not known here.
bool ToPixels(const BITMAPINFOHEADER* bi, int width, int height, std::vector<std::uint32_t>& out) {
    if (bi->biWidth != width || std::abs(bi->biHeight) != height || bi->biPlanes > 1) return false;
    const int bits = bi->biBitCount;
    const bool fields = bi->biCompression == BI_BITFIELDS;
    if (bi->biCompression != BI_RGB && !(fields && (bits == 16 || bits == 32))) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

    const auto* base = reinterpret_cast<const BYTE*>(bi);
    std::size_t offset = bi->biSize;
    DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};  // 16 bits: 5-5-5
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (fields) {
        // Behind a bare header, or within the larger headers.
        std::memcpy(masks,
                    base + (bi->biSize >= sizeof(BITMAPV4HEADER) ? offsetof(BITMAPV4HEADER, bV4RedMask) : bi->biSize),
                    sizeof masks);
        if (bi->biSize < sizeof(BITMAPV4HEADER)) offset += sizeof masks;
    }
    const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(base + offset);
    const DWORD colours = bits <= 8 ? (bi->biClrUsed ? bi->biClrUsed : 1u << bits) : 0;
    if (colours > 256) return false;
    offset += colours * sizeof(RGBQUAD);

    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    // What was read may be short of the picture its header promises.
    if (bi->biSizeImage && bi->biSizeImage < stride * std::size_t(height)) return false;
    const BYTE* pixels = base + offset;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    std::vector<std::uint32_t> frame(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = pixels + stride * std::size_t(bi->biHeight < 0 ? y : height - 1 - y);
        std::uint32_t* to = frame.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            if (bits <= 8) {
                const int bit = x * bits;
                const DWORD index = row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                if (index >= colours) return false;
                rgb =
                    std::uint32_t(palette[index].rgbRed) << 16 | palette[index].rgbGreen << 8 | palette[index].rgbBlue;
            } else if (bits == 24) {
                const BYTE* p = row + 3 * x;
                rgb = std::uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
            } else {
                DWORD pixel = 0;
                std::memcpy(&pixel, row + x * (bits / 8), bits / 8);
                rgb = red.Of(pixel) << 16 | green.Of(pixel) << 8 | blue.Of(pixel);
            }
            to[x] = 0xFF000000u | rgb;
        }
    }
    out = std::move(frame);
    return true;
}

}  // namespace

struct TAviFramesWin32::Clip {
    bool library = false;
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    PGETFRAME frames = nullptr;
    LONG start = 0;

    Clip() {
        AVIFileInit();
        library = true;
    }
    ~Clip() {
        if (frames) AVIStreamGetFrameClose(frames);
        if (stream) AVIStreamRelease(stream);
        if (file) AVIFileRelease(file);
        if (library) AVIFileExit();
    }
};

TAviFramesWin32::TAviFramesWin32(const std::string& FileName) {
    const auto fail = [&](const std::string& why) -> void {
        throw EAnimateError("Cannot play the clip " + FileName + ": " + why);
    };
    const std::wstring path = Wide(FileName);
    if (const std::string why = WhyNotARegularFile(path); !why.empty()) fail(why);

    const std::wstring name = NameForMmio(path);
    if (name.empty())
        fail("Video for Windows cannot open a file of this name (too long, or not in the system's code page)");
    auto clip = std::make_unique<Clip>();
    if (AVIFileOpenW(&clip->file, name.c_str(), OF_READ | OF_SHARE_DENY_NONE, &kAviFileHandler) != AVIERR_OK) {
        clip->file = nullptr;
        fail("it is not an AVI file that can be read");
    }
    if (AVIFileGetStream(clip->file, &clip->stream, streamtypeVIDEO, 0) != AVIERR_OK) {
        clip->stream = nullptr;
        fail("it holds no video");
    }
    AVISTREAMINFOW info{};
    if (AVIStreamInfoW(clip->stream, &info, sizeof info) != AVIERR_OK) fail("its video cannot be read");
    clip->start = AVIStreamStart(clip->stream);
    const LONG length = AVIStreamLength(clip->stream);
    LONG formatSize = 0;
    AVIStreamReadFormat(clip->stream, clip->start, nullptr, &formatSize);
    if (formatSize < LONG(sizeof(BITMAPINFOHEADER)) || formatSize > 64 * 1024) fail("its video has no picture format");
    std::vector<BYTE> format(static_cast<std::size_t>(formatSize));
    if (AVIStreamReadFormat(clip->stream, clip->start, format.data(), &formatSize) != AVIERR_OK)
        fail("its video has no picture format");
    BITMAPINFOHEADER source{};
    std::memcpy(&source, format.data(), sizeof source);
    // The size and length are known before anything is decoded: a clip past
    // the limits gets no frame buffer.
    if (const std::string why = ClipSizeFault(source.biWidth, std::abs(std::int64_t(source.biHeight)),
                                              length > 0 ? length : 0);
        !why.empty())
        fail(why);

    // 32 bits first. A codec that cannot give them gives its own format
    // next (uncompressed video comes as it is stored), before 24 bits: a
    // conversion the system puts behind a codec may get the colours wrong, as
    // Wine's does behind MS Video 1.
    for (const WORD bits : {32, 0, 24}) {
        BITMAPINFOHEADER wanted{};
        wanted.biSize = sizeof wanted;
        wanted.biWidth = source.biWidth;
        wanted.biHeight = std::abs(source.biHeight);
        wanted.biPlanes = 1;
        wanted.biBitCount = bits;
        wanted.biCompression = BI_RGB;
        clip->frames = AVIStreamGetFrameOpen(clip->stream, bits ? &wanted : nullptr);
        if (clip->frames) break;
    }
    if (!clip->frames)
        fail("its video is compressed with " + FourCcText(source.biCompression) +
             ", for which this system has no decoder");

    width_ = source.biWidth;
    height_ = std::abs(source.biHeight);
    rate_ = info.dwScale ? double(info.dwRate) / info.dwScale : 0;
    count_ = length > 0 ? int(length) : 0;
    clip_ = std::move(clip);
}

TAviFramesWin32::~TAviFramesWin32() = default;

bool TAviFramesWin32::Frame(int Index, std::vector<std::uint32_t>& Pixels) {
    if (Index < 0 || Index >= count_) return false;
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(clip_->frames, clip_->start + Index));
    return bi && ToPixels(bi, width_, height_, Pixels);
}
