// A PDF file of one page made at test (or benchmark) time: `width` x
// `height` points, its content stream `content` (PDF drawing operators).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Appends four numbered objects while noting the byte offset of each, then writes those offsets as
// the cross-reference table a reader uses to find them.
inline std::string OnePagePdf(int width, int height, const std::string& content)
{
    // Position sets the object number, so references such as "4 0 R" depend on this order.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before appending: object 1 starts at 9, the header's length.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // 5 counts the four objects plus free entry 0; /Size below must match.
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        // The space before the newline keeps each entry at the required 20 bytes.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}
