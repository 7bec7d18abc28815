// The first page of PDFs rendered through the PDF reader (RGB, with its
// alpha part) against Poppler's own `pdftoppm -r N -f 1 -l 1` of the same
// file to /dev/null: whole process against whole process, both started
// directly (no shell), alternating, each side's peak resident size from
// wait4.  Inputs: three pages made here (vector art, one large image, text)
// and real manuals that nobody here wrote, from Debian's documentation
// packages (pdfTeX output), or files given on the command line.
//
// Before timing, each page is rendered once by both sides and compared: the
// same size, and the pixels that the page paints opaquely equal.
#include "bench_args.h"
#include "bench_pairs.h"
#include "image/pdf_loader.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Velbrook;
using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

const char* kUsage =
    "usage: bench_pdf [PAIRS [DPI[,DPI...] [all|made|real|files [FILE.pdf[.gz] ...]]]]\n"
    "  Renders page 1 of each input through the PDF reader (RGB with alpha) and\n"
    "  with pdftoppm, PAIRS alternating pairs (default 5, at least 1) at each\n"
    "  resolution (default 300,600 dpi); prints min / median / max seconds and\n"
    "  peak resident sizes of each side and of the ratio, and the share of\n"
    "  opaque pixels equal to pdftoppm's.  Inputs: the made pages and the real\n"
    "  manuals (all, the default), one kind (made, real), or only the FILEs\n"
    "  given (files; .gz files are unpacked first).\n"
    "  Real manuals: /usr/share/doc/nettle-dev/nettle.pdf.gz (nettle-dev),\n"
    "  /usr/share/doc/bzip2/manual.pdf.gz (bzip2-doc), both pdfTeX output.\n";

// Both are gzip files, so main unpacks each into its temporary directory before use. The usage
// text names the same two paths and has to change with this list.
const char* kRealManuals[] = {"/usr/share/doc/nettle-dev/nettle.pdf.gz", "/usr/share/doc/bzip2/manual.pdf.gz"};

// Builds a one-page PDF in memory. Objects 1 to 4 are fixed (catalog, page tree, page, content
// stream) and extra[0] becomes object 5, extra[1] object 6 and so on, so resources must refer to
// them by those numbers. w and h are in points: 720 x 864 is 10 x 12 inches.
std::string MakePdf(double w, double h, const std::string& content, const std::string& resources,
                    const std::vector<std::string>& extra)
{
    std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                "] /Resources << " + resources + " >> /Contents 4 0 R >>"},
        {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"}};
    for (std::size_t i = 0; i < extra.size(); ++i)
        objects.push_back({5 + int(i), extra[i]});
    std::string out = "%PDF-1.4\n";
    std::map<int, std::size_t> offsets;
    for (auto& o : objects) {
        // Taken before the object's text is appended, so the offset points at the "N 0 obj" that
        // the cross-reference table has to locate.
        offsets[o.first] = out.size();
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The count includes the free entry 0 that heads the table: four objects give "0 5". Numbers
    // must run without gaps, since one section covers them all.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto& o : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, because readers reach entry N by
        // multiplication: 10 digits, a space, 5 digits, a space, the letter, then a space and a
        // newline. Dropping the trailing space would break the table.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o.second);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool Write(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write; it
    // also reports errors that show up only when the buffer is flushed.
    return std::fclose(f) == 0 && ok;
}

bool Gunzip(const std::string& from, const std::string& to)
{
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in)
        return false;
    std::string bytes;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, std::size_t(n));
    gzclose(in);
    // gzread ends the loop with 0 at the end of the data and with a negative number on an error,
    // in which case nothing is written.
    return n == 0 && Write(to, bytes);
}

