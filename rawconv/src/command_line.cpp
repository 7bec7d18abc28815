/*
 * Parses the command line, opens the files and hands both streams to a Converter that works
 * through the jobs. Arguments are handled in order and files are opened as soon as their option is
 * met, so an early exit has to close what is open by then. The result is 0 when at least one job
 * was converted or help was asked for, -1 for a bad argument or failed open, and
 * kExitNoJobConverted otherwise.
 */
#include "rawconv/command_line.h"
#include "rawconv/converter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Velbrook {
namespace RawConv {

namespace {

void PrintUsage()
{
    std::fputs("[Pelltree Raw Data Converter]\n\n", stdout);
    std::fputs("Kestrelconv.exe [/s:source file] [/d:destination file]\n\n", stdout);
    std::fputs("/s : Read input data from source file.\n", stdout);
    std::fputs("/d : Write output data to destination file.\n\n", stdout);
    std::fputs("REMARKS:\n", stdout);
    std::fputs("When the source file or destination file is not specified,\nstandard input or output will be assigned.\n",
               stdout);
    std::fflush(stdout);
}

int ArgumentError(const char* message)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    return -1;
}

} // namespace

int RunKestrelconv(int argc, char* argv[])
{
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    ConverterOptions options;
    // Captures by reference to see the handles as they are at each call. The standard streams are
    // never stored in them and stay open.
    auto closeAll = [&] {
        if (input)
            std::fclose(input);
        if (output)
            std::fclose(output);
    };

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "/s") == 0) {
            if (i + 1 >= argc) {
                closeAll();
                return ArgumentError("Source file path is required.");
            }
            const char* path = argv[++i];
            // The last of several /s options wins. A failed open leaves input null, so closeAll
            // cannot close the old handle again.
            if (input)
                std::fclose(input);
            errno = 0;
            input = std::fopen(path, "rb");
            if (!input) {
                // Saved first, since fclose may change errno.
                int code = errno;
                closeAll();
                std::printf("Source file open error (%d) : %s", code, path);
                std::fflush(stdout);
                return -1;
            }
        } else if (std::strcmp(arg, "/d") == 0) {
            if (i + 1 >= argc) {
                closeAll();
                return ArgumentError("Destination file path is required.");
            }
            const char* path = argv[++i];
            if (output)
                std::fclose(output);
            errno = 0;
            output = std::fopen(path, "wb");
            if (!output) {
                int code = errno;
                closeAll();
                std::printf("Destination file open error (%d) : %s", code, path);
                std::fflush(stdout);
                return -1;
            }
        } else if (std::strcmp(arg, "/C") == 0 || std::strcmp(arg, "/W") == 0) {
            // accepted and ignored
        } else if (std::strcmp(arg, "/?") == 0 || std::strcmp(arg, "/h") == 0) {
            closeAll();
            PrintUsage();
            return 0;
        } else if (std::strcmp(arg, "/bmp") == 0 || std::strcmp(arg, "/BMP") == 0) {
            options.Pictures = true;
        } else if (std::strcmp(arg, "/log") == 0 || std::strcmp(arg, "/LOG") == 0) {
            options.Log = true;
        } else {
            closeAll();
            return ArgumentError("Parameter error.\nHelp : /? or /h");
        }
    }

    if (const char* limit = std::getenv(KESTRELCONV_PICTURE_LIMIT_ENV)) {
        char* end = nullptr;
        errno = 0;
        // The whole text must be a number in range: "5000" is taken, while "5000k" or an empty
        // value keeps the default limit.
        unsigned long long value = std::strtoull(limit, &end, 10);
        if (end != limit && *end == '\0' && errno == 0)
            options.PictureByteLimit = value;
    }

    std::FILE* in = input ? input : stdin;
    std::FILE* out = output ? output : stdout;
    // Static because a stream may use its buffer until it is closed, which for stdout is at
    // program exit. setvbuf must precede the stream's first read or write.
    static char inBuffer[1 << 20];
    static char outBuffer[1 << 20];
    std::setvbuf(in, inBuffer, _IOFBF, sizeof inBuffer);
    std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);

    int converted = 0;
    {
        // The inner scope destroys the converter, and with it closes any open log, before the
        // streams are closed.
        Converter converter(in, out, stderr, options);
        converted = converter.Run();
    }
    std::fflush(out);
    closeAll();
    return converted > 0 ? 0 : kExitNoJobConverted;
}

} // namespace RawConv
} // namespace Velbrook
