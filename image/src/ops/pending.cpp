// Operations that are not available yet.  Each entry is removed when its
// operation gets its own file in this folder.
#include "image/operations.h"

namespace Velbrook {
namespace Image {

namespace {
// Being noreturn, it lets the entries below end without a return statement although they promise
// an id.
[[noreturn]] void NotAvailable(const char* name)
{
    // The first literal is wrapped in std::string because two char pointers cannot be joined with
    // +. The result reads, for example, "Operation ApplyICC not available".
    throw ImageError(ImageError::kGeneral, std::string("Operation ") + name + " not available");
}
} // namespace

// The parameters are unnamed because none is read: a null adjustment or profile fails just as
// valid ones do. The exception comes before the document is touched, so the current state stays as
// it was.
std::int32_t ImageOperations::CreateBackingWhite(std::int32_t, double, double, double, double, bool, bool,
                                                 const UnderbaseAdjustment*, const std::shared_ptr<ICC>&,
                                                 const std::shared_ptr<ICC>&, std::int32_t)
{
    NotAvailable("CreateBackingWhite");
}

std::int32_t ImageOperations::ChokeBackingWhite(std::int32_t, const Dimension*, std::int32_t, std::int32_t, bool)
{
    NotAvailable("ChokeBackingWhite");
}

// The name is passed by hand, so it must be kept in step with the method for the message to be
// right.
std::int32_t ImageOperations::ApplyICC(std::int32_t, const std::shared_ptr<ICC>&, const std::shared_ptr<ICC>&,
                                       std::int32_t, bool)
{
    NotAvailable("ApplyICC");
}

std::int32_t ImageOperations::BorderToTransparent(std::int32_t, std::int32_t, std::int32_t, double, bool)
{
    NotAvailable("BorderToTransparent");
}

std::int32_t ImageOperations::ColorToTransparent(std::int32_t, std::int32_t, std::int32_t, double, bool)
{
    NotAvailable("ColorToTransparent");
}

std::int32_t ImageOperations::AdjustImage(std::int32_t, std::int32_t, double, double, double, bool)
{
    NotAvailable("AdjustImage");
}

std::int32_t ImageOperations::ConvertToRGB(std::int32_t, bool) { NotAvailable("ConvertToRGB"); }

std::int32_t ImageOperations::CreateForegroundWhite(std::int32_t, bool, bool, std::int32_t, bool)
{
    NotAvailable("CreateForegroundWhite");
}

} // namespace Image
} // namespace Velbrook
