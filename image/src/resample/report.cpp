// Progress of resampling on the thread's image progress.
namespace Velbrook {
namespace Image {

bool ReportResampleProgress(int row, int height) { return true; }

} // namespace Image
} // namespace Velbrook
