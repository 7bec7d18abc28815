#pragma once
// The settings of a Feedwell folder as print jobs need them: the queue's
// folder settings (Queue::HFConfig) with the template design whose placement
// box receives each image, the printer the jobs go to, and how the image is
// placed. The Feedwell folder dialogs save it as a ".qvhf" file.
//
// The print job class names this record PrintJob::QVHFConfig (it declares
// `using QVHFConfig = Velbrook::QVHFConfig;`).
//
// Archive form: root element "QuorvanHotFolder", class version 6:
// "HotFolder" (the Queue::HFConfig part), "Template" (a managed file),
// "PrinterID", "Positioning" (the name of the value). Older versions are
// read as well (a printer by name, or the old print-to-file flag; the
// positioning as a number); files whose paths sit one "path" element too
// deep are repaired on load.
//
// Loading or saving through a wide path, through either mix-in base, works
// on the whole record under "QuorvanHotFolder"; a load that fails is tried
// once more with a repaired copy of the file, which is deleted afterwards.

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/version.hpp>

#include "core/serialization.h"
#include "jobs/file_manager.h"
#include "jobs/hf_config.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/printer_directory.h"

namespace Velbrook {

namespace LogInfo { class Map; }

class QVHFConfig : public Queue::HFConfig, public SerializationHelper::Mixin<QVHFConfig> {
public:
    static constexpr unsigned int kClassVersion = 6;
    static constexpr const char* kRootName = "QuorvanHotFolder";
    static constexpr const char* kExtension = ".qvhf";

    // How an image is placed in the template's placement box.
    enum Positioning : int32_t {
        Fit = 0,          // "Fit in placement box, centered"
        FitTop = 1,       // "Fit in placement box, aligned to top"
        TopNoScale = 2,   // "Align to top position offset"
    };
    // "Fit", "FitTop", "TopNoScale"; null for any other value.
    static const char* PositioningName(int32_t positioning);
    // The folder editor's label; null for any other value.
    static const char* PositioningLabel(int32_t positioning);

    // A yes/no question to the user (title, question): true for yes.
    using AskFunction = std::function<bool(const std::string& title, const std::string& question)>;

    // Reads a template design for a folder: fills the design, or answers
    // false with the error text. The application installs its design loader
    // (which also opens the image and re-reads the placement for the bound
    // printer); the default reads the design file as a settings archive.
    using TemplateReader = std::function<bool(const QVHFConfig& folder, const boost::filesystem::path& file,
                                              DesignSettings& design, std::string& error)>;
    static void SetTemplateReader(TemplateReader reader);   // empty: the default
    // Re-reads the placement box and printer model of a template for the
    // bound printer (the print pipeline installs it); false with the reason
    // in the error record. Without one, a template that reads is taken.
    using PlacementReader = std::function<bool(const QVHFConfig& folder, DesignSettings& design,
                                               LogInfo::Map& error)>;
    static void SetPlacementReader(PlacementReader reader);
    // Whether the files of the folder's jobs can hold the settings of its
    // template (read for the bound printer), false with the reason (the
    // print pipeline installs it). Without one, every template is taken.
    using HeaderCheck = std::function<bool(const QVHFConfig& folder, const DesignSettings& design,
                                           std::string& error)>;
    static void SetHeaderCheck(HeaderCheck check);

    QVHFConfig();
    QVHFConfig(const QVHFConfig& other);
    QVHFConfig& operator=(const QVHFConfig& other);
    ~QVHFConfig() override;

    // A new copy of the whole record, owned by the caller.
    FileWatcher::Config* Clone() const override;

    using SerializationHelper::Mixin<QVHFConfig>::GetRootName;
    using SerializationHelper::Mixin<QVHFConfig>::Load;
    using SerializationHelper::Mixin<QVHFConfig>::Save;
    // Both mix-in bases: the whole record, with the repair retry on load.
    bool Load(const std::wstring& path, SerializationHelper::ArchiveType* kind = nullptr) override;
    bool Save(const std::wstring& path, SerializationHelper::ArchiveType kind) override;

    // The template design file (".qvt").
    FileManager::File Template;
    // ID of the bound printer.
    std::string PrinterID;
    // A printer name remembered from an old file whose printer is not
    // listed yet; Check binds it once the printer is listed.
    std::string PrinterName;

    int32_t GetPositioning() const { return m_positioning; }
    void SetPositioning(int32_t positioning) { m_positioning = positioning; }

    // The bound printer entry (null when none is bound).
    PrinterDirectory::EntryPtr GetPrinter() const { return m_printer; }

    // Looks the ID up in the printer list: binds that entry (the ID becomes
    // the printer ID) or clears the binding (the printer ID stays).
    // Answers whether an entry is bound.
    bool SetPrinterByID(const std::string& id);
    // Clears the binding and the printer ID, then binds the first listed
    // printer with that name; when none has it, remembers the name as the
    // pending printer name and answers false.
    bool SetPrinterByName(const std::string& name);
    // Drops a bound entry and empties the printer ID (true); false and
    // nothing changed when none is bound.
    bool ClearPrinter();
    // The name of the first listed USB printer (in ID order); empty when
    // there is none or no printer list is available.
    static std::string GetDefaultPrinterName();

    // Reads the template design. False with "_Format" (and "file") in
    // `error`: no template path, a design that does not read, or one
    // without a placement box. With a bound printer that is not a converter
    // printer and a template not made for "Z7400", the placement reader
    // then decides.
    bool ReadTemplate(DesignSettings& design, LogInfo::Map& error) const;

    // Validates the folder before it is enabled or saved; see the source
    // for the steps. `message` (may be null) receives the text of the
    // failure; `ask` (may be empty) asks whether a missing folder is to be
    // created. Besides the folders the user agreed to create, only the
    // printer binding and the pending printer name change.
    bool Check(std::string* message, const AskFunction& ask);

    // The folders in which a Feedwell folder must never move or delete
    // files (canonical paths): the program's data folder (and everything
    // in it) and the program's own folder (and everything in it), plus the
    // file-system root and the home folder themselves.
    struct ProtectedFolders {
        boost::filesystem::path Root;
        boost::filesystem::path Home;
        boost::filesystem::path DataFolder;
        boost::filesystem::path ProgramFolder;
    };
    static ProtectedFolders GetProtectedFolders();

    // A repaired copy of an old folder file (a temporary file that the
    // caller deletes), or an empty path.
    static std::wstring FixOldPathElements(const std::wstring& path);

    template <class Archive> void serialize(Archive& ar, const unsigned int version);

private:
    void Bind(const PrinterDirectory::EntryPtr& entry);

    int32_t m_positioning = TopNoScale;
    PrinterDirectory::EntryPtr m_printer;
};

} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::QVHFConfig, 6)
