#pragma once
// Colour transfer files ("*.lin"): text in the manner of a PostScript prolog
// with header comment lines ("%% Name ...") and one array of 256 output codes
// per ink channel ("/Ctransarray [ ... ] def"), followed by transfer
// procedures. The array lines written here hold all 256 values on one line,
// so that the simpler reader of the image side reads them too.
//
// Channel letters: C Cyan, M Magenta, Y Yellow, V Black, W White.

#include <iosfwd>
#include <string>

#include "config/curve.h"

namespace Velbrook {

class LinearizationFile : public CurveInfo::Storage {
public:
    explicit LinearizationFile(CurveInfo* curve) : CurveInfo::Storage(curve) {}

    // Fills the curve's channels, the name and the description. On failure
    // `error` (when given) receives the error lines, each ended by "\n".
    bool Read(std::istream& in, std::string* error) override;
    // Writes the curve's channels in their order; codes are held to 0..255.
    bool Write(std::ostream& out, std::string* error) override;

    // Channel letter <-> name; false for an unknown one.
    static bool NameForLetter(char letter, std::string& name);
    static bool LetterForName(const std::string& name, char& letter);
};

} // namespace Velbrook
