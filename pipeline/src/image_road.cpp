// The staged image pipeline of a print job: the image road and the
// print-file road.
#include "pipeline/image_road.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/paths.h"
#include "image/headimage.h"
#include "image/image.h"
#include "image/img_progress.h"
#include "image/operations.h"
#include "job_log.h"
#include "jobs/metadata.h"
#include "pipeline/layer_output.h"
#include "pipeline/layer_plan.h"
#include "pipeline/placement.h"
#include "pipeline/printer_data.h"
#include "pipeline/printer_handoff.h"
#include "pipeline/profile_lookup.h"
#include "pipeline/stage_list.h"
#include "platform/user_paths.h"
#include "printjob/stage_operations.h"

namespace Velbrook {

namespace fs = boost::filesystem;
using PipelineDetail::JobLog;
using Result = Queue::Job::Result;
using WorkerPtr = std::shared_ptr<Progress::Worker>;
using DocPtr = std::shared_ptr<Image::ImageAPI>;

namespace {

using Units::kDpi;

// Divides both axes by four, so 1200 x 600 dpi gives 300 x 150. RunImageRoad passes the result as
// the target resolution of the colour and highlight layers, next to the undivided output
// resolution.
Dimension Quarter(const Dimension& d)
{
    return Dimension(d.GetHorizontalValue(kDpi) / 4.0, d.GetVerticalValue(kDpi) / 4.0, kDpi);
}

// Both axes have to reach the limit: 1200 x 1200 passes, 1200 x 600 does not. Start and PlanOnly
// use it to decide whether the choke is dropped.
bool AtLeast1200(const Dimension& d)
{
    return d.GetHorizontalValue(kDpi) >= 1200.0 && d.GetVerticalValue(kDpi) >= 1200.0;
}

// Looks in the newest state of the document. Null when the document has no state yet, so callers
// test the result before they use it.
std::shared_ptr<Image::Class> LatestClass(Image::ImageAPI& document, int32_t kind)
{
    auto state = document.GetImage(Image::kLastState);
    return state ? state->GetClass(kind) : nullptr;
}

// Whether the path lies in the user data folder or the print jobs folder.
bool InProgramFolder(const fs::path& path)
{
    return FileLiesInFolder(path, Platform::UserDataDirectory()) || FileLiesInFolder(path, GetPrintJobsDirectory());
}

// What one run works with: the job, its plan, its workers, its documents.
class Road {
public:
    // The settings are held by reference, also in ops_'s argument: whatever the road writes to s_
    // changes the job's own settings. PlannedStageNames therefore saves and restores them around
    // its road.
    explicit Road(PrintJob& job)
        : job_(job), impl_(job.GetJobImpl()), s_(impl_.settings), ops_(impl_.settings, &job)
    {
    }

    Result Run();
    // Plans the image road without running it (PlannedStageNames).
    bool PlanOnly(std::vector<std::string>& names);

private:
    bool Start();
    bool MakeOutputFiles();
    void TakeWorkers();
    bool SetUpImageRoad();
    void PlanImageRoad();
    Result RunImageRoad();
    Result RunPrintFileRoad();

    // The next planned stage with a fresh image progress of the document.
    WorkerPtr Take(const char* name, Image::ImageAPI& document, bool timing = true)
    {
        // The plan entry is taken first, so a call whose condition differs from the one in
        // PlanImageRoad shows up as a wrong name here. The document then gets a new progress,
        // which hangs below the stage where there is one, so that the next image operation reports
        // to this stage.
        WorkerPtr stage = stages_.Take(name);
        document.NewProgress();
        if (document.mProgress)
            stage->AddChild(document.mProgress, Progress::Info::ALL);
        // The Downsampler passes false, because its stage is timed from the moment a resampling
        // really begins.
        if (timing)
            stage->StartTiming();
        return stage;
    }
    // Null is accepted, so that callers can pass a document's progress or the highlight generator
    // without knowing whether it exists.
    static void Finish(const WorkerPtr& worker)
    {
        if (worker)
            worker->SetFinished(true);
    }
    void Texts(const char* text) { PrintJob::SetLayerWorkersText(text, color_, white_, highlight_); }
    // Asked between the steps: the road returns Canceled itself and starts no further operation. A
    // cancel that makes a running operation fail comes back as Error instead and is turned into
    // Canceled by ProcessImageFile.
    bool Canceled() { return job_.CheckPause(); }
    // The name the layer files' headers carry.
    std::string JobName() { return job_.GetOptions().JobName.empty() ? job_.GetName() : job_.GetOptions().JobName; }
    void LogIcc(const std::shared_ptr<Image::ICC>& icc)
    {
        // Without a profile the entry is still written, with an empty name and source.
        LogInfo::Map f;
        f["name"].SetString(icc ? icc->GetString("name") : std::string());
        f["source"].SetString(icc ? icc->GetString("source") : std::string());
        JobLog(&job_, 7, "Applying ICC profile \"%[name]\" from %[source]", f);
    }
    Result Layer(PrintJob::PrintLayer layer, const DocPtr& document, const WorkerPtr& worker,
                 const Dimension& target, const Dimension& output);

