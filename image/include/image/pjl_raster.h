// PJL raster files ("image/x-z7400", loader name "PelltreeLoader"): one
// layer of a print job for the Z7400 printer family, as the converter program
// takes it.
//
// Layout: UEL "@PJL JOB", the "@PJL SET" lines (JOBNAME, DATE, PRINTWIDTH,
// PRINTMODE, DIRECTION, WIDTH, HEIGHT, MEDIAWIDTH, MEDIAHEIGHT, MAINRES,
// SUBRES, BITPERPIXEL, COLORNUM 8, COLOR0..7, DOTFAMILY, TOTALLAYER,
// CURRLAYER, DRYTIME, LAYERTYPE), "@PJL ENTER LANGUAGE = RTL", ESC E, the
// compression record ESC*b<0>M, a 300 x 200 BMP thumbnail ESC*b<n>T, ESC*r0A,
// the rows, ESC*rC, UEL "@PJL EOJ".  A row is eight plane records ESC*b<n>V
// (W for plane 7) followed by the plane number and n bytes (left padding then
// the packed row; n = 0 for an empty row).  Planes 0..7 carry yellow,
// magenta, white x 4, black, cyan.
//
// The job name loses every control character (no text of it can start a
// PJL line of its own); an offset left of or above the platen origin is
// written as 0.
#pragma once

#include "image/printer_data.h"

#include <istream>
#include <string>

namespace Velbrook {
namespace Image {

class PelltreeLoader : public PrinterLoaderBase {
public:
    PelltreeLoader() = default;
    bool ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                  const std::shared_ptr<Class>& printClass) override;
    bool Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
              const std::shared_ptr<Class>& printClass, const ValueList& options) override;

    bool StartLayer(PrinterDataContext& context, int layer) override;
    bool WriteRows(PrinterDataContext& context, std::size_t rows) override;
    bool EndLayer(PrinterDataContext& context, int layer) override;

    const char* GetName() const override { return "PelltreeLoader"; }
};

// Reads a PJL raster header up to "@PJL ENTER LANGUAGE"; the job name of
// the JOBNAME line (if any) goes to `jobName`.  False with `error` ("invalid
// header", "invalid line in file", "line too long", or empty at the end of
// the input) otherwise.
bool ReadPjlHeader(std::istream& in, std::string& jobName, std::string& error);

// The job name as written: control characters removed.
std::string PjlJobName(const std::string& name);

// Registers the process-wide instance for "image/x-z7400".
void RegisterPjlRasterFormat();

} // namespace Image
} // namespace Velbrook
