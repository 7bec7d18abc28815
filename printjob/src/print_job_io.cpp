// The print job's input file, and its saved section "PrintJob".
#include "printjob/print_job.h"

#include <sstream>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
#include "core/serialization.h"
#include "image/headimage.h"
#include "image/image.h"

namespace Velbrook {

namespace fs = boost::filesystem;
using SerializationHelper::WidePath;
using Key = LogInfo::Map::Key;

namespace {

template <class T>
std::string ToXml(const char* name, const T& value)
{
    std::ostringstream os;
    {
        // The archive sits in its own block because its destructor writes the closing tags into
        // the stream. Reading `os` while the archive is still alive would give XML without its
        // end.
        boost::archive::xml_oarchive oa(os);
        oa << boost::serialization::make_nvp(name, value);
    }
    return os.str();
}

// The counterpart of ToXml: the name passed here has to be the one the value was written under.
// Load passes a fresh local object as `value` and copies it to the job only after this returns, so
// a text that fails halfway leaves the job's old value whole.
template <class T>
void FromXml(const std::string& text, const char* name, T& value)
{
    std::istringstream is(text);
    SerializationHelper::XmlIArchive ia(is);
    ia >> boost::serialization::make_nvp(name, value);
    ia.Finish();
}

// Reads the file's image information; false when there is no image state.
bool ReadsAsImage(const fs::path& path)
{
    Image::ImageAPI document;
    if (!document.ReadInfo(WidePath(path.string())))
        return false;
    return static_cast<bool>(document.GetImage(Image::kLastState));
}

bool SameDimension(const Dimension& a, const Dimension& b) { return a == b; }

} // namespace

// --- Adding the input ---------------------------------------------------------

bool IsReadyPrintFile(const fs::path& input)
{
    // The comparison is exact and case-sensitive, and only the last extension counts: `a.b.prn` is
    // a ready print file, while `a.PRN` is handled as an image.
    const std::string extension = input.extension().string();
    return extension == ".quorvan" || extension == ".prn";
}

Queue::Job::Result PrintJob::AddFileEntry(const FileManager::File& file)
{
    // The base class goes first because the lines below take the first entry of `inputFiles_`, and
    // front() on an empty list is undefined. Its failure is passed on unchanged.
    const Result base = Queue::FileJob::AddFileEntry(file);
    if (base != Success)
        return base;
    const fs::path input = inputFiles_.front().GetPath();
    if (IsReadyPrintFile(input)) {
        // A ready print file is accepted by its extension alone; its content is not read here.
        // Other files must first be readable as an image.
        impl_->fileType = PrintFile;
    } else {
        if (!ReadsAsImage(input)) {
            LogInfo::Map f;
            f["file"].SetString(input.string());
            LogLine(3, "File %[file] is not a valid image file", f);
            return Error;
        }
        impl_->fileType = ImageFile;
    }
    // Having no folder configuration is not an error. The job then keeps its file type and the
    // input, but this call gives it no template settings, printer or output options.
    auto folder = GetQVHFConfig();
    if (!folder)
        return Success;
    return AddFeedwellFile(*folder, inputFiles_.front());
}

// Prepares the job from the folder's configuration. A ready print file needs little more than a
// name and an output path. An image also takes the template's settings, gets a print file path, is
// positioned, and has its inks and header sizes checked. Both branches meet at SetOutput, which
// settles the extension and fills the output options.
Queue::Job::Result PrintJob::AddFeedwellFile(const QVHFConfig& folder, const FileManager::File& inputFile)
{
    const fs::path input = inputFile.GetPath();
    const std::string base = input.empty() ? std::string() : input.stem().string();
    SetName(base);
    const PrinterDirectory::EntryPtr printer = folder.GetPrinter();
    // A missing printer is treated like a print-to-file printer. SetOutput repeats the same test,
    // so the two have to stay in step.
    const bool toFile = !printer || printer->GetConnectionType() == PrinterDirectory::kFile;
    // Without a configured output folder this gives an empty path, and joining a file name to an
    // empty path leaves just the file name.
    const auto outputFolder = [&]() {
        auto it = folder.Paths.find(Queue::HFConfig::Output);
        return it == folder.Paths.end() ? fs::path() : it->second.GetPath();
    };
    fs::path output;
    if (impl_->fileType == PrintFile) {
        output = toFile ? outputFolder() / input.filename() : input.filename();
        imageWorkers_[Color] = NewChild(0.15);
    } else {
        DesignSettings design;
        LogInfo::Map error(3);
        if (!folder.ReadTemplate(design, error)) {
            // ReadTemplate is handed the map to describe the failure; the template's path and the
            // log flag are added before it is logged.
            error["file"].SetString(folder.Template.GetPath().string());
            error["log_to_harwick"] = true;
            Log(error);
            return Error;
        }
        impl_->settings = design.JobSettings;
        Image::ImageAPI image;
        // ReadsAsImage dropped its document when it returned, so the image information is read
        // again for the positioning below.
        if (!image.ReadInfo(WidePath(input.string())) || !image.GetImage(Image::kLastState))
            return Error;
        FileManager::File printFile;
        try {
            // A failure to make the path arrives as an exception. It is turned into a logged Error
            // here so that it does not leave this method.
            MakePrintFilePath(printFile, base);
        } catch (const std::exception& e) {
            LogInfo::Map f;
            f["error"].SetString(e.what());
            LogLine(3, "%[error]", f);
            return Error;
        }
        // SetOutputForPrinter later takes the first entry of this list as the place to write
        // beside.
        outputFiles_.push_back(printFile);
        auto pipeline = PrintPipeline::Get();
        if (!pipeline)
            return Error;
        pipeline->Position(*this, image, design, folder.GetPositioning());
        if (!pipeline->CheckInkSet(*this, printer))
            return Error;

        // When printing to a file, the print file's name is placed in the output folder; for a
        // connected printer the path is only a name, with no folder.
        output = toFile ? outputFolder() / printFile.GetPath().filename() : fs::path(base);
        auto services = PrinterServices::Get();
        std::shared_ptr<const ZentroModelInfo> model =
            printer && services ? services->GetModelInfo(*printer) : nullptr;
        // The model is null when there is no printer, no installed service, or no record for the
        // printer. The template's BaseModel then stays, and none of the descriptive entries below
        // are set.
        if (model)
            impl_->settings.BaseModel = model->GetModelKey();
        if (model) {
            const ZentroJobSettings& s = impl_->settings;
            // Size and offset must both agree, as two platens may share a size and differ only in
            // position. The first match wins; without one the entry is not set.
            for (const auto& platen : model->GetPlatens())
                if (SameDimension(platen.Size, s.PlatenSize) && SameDimension(platen.Offset, s.PlatenOffset)) {
                    jobInfo_["platen"].SetString(platen.Name);
                    break;
                }
            // One resolution can be listed with several pass counts, so both are compared. With
            // entries of the same resolution at 2 and 4 passes, a ColorPasses of 4 picks the
            // second.
            for (const auto& q : model->GetColorResolutions())
                if (static_cast<uint32_t>(q.Passes) == s.ColorPasses && SameDimension(q.Value, s.Resolution)) {
                    jobInfo_["color_quality"].SetString(q.Name);
                    break;
                }
            // There is no break here, so if two entries share a code, the name of the later one
            // stays.
            for (const auto& d : model->GetColorDotSizes())
                if (static_cast<uint32_t>(d.Code) == s.DotSize)
                    jobInfo_["color_dot_size"].SetString(d.Name);
            // The white entries follow the same matching, but against the underbase passes,
            // resolution and dot size.
            for (const auto& q : model->GetWhiteResolutions())
                if (static_cast<uint32_t>(q.Passes) == s.UnderbasePasses && SameDimension(q.Value, s.UnderbaseResolution)) {
                    jobInfo_["white_quality"].SetString(q.Name);
                    break;
                }
            for (const auto& d : model->GetUnderbaseDotSizes())
                if (static_cast<uint32_t>(d.Code) == s.UnderbaseDotSize)
                    jobInfo_["white_dot_size"].SetString(d.Name);
        }
        // Replaces the name taken from the input with that of the print file. It has to happen
        // before SetOutput, which copies GetName() into the options.
        SetName(printFile.GetPath().stem().string());
        // Only now is the name known that the layer files' headers carry.
        std::string tooLarge;
        if (!Image::SettingsFitHeaders(impl_->settings, GetName(), tooLarge)) {
            LogInfo::Map f;
            f["error"].SetString(tooLarge);
            LogLine(3, "%[error]", f);
            return Error;
        }
    }

    SetOutput(printer, output);
    return Success;
}

// Fills the options that tell where the job's output goes: OutputKind becomes 1 for a file and 2
// for a printer, so a value of 0 means this has not run, which Load relies on. The job's name must
// already be final.
void PrintJob::SetOutput(const PrinterDirectory::EntryPtr& printer, fs::path output)
{
    const bool toFile = !printer || printer->GetConnectionType() == PrinterDirectory::kFile;
    options_.OutputKind = toFile ? 1 : 2;
    auto services = PrinterServices::Get();
    std::shared_ptr<const ZentroModelInfo> model = printer && services ? services->GetModelInfo(*printer) : nullptr;
    // The path's last extension is replaced, not appended to: `shirt.qvp` becomes `shirt.quorvan`
    // for a model of type "Zentro", and `shirt.prn` for another type or when no model is known.
    output.replace_extension(model && model->GetPrinterType() == "Zentro" ? ".quorvan" : ".prn");
    options_.JobName = GetName();
    options_.OutputPath = WidePath(output.string());
    options_.FinalOutputPath = options_.OutputPath;
}

// Rebuilds the output options from the job's own state, without a folder configuration. A job
// named `front.v2` gets the path `front.v2.qvp`, which SetOutput turns into `front.v2.prn` or
// `front.v2.quorvan`. Only a print-to-file job that has an output file keeps that file's folder.
void PrintJob::SetOutputForPrinter()
{
    const PrinterDirectory::EntryPtr printer = impl_->printer;
    const bool toFile = !printer || printer->GetConnectionType() == PrinterDirectory::kFile;
    // Both names carry an extension that SetOutput replaces, so that a dot
    // inside the job name stays.
    if (!toFile || outputFiles_.empty())
        SetOutput(printer, fs::path(GetName() + ".qvp"));
    else
        SetOutput(printer, outputFiles_.front().GetPath());
}

// --- Saving and loading -------------------------------------------------------

bool PrintJob::Save(SectionTable& sections)
{
    // The item names written here are the ones Load compares against, so a renamed item would be
    // skipped without an error when loading.
    Section section;
    LogInfo::Map& items = section.items;
    items["type"] = FileTypeName(impl_->fileType);
    // An empty set of files is left out; Load then leaves the job's files as they are.
    if (!impl_->files.empty())
        items["files"].SetString(ToXml("files", impl_->files));
    items["ink_usage"].SetString(ToXml("ink_usage", impl_->inkUsage));
    items["settings"].SetString(impl_->settings.ToXmlText("settings"));
    items["is_reprint"] = impl_->isReprint;
    items["printer"].SetString(impl_->printerID);
    SetSection(sections, "PrintJob", section);
    return Queue::FileJob::Save(sections);
}

// Restores the items in whatever order the section holds them and ignores unknown names. A text
// that cannot be parsed makes the whole load fail, though items handled before it have already
// been applied.
bool PrintJob::Load(const SectionTable& sections)
{
    const Section& section = FindSection(sections, "PrintJob");
    try {
        for (const auto& item : section.items) {
            const std::string key = item.first.str();
            const std::string text = item.second.AsString().str();
            if (key == "type") {
                impl_->fileType = FileTypeFromName(text);
            } else if (key == "files") {
                LayerFiles files;
                FromXml(text, "files", files);
                impl_->files = files;
            } else if (key == "settings") {
                ZentroJobSettings settings;
                // The exception is caught below, so unreadable settings end in the same false
                // return as unreadable XML.
                if (!settings.FromXmlText(text, "settings", true))
                    throw std::runtime_error("unreadable job settings");
                impl_->settings = settings;
            } else if (key == "ink_usage") {
                InkUsage::JobUsage usage;
                FromXml(text, "ink_usage", usage);
                impl_->inkUsage = usage;
            } else if (key == "printer") {
                impl_->printerID = text;
            } else if (key == "is_reprint") {
                // Save writes a bool, but whole numbers and numeric text are accepted too: "1"
                // gives true and "0" gives false. Text that is not a number makes stoll throw, and
                // the load fails.
                if (const bool* b = item.second.GetIf<bool>())
                    impl_->isReprint = *b;
                else if (const int64_t* i = item.second.GetIf<int64_t>())
                    impl_->isReprint = *i != 0;
                else if (const uint64_t* u = item.second.GetIf<uint64_t>())
                    impl_->isReprint = *u != 0;
                else
                    impl_->isReprint = std::stoll(text) != 0;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    // Runs after the loop, when all the saved items have been restored.
    impl_->ComputeCosts();
    // Only the printer's ID is saved, so the entry is looked up afresh. A null entry makes
    // SetOutput choose file output.
    impl_->printer = impl_->printerID.empty() ? nullptr : FindPrinterEntry(impl_->printerID);
    // The base class loads its part before the job's state and output options are examined below.
    if (!Queue::FileJob::Load(sections))
        return false;
    // The output options are not saved: a job that has still to run sends
    // to its printer (or, for a print-to-file printer, writes beside its
    // print file), as a run request's job does.
    if (GetState() != Finished && options_.OutputKind == 0)
        SetOutputForPrinter();
    return true;
}

} // namespace Velbrook