void MakePages(const std::string& dir, std::vector<std::pair<std::string, std::string>>& inputs)
{
    // The fixed seed makes the same build draw the same page on each run, so timings can be
    // compared between runs.
    std::mt19937 rng(1);
    // Vector art: 2000 random filled and stroked shapes on a 10 x 12 inch page.
    std::string art;
    for (int i = 0; i < 2000; ++i) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f rg %d %d %d %d re f %.2f %.2f %.2f RG 3 w %d %d m %d %d l S\n",
                      (rng() % 100) / 100.0, (rng() % 100) / 100.0, (rng() % 100) / 100.0, int(rng() % 700),
                      int(rng() % 860), int(rng() % 200), int(rng() % 200), (rng() % 100) / 100.0,
                      (rng() % 100) / 100.0, (rng() % 100) / 100.0, int(rng() % 720), int(rng() % 864),
                      int(rng() % 720), int(rng() % 864));
        art += buf;
    }
    Write(dir + "/vector.pdf", MakePdf(720, 864, art, "", {}));
    inputs.push_back({"made: vector art", dir + "/vector.pdf"});
    // A 3000 x 3600 RGB image placed over the page.
    std::string pixels(3000u * 3600u * 3, '\0');
    // A row is 9000 bytes, so i / 9000 is the row number and shifts the pattern from row to row:
    // byte 0 is 0, while byte 9000, the start of the next row, is (63000 + 1) & 255 = 25.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((i * 7 + i / 9000) & 255);
    // The cm matrix stretches the unit square of the image over the whole page, so 3000 pixels on
    // 10 inches make 300 dpi. The data has no filter, hence a /Length equal to the pixel bytes.
    Write(dir + "/image.pdf",
          MakePdf(720, 864, "q 720 0 0 864 0 0 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                  {"<< /Type /XObject /Subtype /Image /Width 3000 /Height 3600 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Length " +
                   std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream"}));
    inputs.push_back({"made: 3000 x 3600 image", dir + "/image.pdf"});
    // Text: 60 lines of Helvetica.
    std::string text = "BT /F1 11 Tf 36 830 Td 13 TL\n";
    for (int i = 0; i < 60; ++i)
        text += "(The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + ".) '\n";
    text += "ET";
    Write(dir + "/text.pdf",
          MakePdf(720, 864, text, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", {}));
    inputs.push_back({"made: 60 lines of text", dir + "/text.pdf"});
}

// Serves both Compare and the timed --render child, so the pixels compared come from the same call
// that is timed. cls is replaced by a fresh class; an exception becomes a message and false.
bool RenderOurs(const std::string& path, int dpi, std::shared_ptr<Class>& cls)
{
    PDFLoader loader;
    ImageAPI doc;
    cls = std::make_shared<Class>(Class::Print);
    try {
        return loader.Load(WidenPath(path), "application/pdf", doc, cls,
                           {std::string("-res"), Dimension(double(dpi), Quantity::QUnit::DotsPerInch),
                            std::string("-colorspace"), std::string("RGB")});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
}

// Renders both ways once and compares: same size, opaque pixels equal.
// Returns the share of opaque pixels that are equal (-1 when the sizes or
// a render fail).
double Compare(const std::string& path, int dpi, const std::string& dir)
{
    const std::string ppm = dir + "/reference.ppm";
    // Without an output name pdftoppm writes the PPM to standard output, which goes to the
    // reference file here.
    if (!BenchPairs::Program({"pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", path}, ppm.c_str()).ok)
        return -1;
    std::shared_ptr<Class> cls;
    if (!RenderOurs(path, dpi, cls))
        return -1;
    std::FILE* f = std::fopen(ppm.c_str(), "rb");
    if (!f)
        return -1;
    int w = 0, h = 0, maxval = 0;
    // fgetc takes the single whitespace byte after maxval. A space in the format instead would
    // also swallow leading pixel bytes that happen to look like whitespace.
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || std::fgetc(f) == EOF) {
        std::fclose(f);
        return -1;
    }
    std::vector<unsigned char> reference(std::size_t(w) * h * 3);
    const bool read = std::fread(reference.data(), 1, reference.size(), f) == reference.size();
    std::fclose(f);
    std::remove(ppm.c_str());
    const Part& color = *cls->GetPart(Part::Color);
    const Part& alpha = *cls->GetPart(Part::Alpha);
    // Sizes must agree before the loop, which uses one pixel index for both buffers and the alpha
    // part.
    if (!read || color.GetWidth() != w || color.GetHeight() != h)
        return -1;
    const unsigned char* ours = PixelData(color.GetPixels());
    const unsigned char* a = PixelData(alpha.GetPixels());
    std::size_t opaque = 0, equal = 0;
    // Pixels that are not fully opaque are left out: pdftoppm has already blended them with its
    // paper colour, while the reader keeps their alpha apart. A pixel counts as equal only if all
    // three channels match exactly.
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        if (a[i] != 255)
            continue;
        ++opaque;
        equal += std::memcmp(ours + 3 * i, reference.data() + 3 * i, 3) == 0;
    }
    // A page with no opaque pixel counts as fully equal, which avoids 0 / 0; 3 equal out of 4 give
    // 0.75.
    return opaque ? double(equal) / double(opaque) : 1.0;
}

} // namespace