    PrintJob& job_;
    PrintJob::Impl& impl_;
    ZentroJobSettings& s_;
    StageOperations ops_;
    LayerPlan plan_;
    // Taken in Start and handed to every layer that is sent; it is released with the road.
    PrinterHolder::LockerPtr ticket_;
    // Declared before main_, so it is destroyed after the road's own pointers to the documents are
    // gone.
    TemporaryFileSet cleanup_;
    // The loaded image. The shared stages work on it, and the colour layer is made from it at the
    // end.
    DocPtr main_ = std::make_shared<Image::ImageAPI>();
    // underbase_ is a document of its own for a separate white layer, main_ itself when the white
    // rides with the colour, and null without an underbase. highlight_doc_ is set only for a
    // highlight layer of its own.
    DocPtr underbase_, highlight_doc_;
    // Passed on with each layer: the number of layers is set once in SetUpImageRoad, the layer's
    // own number in Layer.
    Metadata meta_;
    StageList stages_;
    // first_ carries the shared stages. white_ and color_ can be the same worker, and a layer that
    // is not printed leaves its worker null.
    WorkerPtr white_, color_, highlight_, first_, fileLoaderParent_;
    // Set only when a highlight is printed. It is not part of stages_, so it is used directly and
    // does not count in AllTaken.
    WorkerPtr highlightGenerator_;
    ColorProfiles profiles_;
    Placement placement_;
    Dimension inputSize_;
    // Worked out after the choke may have been set to zero. It decides on the choke stages and
    // also on the foreground white, which is then made even when no highlight is printed.
    bool chokeNeeded_ = false;
    int layerCounter_ = 0;
};

// Settles everything that can refuse the job before any layer file is claimed: a job stopped by
// the model, header or printer data checks still has just its reservation. A job without a known
// model skips the model comparison. The workers come last, when the plan and the files are fixed.
bool Road::Start()
{
    plan_ = MakeLayerPlan(s_);
    // The ticket fixes the job's place in its printer's queue now.
    ticket_ = GetJobTicket(job_);
    cleanup_.SetOwner(main_);
    // Temporary inputs go with the run, but only from the program's own
    // folders: a file the user keeps is never deleted.
    if (impl_.useJobFiles)
        for (const auto& file : job_.GetInputFiles())
            if (InProgramFolder(file.GetPath()))
                cleanup_.Add(file);
    // Settings made for another model (a settings file saved with another
    // printer chosen) give layers the printer cannot read: the job would
    // send it nothing.
    if (impl_.model && s_.BaseModel != impl_.model->GetModelKey()) {
        LogInfo::Map fields;
        fields["settings_model"].SetString(s_.BaseModel);
        fields["model"].SetString(impl_.model->GetModelKey());
        JobLog(&job_, 3,
               "The job's settings are for the printer model \"%[settings_model]\", not for the model \"%[model]\" "
               "of its printer",
               fields, true);
        return false;
    }
    // Settings the headers of the layer files cannot hold would end the job
    // only after all its image work; a ready print file is sent as it is.
    if (!job_.GetOutputFiles().empty() && impl_.fileType != PrintJob::PrintFile) {
        // A job without input files passes an empty path here; the missing input itself is
        // reported later, by SetUpImageRoad.
        const auto& inputs = job_.GetInputFiles();
        std::string error;
        // Measured with JobName(), the same text that SetUpImageRoad gives the document, so the
        // check sees the name that goes into the headers.
        if (!Image::SettingsFitHeaders(s_, JobName(), error,
                                       inputs.empty() ? std::string() : inputs.front().GetPath().string())) {
            LogInfo::Map fields;
            fields["error"].SetString(error);
            JobLog(&job_, 3, "%[error]", fields, true);
            return false;
        }
    }
    if (!PreparePrinterData(&job_, s_, *main_))
        return false;
    // An underbase of 1200 dpi or more on both axes is not choked. Since this writes zero into the
    // settings, chokeNeeded_ becomes false and neither the Upsampler nor the White choker is
    // planned. PlanOnly repeats this step and has to stay the same, or the names it gives differ
    // from the run.
    if (s_.GenerateUnderbase && AtLeast1200(s_.UnderbaseResolution))
        s_.UnderbaseChoke = Quantity(0.0, Quantity::QUnit(Quantity::Inch));
    // Any value other than zero counts, a negative one too.
    chokeNeeded_ = s_.GenerateUnderbase && s_.UnderbaseChoke.GetValue() != 0.0;
    if (!MakeOutputFiles())
        return false;
    TakeWorkers();
    return true;
}

// Replaces the reservation at the head of the output list by one file for each layer that is
// printed on its own. ClaimLayerFiles picks the names and calls back while the reservations are
// still held; only afterwards are they taken off the list.
bool Road::MakeOutputFiles()
{
    auto& outputs = job_.GetOutputFiles();
    // A job without output files is a ready print file: Run sends it down the print-file road, so
    // there is nothing to claim.
    if (outputs.empty())
        return true;
    // The first output file is the job's reservation of its print file name;
    // the layer files are claimed under that name (another one when a file
    // of another job has it) before the reservation goes, so no later job
    // is ever given a name whose files are this job's.
    const fs::path base = outputs.front().GetPath();
    // A white that rides with the colour has no row of its own that applies, as its data goes into
    // the colour file.
    const struct {
        bool own;
        PrintJob::PrintLayer layer;
        const char* suffix;
    } layers[] = {{plan_.underbaseOwnLayer, PrintJob::White, "__white"},
                  {plan_.colorPrinted, PrintJob::Color, "__color"},
                  {plan_.highlightOwnLayer, PrintJob::Highlight, "__highlight"}};
    // The two lists run in parallel: the file at index i of the callback is filed under
    // claimed[i], so they must be filled together and in the same order.
    std::vector<std::string> suffixes;
    std::vector<PrintJob::PrintLayer> claimed;
    for (const auto& l : layers)
        if (l.own) {
            suffixes.push_back(l.suffix);
            claimed.push_back(l.layer);
        }
    // The job's saved file names the layer files before the reservations
    // go (they lead the list until then): whenever the run is cut off, the
    // job's record names what it made, and deleting the job removes it.
    std::size_t reservations = 1;
    // Builds the list as reservations first, layer files behind. With two reservations r1, r2 and
    // the files w, c, the list goes from [r1] to [r1, r2] and then to [r1, r2, w, c]. The loop
    // over the reservations starts at 1 because the first is already in the list.
    const auto name = [&](const std::vector<fs::path>& files, const std::vector<fs::path>& held) {
        const auto behindFirst = std::next(outputs.begin());
        for (std::size_t i = 1; i < held.size(); ++i)
            outputs.insert(behindFirst, FileManager::File(held[i]));
        reservations = held.size();
        // Emptied first, so that no layer keeps a file from an earlier run.
        impl_.files.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            FileManager::File file(files[i]);
            outputs.push_back(file);
            impl_.files[claimed[i]] = file;
        }
        // The job is saved at this point because the list now holds both the reservations and the
        // layer files; saving after the reservations are removed would leave a gap in which the
        // record names neither state.
        try {
            Queue::Job::SaveJobFileDuringRun(std::dynamic_pointer_cast<Queue::Job>(job_.GetShared()));
        } catch (...) {
            // The record stays as it was; the run goes on.
        }
    };
    try {
        ClaimLayerFiles(base, suffixes, name);
    } catch (const std::exception& e) {
        LogInfo::Map fields;
        fields["error"].SetString(e.what());
        JobLog(&job_, 3, "%[error]", fields, true);
        return false;
    }
    // Takes off exactly the leading reservations. In the example of two, [r1, r2, w, c] becomes
    // [w, c].
    for (; reservations > 0; --reservations)
        outputs.pop_front();
    return true;
}

void Road::TakeWorkers()
{
    // The job's layers come from the same settings; a job whose workers do
    // not match them (an old saved job) gets them made again.
    auto& images = job_.GetImageWorkers();
    // An entry with a null worker counts as missing. The count is asked first, so the test adds no
    // empty entry to the map.
    const auto has = [&](PrintJob::PrintLayer l) { return images.count(l) && images[l]; };
    if ((plan_.underbaseOwnLayer && !has(PrintJob::White)) || (plan_.colorPrinted && !has(PrintJob::Color)) ||
        (plan_.highlightOwnLayer && !has(PrintJob::Highlight)))
        impl_.SetLayers(plan_.layers);
    if (plan_.underbaseOwnLayer)
        white_ = images[PrintJob::White];
    if (plan_.colorPrinted)
        color_ = images[PrintJob::Color];
    if (plan_.highlightOwnLayer)
        highlight_ = images[PrintJob::Highlight];
    // The stages and texts of the underbase then appear on the colour worker.
    if (plan_.underbaseRidesWithColor)
        white_ = color_;
    // Stays null when there is neither a separate white layer nor a colour layer; Run then ends
    // the job with an error before anything uses it.
    first_ = plan_.underbaseOwnLayer ? white_ : color_;
    fileLoaderParent_ = color_ ? color_ : white_;
}

// Prepares the image road from the file's information alone, without loading its pixels. The order
// matters: the print parameters are set before the layers' documents are copied from main_, and
// the profiles and the placement are known before the stages are planned, because they decide
// which stages there are. PlanOnly uses it too.
bool Road::SetUpImageRoad()
{
    // Planned ahead of the reading, since it is the first stage the run takes.
    stages_.Plan(*first_, "Loader");

    // Print parameters, then the layers' own documents.
    Image::ImageAPI& d = *main_;
    d.mJobName = JobName();
    d.mPrinterResolution = s_.PrinterResolution;
    d.mColorResolution = s_.Resolution;
    d.mWhiteResolution = s_.UnderbaseResolution;
    d.mPlatenSize = s_.PlatenSize;
    if (impl_.model) {
        // Width and height are maximised separately, so the result may be the size of no single
        // platen: 14 x 16 and 16 x 14 inches give 16 x 16.
        double w = 0, h = 0;
        const Quantity::QUnit inch(Quantity::Inch);
        for (const auto& p : impl_.model->GetPlatens()) {
            w = std::max(w, p.Size.GetHorizontalValue(inch));
            h = std::max(h, p.Size.GetVerticalValue(inch));
        }
        d.mMaxPlatenSize = Dimension(w, h, inch);
    }
    d.mPlatenOffset = s_.PlatenOffset;
    // Needs the setting, a known model and the model's consent for these settings; without a model
    // it is false.
    d.mColorBidirectional = s_.BiDirectional && impl_.model && impl_.model->ColorBiDirectionalEnabled(s_);
    d.mWhiteBidirectional =
        s_.BiDirectionalUnderbase && impl_.model && impl_.model->UnderbaseBiDirectionalEnabled(s_);
    d.mColorDotSize = int32_t(s_.DotSize);
    d.mWhiteDotSize = int32_t(s_.UnderbaseDotSize);
    d.mColorPasses = int32_t(s_.ColorPasses);
    d.mWhitePasses = int32_t(s_.UnderbasePasses);
    d.mPrintRuns = int32_t(s_.NumberOfCopies);
    d.SetBackgroundColor(s_.PreviewBackgroundColor[0], s_.PreviewBackgroundColor[1], s_.PreviewBackgroundColor[2]);
    // Made after the parameters above, so the copy starts with them. RunImageRoad later assigns
    // the loaded image into this same object, and the pointer stays valid.
    if (plan_.underbaseOwnLayer)
        underbase_ = std::make_shared<Image::ImageAPI>(d);
    else if (plan_.underbaseRidesWithColor)
        underbase_ = main_;
    if (plan_.highlightOwnLayer)
        highlight_doc_ = std::make_shared<Image::ImageAPI>(d);

    if (job_.GetInputFiles().empty()) {
        JobLog(&job_, 3, "No input file", LogInfo::Map(), true);
        return false;
    }
    const std::string input = job_.GetInputFiles().front().GetPath().string();
    if (!d.ReadInfo(Image::WidenPath(input))) {
        LogInfo::Map f;
        f["file"].SetString(input);
        JobLog(&job_, 3, "Unable to read %[file]", f, true);
        return false;
    }
    auto state = d.GetImage(Image::kLastState);
    // Reading can succeed and still leave no state; size and resolution are needed below, so this
    // ends the job with the same message.
    if (!state) {
        LogInfo::Map f;
        f["file"].SetString(input);
        JobLog(&job_, 3, "Unable to read %[file]", f, true);
        return false;
    }
    inputSize_ = state->GetSize();
    if (!LookUpOutputProfiles(&job_, s_, plan_, InputColorspace(d), profiles_))
        return false;
    std::string error;
    if (!ComputePlacement(s_, inputSize_, d.GetMimeType(), state->GetResolution(), placement_, error)) {
        LogInfo::Map f;
        f["file"].SetString(input);
        f["error"].SetString(error);
        JobLog(&job_, 3, "Unable to place %[file]: %[error]", f, true);
        return false;
    }
    PlanImageRoad();
    meta_["_layer_count"] = int64_t(plan_.LayerCount());
    return true;
}

// Plans the stages in the order in which RunImageRoad takes them, under the same conditions; a
// stage added or moved in one has to be changed in the other. A job with separate white and
// colour, no profiles, no choke and nothing optional gets Loader, Cropper, Preview creator, White
// creator, then Resampler, Saver and Printer for white and the same three for colour: ten stages.
void Road::PlanImageRoad()
{
    Progress::Worker& first = *first_;
    if (placement_.alphaPlanned)
        stages_.Plan(first, "Alpha creator");
    if (placement_.inputFinerThanNeeded)
        stages_.Plan(first, "Downsampler");
    if (placement_.angle != 0)
        stages_.Plan(first, "Rotator");
    // Planned whether or not there is anything to crop, as an automatic crop is known only once
    // the image is loaded. The run finishes the stage at once when nothing is cut.
    stages_.Plan(first, "Cropper");
    // Only when all three values are exactly 1.0 is the stage left out; a contrast of 1.1 alone
    // plans it. The run repeats this test word for word.
    if (!(s_.ColorBrightness == 1.0 && s_.ColorContrast == 1.0 && s_.ColorSaturation == 1.0))
        stages_.Plan(first, "Adjuster");
    stages_.Plan(first, "Preview creator");

    // Every layer's progress shows the shared stages.
    const std::size_t shared = stages_.workers.size();
    // The count was taken before any layer's own stage was planned, so just the stages up to the
    // preview are shared. first_ is skipped because they already hang below it.
    for (const auto& entry : job_.GetImageWorkers())
        if (entry.second && entry.second != first_)
            for (std::size_t i = 0; i < shared; ++i)
                entry.second->AddChild(stages_.workers[i], Progress::Info::ALL);

    // Indexed by the layer's value, hence the test against Highlight below.
    static const char* const kImageNames[] = {"White image worker", "Color image worker", "Highlight image worker"};
    static const char* const kPrintNames[] = {"White print worker", "Color print worker", "Highlight print worker"};
    for (auto& entry : job_.GetImageWorkers())
        if (entry.second && entry.first <= PrintJob::Highlight)
            entry.second->SetName(kImageNames[entry.first]);
    for (auto& entry : job_.GetPrintWorkers())
        if (entry.second && entry.first <= PrintJob::Highlight)
            entry.second->SetName(kPrintNames[entry.first]);

    // Kept out of the plan, because the run never takes it by name but attaches the document's
    // progress to it directly.
    if (plan_.highlightPrinted)
        highlightGenerator_ = StageList::PlanApart(plan_.highlightOwnLayer ? *highlight_ : *color_,
                                                   "Highlight generator");
    // With one profile for both, the image is converted once, before the underbase is split off;
    // the stage shows on the colour worker if there is one.
    if (profiles_.iccOn && !profiles_.profilesDiffer)
        stages_.Plan(plan_.colorPrinted ? *color_ : *white_, "ICC converter");
    if (plan_.underbasePrinted) {
        // A white that rides with the colour gets no converter stage here: the White creator is
        // given both profiles instead.
        if (profiles_.iccOn && profiles_.profilesDiffer && plan_.underbaseOwnLayer)
            stages_.Plan(*white_, "ICC converter");
        stages_.Plan(*white_, "White creator");
        if (chokeNeeded_ && placement_.loadLimitedByInput)
            stages_.Plan(*white_, "Upsampler");
        if (chokeNeeded_)
            stages_.Plan(*white_, "White choker");
    }
    auto& prints = job_.GetPrintWorkers();
    for (const auto& entry : job_.GetImageWorkers()) {
        if (!entry.second)
            continue;
        // Planned inside the loop and not with the shared stages, because the colour is converted
        // only after the white layer has been sent. It therefore has to stand behind white's
        // Resampler, Saver and Printer.
        if (entry.first == PrintJob::Color && profiles_.iccOn && profiles_.profilesDiffer && plan_.colorPrinted)
            stages_.Plan(*color_, "ICC converter");
        stages_.Plan(*entry.second, "Resampler");
        stages_.Plan(*entry.second, "Saver");
        const auto print = prints.find(entry.first);
        // Without a print worker for the layer the stage shows on its image worker, so the plan
        // has the same length either way.
        stages_.Plan(print != prints.end() && print->second ? *print->second : *entry.second, "Printer");
    }
}

Result Road::Layer(PrintJob::PrintLayer layer, const DocPtr& document, const WorkerPtr& worker,
                   const Dimension& target, const Dimension& output)
{
    // Counts from 0 in printing order: with white, colour and highlight as separate layers they
    // are 0, 1 and 2.
    meta_["_layer_number"] = int64_t(layerCounter_++);
    LayerOutputArgs args;
    // The layer's remaining stages, Resampler, Saver and Printer, are still in the plan at this
    // point and are left to PostWhiteProcess.
    args.stages = &stages_;
    args.image = document;
    args.options = meta_;
    args.imageWorker = worker;
    args.position = s_.Position;
    args.ticket = ticket_;
    args.layer = layer;
    args.targetResolution = target;
    args.outputResolution = output;
    return PostWhiteProcess(job_, args);
}

// Carries out the plan: the shared work on main_ first, then the highlight document, the underbase
// and its layer, the colour layer and the highlight layer. An operation that returns less than 1
// has failed and ends the run. Each planned stage must be taken even if nothing is done in it, or
// the following ones come under wrong names.
Result Road::RunImageRoad()
{
    Image::ImageAPI& d = *main_;
    const std::string input = job_.GetInputFiles().front().GetPath().string();

    // 1. Loader.
    first_->StartTiming();
    WorkerPtr stage = Take("Loader", d);
    if (Canceled())
        return Queue::Job::Canceled;
    Texts("Loading file");
    if (d.mProgress)
        d.mProgress->StartTiming();
    job_.NoteInputRead(job_.GetInputFiles().front());   // the file this job prints
    if (!d.LoadFile({input, placement_.loadResolution}))
        return Queue::Job::Error;
    Finish(d.mProgress);
    Finish(stage);
    d.DiscardEarlierImages();
    if (Canceled())
        return Queue::Job::Canceled;

    // 2. Input profile.
    if (!ApplyInputProfile(&job_, s_, d))
        return Queue::Job::Error;

    // 3. Transparency.
    if (Canceled())
        return Queue::Job::Canceled;
    // Cleared so that the test after the alpha work finds a stage only if the Alpha creator was
    // taken, and not the finished Loader.
    stage.reset();
    if (placement_.alphaPlanned) {
        stage = Take("Alpha creator", d);
        if (d.mProgress)
            d.mProgress->StartTiming();
    }
    // Opaque drops the alpha part, the two colour settings create one, and any other setting
    // leaves the alpha as it was loaded.
    if (s_.ImageBackground == ZentroJobSettings::kOpaque) {
        d.DeletePart(Image::Class::Print, Image::Part::Alpha);
    } else if (s_.ImageBackground == ZentroJobSettings::kUserColor ||
               s_.ImageBackground == ZentroJobSettings::kBorderColor) {
        // Without a picked point the transparency grows from the corner
        // pixel 0 x 0 (no stage is shown for it); the design window's
        // preview does the same.
        Texts("Creating alpha channel");
        if (ops_.CreateAlpha(d, placement_.alphaPoint) < 1)
            return Queue::Job::Error;
    }
    if (stage) {
        Finish(d.mProgress);
        Finish(stage);
    }

    // 4. Downsampler.
    if (placement_.inputFinerThanNeeded) {
        if (Canceled())
            return Queue::Job::Canceled;
        stage = Take("Downsampler", d, false);
        Texts("Scaling image");
        auto state = d.GetImage(Image::kLastState);
        const Dimension current = state ? state->GetResolution() : Dimension();
        // The loader may already have delivered the wanted resolution. The stage is then just
        // finished, which keeps the plan in step.
        if (current != placement_.loadResolution) {
            stage->StartTiming();
            if (Image::DoOperation(d, Image::Class::Print, Image::kOpResample, {&placement_.loadResolution}) < 1)
                return Queue::Job::Error;
            Finish(stage);
            d.DiscardEarlierImages();
        } else {
            Finish(stage);
        }
    }

    // 5. Resize (no stage of its own).
    if (placement_.resizeNeeded) {
        if (Canceled())
            return Queue::Job::Canceled;
        // Comes before the rotation, so OutputSize is applied to the image as it stood before
        // turning.
        if (d.Resize(s_.OutputSize, false) < 1)
            return Queue::Job::Error;
        d.DiscardEarlierImages();
    }

    // 6. Rotator.
    if (placement_.angle != 0) {
        if (Canceled())
            return Queue::Job::Canceled;
        stage = Take("Rotator", d);
        if (Image::DoOperation(d, 255, Image::kOpRotate, {double(placement_.angle)}) < 1)
            return Queue::Job::Error;
        Finish(stage);
        d.DiscardEarlierImages();
    }

    // 7. Automatic crop of empty rows.
    if (s_.AutomaticallyCrop) {
        // The rows are read whatever AutoCrop answers: a single row of
        // content (first row == last row) is cropped to as well; a view
        // that could not be filled keeps its rows at -1 and changes nothing.
        RasterView view;
        AutoCrop(&job_, d, view);
        auto state = d.GetImage(Image::kLastState);
        // Works on placement_ itself, so it has to run before the offset and the crop below are
        // read from it.
        NarrowCropToRows(view, state ? state->GetResolution() : Dimension(), placement_);
    }

    // 8. Placed position.
    d.mOffset = placement_.placedPosition;
    if (underbase_)
        underbase_->mOffset = placement_.placedPosition;
    if (highlight_doc_)
        highlight_doc_->mOffset = placement_.placedPosition;

    // 9. Cropper.
    stage = stages_.Take("Cropper");
    stage->StartTiming();
    if (placement_.cropNeeded) {
        if (Canceled())
            return Queue::Job::Canceled;
        d.NewProgress();
        if (d.mProgress)
            stage->AddChild(d.mProgress, Progress::Info::ALL);
        Texts("Cropping image");
        if (ops_.CropImage(placement_.cropOrigin, placement_.visibleSize, d) < 1)
            return Queue::Job::Error;
        Finish(stage);
        d.DiscardEarlierImages();
    } else {
        Finish(stage);
    }

    // 10. Adjuster.
    if (!(s_.ColorBrightness == 1.0 && s_.ColorContrast == 1.0 && s_.ColorSaturation == 1.0)) {
        if (Canceled())
            return Queue::Job::Canceled;
        stage = Take("Adjuster", d);
        Texts("Adjusting image");
        if (ops_.AdjustColors(d) < 1)
            return Queue::Job::Error;
        Finish(stage);
        d.DiscardEarlierImages();
    }

    // 11. Preview creator.
    if (Canceled())
        return Queue::Job::Canceled;
    stage = Take("Preview creator", d);
    Texts("Creating preview");
    {
        // Both stay at their defaults when the image has no colour part or the part does not give
        // them.
        Dimension size, resolution;
        if (auto print = LatestClass(d, Image::Class::Print))
            if (auto part = print->GetPart(Image::Part::Color)) {
                part->TryGetDimension("Size", size);
                part->TryGetDimension("Resolution", resolution);
            }
        const Dimension preview = PreviewResolution(size, resolution);
        if (ops_.CreatePreviewImage(d, &preview) < 1)
            return Queue::Job::Error;
        Finish(stage);
        d.DiscardEarlierImages();
        // The job shows the preview of the colour document. A job without colour gets its images
        // from the underbase, once the white is created.
        if (plan_.colorPrinted)
            job_.SetImages(d);
    }

    // 12. Highlight and the foreground white.
    if (plan_.highlightPrinted || chokeNeeded_) {
        if (Canceled())
            return Queue::Job::Canceled;
        if (plan_.highlightOwnLayer) {
            auto print = LatestClass(d, Image::Class::Print);
            if (!print)
                return Queue::Job::Error;
            *highlight_doc_ = Image::ImageAPI(d);   // the loaded image's states, the print parameters
            // The highlight document gets a Print class object of its own, because colour and
            // alpha are released from it below while the colour layer still needs them.
            highlight_doc_->PushClass(std::make_shared<Image::Class>(*print, false));
        }
        // Without a highlight layer of its own the foreground white is made in main_, either to be
        // printed along with the colour or just for the choke.
        Image::ImageAPI& target = plan_.highlightOwnLayer ? *highlight_doc_ : d;
        // Null when the foreground white serves only the choke; that work then shows no stage.
        if (highlightGenerator_) {
            target.NewProgress();
            if (target.mProgress)
                highlightGenerator_->AddChild(target.mProgress, Progress::Info::ALL);
            Texts("Creating highlight");
        }
        if (target.CreateForegroundWhite(s_.HighlightAdjustmentForWhite) < 1)
            return Queue::Job::Error;
        Finish(highlightGenerator_);
        d.DiscardEarlierImages();
        if (plan_.highlightOwnLayer) {
            if (auto print = LatestClass(*highlight_doc_, Image::Class::Print)) {
                // The highlight layer needs neither, so their memory is not held until the end of
                // the run.
                print->ReleasePart(Image::Part::Color);
                print->ReleasePart(Image::Part::Alpha);
            }
            highlight_doc_->DiscardEarlierImages();
        }
    }

    // 13. The shared ICC conversion.
    if (profiles_.iccOn && !profiles_.profilesDiffer) {
        if (Canceled())
            return Queue::Job::Canceled;
        // Done before the underbase is copied from main_, so that both layers start from the
        // converted image. A separate highlight document was split off earlier and does not pass
        // through here.
        stage = Take("ICC converter", d);
        Texts("Applying ICC profile");
        LogIcc(profiles_.sharedIcc);
        if (ops_.ApplyIccStage(d, profiles_.sharedIcc) < 1)
            return Queue::Job::Error;
        Finish(stage);
        d.DiscardEarlierImages();
    }

    // 14.-20. The underbase.
    if (plan_.underbasePrinted) {
        if (plan_.colorPrinted && plan_.underbaseOwnLayer) {
            if (color_)
                color_->SetText("Waiting for white");
            if (highlight_)
                highlight_->SetText("Waiting for white");
        }
        if (Canceled())
            return Queue::Job::Canceled;
        Image::ImageAPI& u = *underbase_;
        if (plan_.underbaseOwnLayer) {
            auto state = d.GetImage(Image::kLastState);
            auto print = state ? state->GetClass(Image::Class::Print) : nullptr;
            if (!print)
                return Queue::Job::Error;
            u = Image::ImageAPI(d);   // the loaded image's states, the print parameters
            // As with the highlight, a Print class of its own lets parts be released from the
            // underbase without touching the colour layer.
            u.PushClass(std::make_shared<Image::Class>(*print, false));
            // Puts a copy of the preview beside the newly pushed Print class; if there is no
            // preview the underbase goes on without one.
            if (auto preview = state->GetClass(Image::Class::Preview))
                if (auto ustate = u.GetImage(Image::kLastState))
                    ustate->SetClass(Image::Class::Preview, std::make_shared<Image::Class>(*preview, false), 0);
        }
        if (profiles_.iccOn && profiles_.profilesDiffer && plan_.underbaseOwnLayer) {
            if (Canceled())
                return Queue::Job::Canceled;
            stage = Take("ICC converter", u);
            white_->SetText("Applying ICC profile");
            LogIcc(profiles_.underbaseIcc);
            if (ops_.ApplyIccStage(u, profiles_.underbaseIcc) < 1)
                return Queue::Job::Error;
            Finish(stage);
            u.DiscardEarlierImages();
        }
        stage = Take("White creator", u);
        white_->SetText("Creating underbase");
        // Only a white that rides with the colour under a different profile still holds an
        // unconverted image here, so both profiles go to CreateWhite. In the other cases
        // conversion is already done or not wanted, and null is passed.
        const bool both = profiles_.profilesDiffer && plan_.underbaseRidesWithColor;
        if (ops_.CreateWhite(u, both ? profiles_.colorIcc : nullptr, both ? profiles_.underbaseIcc : nullptr, 0) < 1)
            return Queue::Job::Error;
        Finish(stage);
        // Only for a separate white: a riding one shares main_, whose colour part is still to be
        // printed.
        if (plan_.underbaseOwnLayer)
            if (auto print = LatestClass(u, Image::Class::Print))
                print->ReleasePart(Image::Part::Color);
        u.DiscardEarlierImages();
        if (!plan_.colorPrinted)
            job_.SetImages(u);

        // The target of the white layer is the working resolution of the placement, unless the
        // underbase is choked; then it becomes the full UnderbaseResolution.
        Dimension whiteResolution = placement_.underbaseWorkingResolution;
        if (chokeNeeded_) {
            if (placement_.loadLimitedByInput)
                Finish(stages_.Take("Upsampler"));   // nothing runs in it
            if (Canceled())
                return Queue::Job::Canceled;
            stage = Take("White choker", u);
            white_->SetText("Choking underbase");
            if (ops_.ChokeWhite(u) < 1)
                return Queue::Job::Error;
            Finish(stage);
            if (auto print = LatestClass(u, Image::Class::Print))
                print->ReleasePart(Image::Part::Highlight);
            // Here the highlight part was made just for the choke. It is taken out of main_, so
            // that it does not go on to the colour layer.
            if (!plan_.highlightPrinted) {
                if (auto print = LatestClass(d, Image::Class::Print))
                    print->ReleasePart(Image::Part::Highlight);
                d.DiscardEarlierImages();
            }
            u.DiscardEarlierImages();
            whiteResolution = s_.UnderbaseResolution;
        }

        if (Canceled())
            return Queue::Job::Canceled;
        // A riding white is not sent here; it goes out with main_ as part of the colour layer.
        if (!plan_.underbaseRidesWithColor) {
            const Result r = Layer(PrintJob::White, underbase_, white_, whiteResolution, s_.UnderbaseResolution);
            if (r != Queue::Job::Success)
                return r;
        }
    }

    // 21. The colour layer.
    if (plan_.colorPrinted) {
        color_->StartTiming();
        if (highlight_)
            highlight_->SetText("Waiting for color");
        if (profiles_.iccOn && profiles_.profilesDiffer) {
            if (Canceled())
                return Queue::Job::Canceled;
            stage = Take("ICC converter", d);
            color_->SetText("Applying ICC profile");
            if (highlight_)
                highlight_->SetText("Applying ICC profile");
            LogIcc(profiles_.colorIcc);
            if (ops_.ApplyIccStage(d, profiles_.colorIcc) < 1)
                return Queue::Job::Error;
            Finish(stage);
            d.DiscardEarlierImages();
        }
        if (Canceled())
            return Queue::Job::Canceled;
        // At a resolution of 1200 x 1200 the target is 300 x 300 and the output 1200 x 1200. The
        // worker is finished before the result is looked at, so a failed layer does not stay open.
        const Result r = Layer(PrintJob::Color, main_, color_, Quarter(s_.Resolution), s_.Resolution);
        Finish(color_);
        if (r != Queue::Job::Success)
            return r;
    }

    // 22. The highlight layer.
    if (plan_.highlightOwnLayer) {
        highlight_->StartTiming();
        if (Canceled())
            return Queue::Job::Canceled;
        const Result r = Layer(PrintJob::Highlight, highlight_doc_, highlight_, Quarter(s_.Resolution), s_.Resolution);
        Finish(highlight_);
        if (r != Queue::Job::Success)
            return r;
    }

    // 23. Costs and the end of the printer job.
    impl_.ComputeCosts();
    if (impl_.printerHandler)
        impl_.printerHandler->CleanUp();

    // 24.
    assert(stages_.AllTaken() && "nCurrentChild == vWrappers.size()");
    // The job is itself a progress worker. It is marked finished while its children are still
    // attached, and they are dropped afterwards.
    static_cast<Progress::Worker&>(job_).SetFinished(true);
    job_.ClearChildren();
    return Queue::Job::Success;
}

// Sends ready layer files without any image work. It makes its whole plan first (Loader, Thumbnail
// creator, one File printer for each file to send), then takes it in that order.
Result Road::RunPrintFileRoad()
{
    // The input files are the layer files, white, colour, highlight.
    stages_.Plan(*first_, "Loader");
    // Shown on the colour worker where there is one, and below on a separate white worker as well,
    // so both layers show the progress.
    WorkerPtr thumbnail = stages_.Plan(*fileLoaderParent_, "Thumbnail creator");
    if (plan_.underbaseOwnLayer && white_ && white_ != fileLoaderParent_)
        white_->AddChild(thumbnail, Progress::Info::ALL);
    auto& prints = job_.GetPrintWorkers();
    const auto printWorker = [&](PrintJob::PrintLayer l) -> WorkerPtr {
        const auto it = prints.find(l);
        return it == prints.end() ? nullptr : it->second;
    };
    struct Send {
        PrintJob::PrintLayer layer;
        const char* text;
        WorkerPtr worker;
    };
    // The order of this list is the order in which input files are used up, so white, colour and
    // highlight must not change places.
    std::vector<Send> sends;
    if (plan_.underbasePrinted && plan_.underbaseOwnLayer)
        sends.push_back({PrintJob::White, "Printing white", printWorker(PrintJob::White)});
    if (plan_.colorPrinted)
        sends.push_back({PrintJob::Color, "Printing color", printWorker(PrintJob::Color)});
    if (plan_.highlightOwnLayer)
        sends.push_back({PrintJob::Highlight, "Printing highlight", printWorker(PrintJob::Highlight)});
    for (auto& send : sends) {
        // The loop goes by reference, so the new worker is kept in the list for the sending below.
        if (!send.worker)
            send.worker = job_.NewChild(uint8_t(15));
        stages_.Plan(*send.worker, "File printer");
    }

    const auto& inputs = job_.GetInputFiles();
    // White and colour need two files; with one, nothing is sent at all. The test for an empty
    // list also covers a job with nothing to send, as the last file is read next.
    if (inputs.size() < sends.size() || inputs.empty()) {
        JobLog(&job_, 3, "The print job has fewer layer files than layers to print", LogInfo::Map(), true);
        return Queue::Job::Error;
    }

    Image::ImageAPI& d = *main_;
    WorkerPtr stage = Take("Loader", d);
    Texts("Loading file");
    // The last file gives the thumbnail: for white and colour that is the colour file.
    if (!d.Load(inputs.back().GetPath().string(), Dimension(150.0, kDpi)))
        return Queue::Job::Error;
    Finish(stage);
    stage = Take("Thumbnail creator", d);
    Texts("Creating thumbnail");
    job_.SetImages(d);   // the job's thumbnail comes from the loaded layer file
    Finish(stage);
    // No image work remains for these workers. Some may be null, or the same one twice.
    for (const auto& worker : {color_, white_, highlight_})
        Finish(worker);

    auto input = inputs.begin();
    for (const auto& send : sends) {
        JobLog(&job_, 6, send.text, LogInfo::Map(), true);
        send.worker->SetText(send.text);
        stage = stages_.Take("File printer");
        stage->StartTiming();
        // The input moves on by one with each layer. A failure ends the road at once, so later
        // layers are not sent and CleanUp is not reached.
        const Result r = SendLayerFile(job_, ticket_, stage, send.worker, (input++)->GetPath(), send.layer);
        Finish(send.worker);
        if (r != Queue::Job::Success)
            return r;
    }
    if (impl_.printerHandler)
        impl_.printerHandler->CleanUp();
    assert(stages_.AllTaken() && "nCurrentChild == vWrappers.size()");
    return Queue::Job::Success;
}

// Start has to come first, as it sets the plan, the workers and the output files on which the
// choice of road depends.
Result Road::Run()
{
    if (!Start())
        return Queue::Job::Error;
    if (!first_) {
        JobLog(&job_, 3, "The print job prints no layer", LogInfo::Map(), true);
        return Queue::Job::Error;
    }
    // MakeOutputFiles leaves an empty list empty, so this still tells a ready print file from a
    // job whose layers are to be made.
    if (job_.GetOutputFiles().empty())
        return RunPrintFileRoad();
    if (!SetUpImageRoad())
        return Queue::Job::Error;
    return RunImageRoad();
}

// Follows Start without the ticket, the checks and the output files, so no place in the queue is
// taken and no file is claimed. The names are filled in only on success.
bool Road::PlanOnly(std::vector<std::string>& names)
{
    plan_ = MakeLayerPlan(s_);
    if (!PreparePrinterData(nullptr, s_, *main_))
        return false;
    if (s_.GenerateUnderbase && AtLeast1200(s_.UnderbaseResolution))
        s_.UnderbaseChoke = Quantity(0.0, Quantity::QUnit(Quantity::Inch));
    chokeNeeded_ = s_.GenerateUnderbase && s_.UnderbaseChoke.GetValue() != 0.0;
    TakeWorkers();
    if (!first_ || !SetUpImageRoad())
        return false;
    names = stages_.Names();
    return true;
}

} // namespace

// Only an Error is changed to Canceled at the end: a run that had already succeeded when the
// cancel came stays a success.
Result ProcessImageFile(PrintJob& job)
{
    Result result = Queue::Job::Error;
    {
        // The road's ticket copy, documents and temporary inputs go with it.
        Road road(job);
        result = road.Run();
    }
    // An operation that stopped because the job was cancelled failed for
    // that reason: the job ends Canceled, not in error.
    if (result == Queue::Job::Error && job.IsCancelRequested())
        result = Queue::Job::Canceled;
    // The runner thread's image work no longer reports to this job: a
    // cancelled job's progress would cancel the next job's image work.
    Image::SetThreadProgress(nullptr);
    return result;
}

std::vector<std::string> PlannedStageNames(PrintJob& job)
{
    std::vector<std::string> names;
    // The road works on the job's own settings and may set the choke to zero, so they are copied
    // before it starts and put back when it is gone.
    const ZentroJobSettings saved = job.GetSettings();
    {
        Road road(job);
        // The result is not needed: if planning fails the list stays empty, and that is what the
        // caller gets.
        road.PlanOnly(names);
    }
    job.GetSettings() = saved;
    return names;
}

} // namespace Velbrook
