// The registry of readers and writers, and the defaults of ImageIO.

#include "image/image_io.h"

#include "image_log.h"

#include <Magick++.h>
#include <magic.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

namespace Velbrook {
namespace Image {

ImageIO::~ImageIO() = default;

bool ImageIO::ReadInfo(const std::wstring&, const std::string&, ImageAPI&, const std::shared_ptr<Class>&)
{
    return false;
}

bool ImageIO::Load(const std::wstring&, const std::string&, ImageAPI&, const std::shared_ptr<Class>&,
                   const ValueList&)
{
    return false;
}

bool ImageIO::Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                   const Metadata& options, std::int32_t classMask, std::int32_t layerMask)
{
    std::ofstream out(NarrowPath(path), std::ios::binary | std::ios::trunc);
    if (!out) {
        detail::Log(3, "Failed to open file %[file]", {{"file", NarrowPath(path)}});
        return false;
    }
    return Write(out, mimeType, document, options, classMask, layerMask);
}

bool ImageIO::SaveClassPart(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                            std::int32_t classMask, std::int32_t layerMask)
{
    return Save(path, mimeType, document, Metadata(), classMask, layerMask);
}

bool ImageIO::Write(std::ostream&, const std::string&, ImageAPI&, const Metadata&, std::int32_t, std::int32_t)
{
    return false;
}

ImageIORegistry& GetImageIORegistry()
{
    static ImageIORegistry* registry = new ImageIORegistry; // lives until the process ends
    return *registry;
}

namespace {
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void ImageIO::Register(const char* mimeType, ImageIO* io)
{
    InitializeGraphicsMagick();
    std::lock_guard<std::mutex> lock(RegistryMutex());
    GetImageIORegistry()[mimeType ? mimeType : ""] = io;
}

ImageIO* ImageIO::Find(const std::string& mimeType)
{
    // Registration happens at start-up; the lock keeps late registrations
    // (tests) safe as well.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const ImageIORegistry& registry = GetImageIORegistry();
    auto it = registry.find(mimeType);
    return it == registry.end() ? nullptr : it->second;
}

void InitializeGraphicsMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        MagickLib::SetClientName("zeravaroveza");
#if defined(__SANITIZE_THREAD__)
        // Thread-sanitizer builds: GraphicsMagick's OpenMP runtime is not
        // instrumented, so the synchronisation of its worker threads is
        // invisible to the sanitizer; on one thread its reports stay ours.
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
#endif
    });
}

namespace {
// One libmagic cookie per thread (a cookie is not thread-safe), with the
// database loaded once.
struct MagicCookie {
    magic_t cookie = nullptr;
    std::string error;
    MagicCookie()
    {
        cookie = magic_open(MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING);
        if (!cookie) {
            error = std::strerror(errno);
        } else if (magic_load(cookie, nullptr) != 0) {
            const char* message = magic_error(cookie);
            error = message ? message : "the type database cannot be loaded";
            magic_close(cookie);
            cookie = nullptr;
        }
    }
    ~MagicCookie()
    {
        if (cookie)
            magic_close(cookie);
    }
};
} // namespace

bool DetectMimeType(const std::string& path, std::string& mimeType, std::string& reason)
{
    // Head-image job files are text headers the type database does not
    // know: recognised by their first line.
    {
        char head[20] = {};
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            const std::size_t n = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
            const std::string start(head, n);
            if (start.compare(0, 19, "<hif-globalheader>\n") == 0 || start.compare(0, 9, "<header>\n") == 0) {
                mimeType = "image/x-headimage";
                return true;
            }
        }
    }
    thread_local MagicCookie magic;
    magic_t cookie = magic.cookie;
    if (!cookie) {
        reason = magic.error;
        return false;
    }
    std::string text;
    errno = 0;
    const char* answer = magic_file(cookie, path.c_str());
    int error = errno;
    if (answer)
        text = answer;
    else if (const char* message = magic_error(cookie))
        text = message;

    mimeType = text;
    if (text.empty() || text.compare(0, 11, "cannot open") == 0) {
        char buffer[512];
        buffer[0] = 0;
        const char* message = strerror_r(error ? error : ENOENT, buffer, sizeof buffer);
        reason = message ? std::string(message).substr(0, 512) : std::string();
        return false;
    }
    std::size_t semicolon = mimeType.find(';');
    if (semicolon != std::string::npos)
        mimeType.erase(semicolon);
    return true;
}

} // namespace Image
} // namespace Velbrook