int main(int argc, char** argv)
{
    // Child mode: render one page and exit (the timed side of the reader).
    if (argc == 4 && std::string(argv[1]) == "--render") {
        // This branch has to stand before BenchArgs, which would take "--render" for the PAIRS
        // argument. The image is dropped; the parent needs only the exit code, time and memory.
        std::shared_ptr<Class> cls;
        return RenderOurs(argv[2], std::atoi(argv[3]), cls) ? 0 : 1;
    }

    const BenchArgs args(argc, argv, kUsage, 64);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    std::vector<int> dpis = {300, 600};
    if (args.Has(1)) {
        dpis.clear();
        const std::string& list = args.Text(1);
        // The <= lets a trailing comma be seen as an empty item and refused: in "300," pos becomes
        // 4, the list's size. For "300,600" pos goes 0, 4, 8 and the loop ends.
        for (std::size_t pos = 0; pos <= list.size();) {
            const std::size_t comma = std::min(list.find(',', pos), list.size());
            const std::string item = list.substr(pos, comma - pos);
            char* end = nullptr;
            const long d = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end || d < 1 || d > 2400)
                args.Fail("\"" + list + "\" is not a list of resolutions from 1 to 2400 dpi");
            dpis.push_back(int(d));
            pos = comma + 1;
        }
    }
    bool made = true, real = true;
    if (args.Has(2)) {
        if (args.Is(2, "made"))
            real = false;
        else if (args.Is(2, "real"))
            made = false;
        else if (!args.Is(2, "all") && !args.Is(2, "files"))
            args.Fail("\"" + args.Text(2) + "\" is not one of all, made, real, files");
    }
    std::vector<std::string> files;
    for (std::size_t i = 3; i < args.Count(); ++i)
        files.push_back(args.Text(i));
    if (args.Is(2, "files") && files.empty())
        args.Fail("no files given");

    char dirTemplate[] = "/tmp/bench_pdf-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    std::vector<std::pair<std::string, std::string>> inputs;
    // FILEs from the command line run in every mode; the manuals are added behind them unless the
    // mode is made or files.
    std::vector<std::string> given = files;
    if (!args.Is(2, "files")) {
        if (made)
            MakePages(dir, inputs);
        if (real)
            for (const char* manual : kRealManuals)
                given.push_back(manual);
    }
    int n = 0;
    for (const std::string& file : given) {
        std::string path = file;
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) {
            path = dir + "/real" + std::to_string(n++) + ".pdf";
            if (!Gunzip(file, path)) {
                std::fprintf(stderr, "bench_pdf: cannot read %s (install its package)\n", file.c_str());
                // An input that cannot be unpacked is skipped without counting as a failure, so a
                // missing manual leaves the exit code alone.
                continue;
            }
        }
        inputs.push_back({"real: " + file.substr(file.find_last_of('/') + 1), path});
    }

    std::printf("%d alternating pairs at each resolution, whole processes\n", pairs);
    int failures = 0;
    for (const auto& input : inputs) {
        for (int dpi : dpis) {
            const std::string resolution = std::to_string(dpi);
            const std::string name = input.first + ", " + resolution + " dpi";
            const double equal = Compare(input.second, dpi, dir);
            // A failed comparison (-1) skips the timing. A low share of equal pixels does not fail
            // the input; it is only printed.
            const bool ok =
                equal >= 0 &&
                BenchPairs::Run(
                    name.c_str(), "pdftoppm", pairs,
                    [&] { return BenchPairs::Self({"--render", input.second, resolution}); },
                    [&] { return BenchPairs::Program({"pdftoppm", "-r", resolution, "-f", "1", "-l", "1", input.second}); });
            if (!ok) {
                std::printf("%s: failed\n", name.c_str());
                ++failures;
                continue;
            }
            std::printf("  opaque pixels equal to pdftoppm's: %.2f%%\n", 100.0 * equal);
        }
    }
    // Only paths that begin with the temporary directory are deleted, so plain PDFs named on the
    // command line stay. This precedes rmdir, which removes only an empty directory.
    for (const auto& input : inputs)
        if (input.second.compare(0, dir.size(), dir) == 0)
            std::remove(input.second.c_str());
    rmdir(dir.c_str());
    return failures ? 1 : 0;
}
