// Rendering the first page of PDFs through the PDF reader against Poppler's
// own `pdftoppm -r N -f 1 -l 1` (same library), in the same run: vector
// art, a large embedded image, text; 300 and 600 dpi.
#include "bench_args.h"
#include "image/pdf_loader.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Velbrook;
using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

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
        offsets[o.first] = out.size();
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto& o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o.second);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

const char kUsage[] =
    "usage: bench_pdf\n"
    "First-page rendering of made PDFs (vector art, a large image, text) at 300 and\n"
    "600 dpi against pdftoppm.\n"
    "Takes no arguments.\n";

int main(int argc, char** argv)
{
    BenchArgs(argc, argv, kUsage, 0);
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
    Write("/tmp/bench_pdf_vector.pdf", MakePdf(720, 864, art, "", {}));
    // A 3000 x 3600 RGB image placed over the page.
    std::string pixels(3000u * 3600u * 3, '\0');
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((i * 7 + i / 9000) & 255);
    Write("/tmp/bench_pdf_image.pdf",
          MakePdf(720, 864, "q 720 0 0 864 0 0 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                  {"<< /Type /XObject /Subtype /Image /Width 3000 /Height 3600 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Length " +
                   std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream"}));
    // Text: 60 lines of Helvetica.
    std::string text = "BT /F1 11 Tf 36 830 Td 13 TL\n";
    for (int i = 0; i < 60; ++i)
        text += "(The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + ".) '\n";
    text += "ET";
    Write("/tmp/bench_pdf_text.pdf",
          MakePdf(720, 864, text, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", {}));

    PDFLoader loader;
    std::printf("%-8s %5s %10s %10s %7s\n", "page", "dpi", "loader s", "pdftoppm s", "ratio");
    for (const char* kind : {"vector", "image", "text"}) {
        const std::string path = std::string("/tmp/bench_pdf_") + kind + ".pdf";
        for (int dpi : {300, 600}) {
            double ours = 1e9, reference = 1e9;
            for (int run = 0; run < 2; ++run) {
                auto t0 = Clock::now();
                const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 " + path + " > /dev/null";
                if (std::system(cmd.c_str()) != 0)
                    return 1;
                reference = std::min(reference, Seconds(t0));
                t0 = Clock::now();
                ImageAPI doc;
                auto cls = std::make_shared<Class>(Class::Print);
                if (!loader.Load(WidenPath(path), "application/pdf", doc, cls,
                                 {std::string("-res"), Dimension(double(dpi), Quantity::QUnit::DotsPerInch),
                                  std::string("-colorspace"), std::string("RGB")}))
                    return 1;
                ours = std::min(ours, Seconds(t0));
            }
            std::printf("%-8s %5d %10.3f %10.3f %7.2f\n", kind, dpi, ours, reference, ours / reference);
        }
        std::remove(path.c_str());
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak RSS %.0f MiB\n", ru.ru_maxrss / 1024.0);
    return 0;
}
