// Progress of resampling on the thread's image progress.
#include "image/img_progress.h"

namespace Velbrook {
namespace Image {

bool ReportResampleProgress(int row, int height)
{
    return ReportProgress("Resample", row, static_cast<std::uint64_t>(height), nullptr) == 1;
}

} // namespace Image
} // namespace Velbrook
