#pragma once
// The image operations of the pipeline's stages. Each runs one or two
// operations on the Print class (mask 4) of the job's image document, with
// values from the job's settings, and answers the operation's result as the
// dispatcher gives it (success from 1 up, except where a stage's rule says
// from 0 up).
//
// The stages call the dispatcher through an OperationCall, so that a test
// can record the calls; by default it is Image::DoOperation.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "core/dimension.h"
#include "core/progress.h"
#include "image/image.h"
#include "image/operations.h"
#include "jobs/file_manager.h"
#include "jobsettings/job_settings.h"

namespace Velbrook {

class PrintJob;

using OperationCall = std::function<int32_t(Image::ImageAPI& document, int32_t classMask, int32_t code,
                                            const Image::OperationArgs& arguments)>;

class StageOperations {
public:
    static constexpr int32_t kPrintClass = 4;

    // Settings are read when each operation runs; `job` (may be null)
    // receives the log lines.
    StageOperations(const ZentroJobSettings& settings, PrintJob* job, OperationCall call = OperationCall());

    // "Alpha creator": deletes the Alpha part, then by "ImageBackground"
    // ColorToTransparent (2) or BorderToTransparent (3) at the point with
    // the tolerance. The last result; 0 when only the deletion ran.
    int32_t CreateAlpha(Image::ImageAPI& document, const Dimension& point);
    // "Cropper": drops earlier states, then Crop with the size and origin.
    int32_t CropImage(const Dimension& origin, const Dimension& size, Image::ImageAPI& document);
    // "Adjuster": AdjustImage of the Color part with the colour factors.
    int32_t AdjustColors(Image::ImageAPI& document);
    // "Preview creator": CreatePreview at the resolution, or at 36 pixels
    // per inch without one.
    int32_t CreatePreviewImage(Image::ImageAPI& document, const Dimension* resolution);
    // "ICC converter": ApplyICC to the output profile with the settings'
    // intent; -1 and a log line without an output profile.
    int32_t ApplyIccStage(Image::ImageAPI& document, const std::shared_ptr<Image::ICC>& output);
    // "White creator": CreateBackingWhite with the underbase values.
    int32_t CreateWhite(Image::ImageAPI& document, const std::shared_ptr<Image::ICC>& colorProfile,
                        const std::shared_ptr<Image::ICC>& underbaseProfile, int32_t number);
    // "White choker": ChokeBackingWhite with the choke in pixels of the
    // latest state's resolution.
    int32_t ChokeWhite(Image::ImageAPI& document);

private:
    int32_t Call(Image::ImageAPI& document, int32_t code, const Image::OperationArgs& arguments);

    const ZentroJobSettings& settings_;
    PrintJob* job_;
    OperationCall call_;
};

// A child of the worker with the weight that passes the state of its single
// child on as its own.
std::shared_ptr<Progress::Worker> NewStageWorker(Progress::Worker& worker, double weight);

// The pipeline's image holder: a list and one new document.
struct PipelineImageHolder {
    std::list<std::shared_ptr<Image::ImageAPI>> images;
    std::shared_ptr<Image::ImageAPI> document = std::make_shared<Image::ImageAPI>();
};

// Files the pipeline removes when it is done: destroying the set releases
// the owner, then removes every listed path recursively (errors ignored).
class TemporaryFileSet {
public:
    TemporaryFileSet() = default;
    TemporaryFileSet(const TemporaryFileSet&) = delete;
    TemporaryFileSet& operator=(const TemporaryFileSet&) = delete;
    ~TemporaryFileSet();

    void Add(const FileManager::File& file) { files_.push_back(file); }
    void SetOwner(std::shared_ptr<void> owner) { owner_ = std::move(owner); }
    const std::list<FileManager::File>& Files() const { return files_; }

private:
    std::shared_ptr<void> owner_;
    std::list<FileManager::File> files_;
};

} // namespace Velbrook
