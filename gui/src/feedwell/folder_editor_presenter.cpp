/*
 * Holds the rules of the folder editor without touching a control: a record becomes a FolderForm
 * for display, and an edited form is checked and written back into the record. Show and Store
 * mirror each other, Show dropping the trailing slashes that Store adds. Printers travel through
 * the form as the absolute value of their instance number and are looked up again in the printer
 * map given at construction. Store stops at the first problem and reports a message together with
 * the control that should get the focus.
 */
#include "gui/feedwell/folder_editor_presenter.h"

#include <cstdlib>

#include <boost/filesystem/operations.hpp>

#include "core/serialization.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"

namespace fs = boost::filesystem;

namespace Velbrook {
namespace {

// Reads the link Linux keeps to the running program. The error code form does not throw on
// failure; the result is then empty, and Store skips its test against the program folder.
std::string ExecutableFolder()
{
    boost::system::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string FolderText(const fs::path& path)
{
    return path.string();
}

} // namespace

// The original is compared by address in Store, so it has to be the very object the store's
// lookups return, not a copy of it.
FolderEditorPresenter::FolderEditorPresenter(const QVHFConfig& record, const QVHFConfig* original,
                                             std::shared_ptr<const Printer::Info::Map> printers, Translate translate)
    : m_config(record), m_pOriginal(original), m_pPrinters(std::move(printers)), m_translate(std::move(translate)),
      m_programFolder(ExecutableFolder())
{
}

std::string FolderEditorPresenter::Tr(const char* text) const
{
    return m_translate ? m_translate(text) : std::string(text);
}

// Makes the path absolute against the current directory and ends it with a slash: with /home/u
// current, "in" becomes "/home/u/in/". Empty stays empty, because Store takes that as no folder
// given; absolute() would turn it into a real path.
std::string FolderEditorPresenter::StoredFolder(const std::string& shown)
{
    if (shown.empty())
        return std::string();
    std::string full = fs::absolute(fs::path(shown)).string();
    if (full.back() != '/')
        full += '/';
    return full;
}

std::string FolderEditorPresenter::ShownFolder(const std::string& stored)
{
    std::string shown = stored;
    // The size test keeps the root folder: "/data/in//" becomes "/data/in", but "/" stays "/".
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    return shown;
}

std::vector<FolderEditorPresenter::Item> FolderEditorPresenter::DestinationItems() const
{
    std::vector<Item> items;
    if (!m_pPrinters)
        return items;
    // Counts the printers placed ahead of the file printers, so both groups keep the map's order.
    // For a map holding file printer F, then A and B, the list grows as F, then A F, then A B F.
    std::size_t inserted = 0;
    for (const auto& entry : *m_pPrinters) {
        const Printer::InfoPtr& printer = entry.second;
        if (!printer || !printer->IsEnabled() || !printer->IsSupported())
            continue;
        const Item item{printer->GetNickName(), std::abs(printer->GetInstance())};
        if (printer->GetConnectionTypeValue() != Printer::File)
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(inserted++), item);
        else
            items.push_back(item);
    }
    return items;
}

Printer::InfoPtr FolderEditorPresenter::FindByInstance(std::int32_t instance) const
{
    // A negative number means no printer was chosen. Stored instances may have either sign, so
    // they are compared by absolute value, as DestinationItems hands them out.
    if (!m_pPrinters || instance < 0)
        return nullptr;
    for (const auto& entry : *m_pPrinters)
        if (entry.second && std::abs(entry.second->GetInstance()) == instance)
            return entry.second;
    return nullptr;
}

// Fields the record lacks come out as an empty folder or a handling of -1. The destination is set
// only if the record's printer ID is still in the map.
FolderForm FolderEditorPresenter::Show() const
{
    FolderForm form;
    form.name = SerializationHelper::NarrowPath(m_config.Name);
    form.inputFolder = ShownFolder(FolderText(m_config.Root));
    const auto folderOf = [this](Queue::HFConfig::PathType type) {
        const auto it = m_config.Paths.find(type);
        return it == m_config.Paths.end() ? std::string() : ShownFolder(FolderText(it->second.GetPath()));
    };
    form.successFolder = folderOf(Queue::HFConfig::Done);
    form.errorFolder = folderOf(Queue::HFConfig::Failure);
    form.outputFolder = folderOf(Queue::HFConfig::Output);
    const auto handlingOf = [this](Queue::HFConfig::PathType type) {
        const auto it = m_config.Handling.find(type);
        return it == m_config.Handling.end() ? -1 : static_cast<int>(it->second);
    };
    form.successHandling = handlingOf(Queue::HFConfig::Done);
    form.errorHandling = handlingOf(Queue::HFConfig::Failure);
    form.templateFile = m_config.Template.GetPath().string();
    form.positioning = m_config.GetPositioning();
    if (m_pPrinters && !m_config.PrinterID.empty()) {
        const auto it = m_pPrinters->find(m_config.PrinterID);
        if (it != m_pPrinters->end() && it->second)
            form.destination = std::abs(it->second->GetInstance());
    }
    return form;
}

bool FolderEditorPresenter::OnDestinationSelected(std::int32_t instance)
{
    // No selection leaves the record's printer as it is and keeps the output folder usable.
    if (instance < 0)
        return true;
    if (const Printer::InfoPtr printer = FindByInstance(instance))
        m_config.SetPrinterByID(printer->GetIDText());
    else
        m_config.ClearPrinter();
    const PrinterDirectory::EntryPtr bound = m_config.GetPrinter();
    // The result tells whether the output folder applies: yes for a file printer or when no
    // printer is bound, no for other connections.
    return !bound || bound->GetConnectionType() == PrinterDirectory::kFile;
}

// Writes into the record step by step, so a refused form leaves it partly changed; callers should
// take the record only after true. The order of the steps also decides which problem is reported
// first.
bool FolderEditorPresenter::Store(const FolderForm& form, const QVHFConfig::AskFunction& ask, Refusal& refusal)
{
    refusal = Refusal();
    const auto refuse = [&refusal](const std::string& message, FolderControl focus) {
        refusal.message = message;
        refusal.focus = focus;
        return false;
    };
    // Checks the record as filled so far, which lets a failure be put down to the control just
    // handled. An exception from the check becomes an ordinary refusal carrying its text.
    const auto check = [this, &ask, &refuse](FolderControl focus) {
        std::string message;
        bool ok = false;
        try {
            ok = m_config.Check(&message, ask);
        } catch (const std::exception& e) {
            message = e.what();
        }
        return ok ? true : refuse(message, focus);
    };
    // Every return after this point goes through here, so a valid positioning is kept even when
    // the form is refused.
    const auto finish = [this, &form](bool result) {
        if (form.positioning >= 0 && QVHFConfig::PositioningName(form.positioning))
            m_config.SetPositioning(form.positioning);
        return result;
    };

    // Cleared first, so that the early checks do not see folders or a template from before this
    // edit.
    m_config.Handling.clear();
    m_config.Paths.clear();
    m_config.Template = FileManager::File();

    if (form.name.empty())
        return finish(refuse(Tr("The Feedwell Folder must have a name"), FolderControl::Name));
    const std::wstring name = SerializationHelper::WidePath(form.name);
    const QVHFConfig* same = FindHotFolderByName(name);
    // Finding the original itself is no clash: it only means the name was not changed.
    if (same && same != m_pOriginal)
        return finish(refuse(Tr("There is already a Feedwell Folder with that name"), FolderControl::Name));
    m_config.Name = name;

    // No destination chosen means no printer: neither a stored ID nor a
    // pending printer name survives.
    m_config.ClearPrinter();
    m_config.PrinterID.clear();
    m_config.PrinterName.clear();
    if (form.destination >= 0)
        if (const Printer::InfoPtr printer = FindByInstance(form.destination))
            m_config.SetPrinterByID(printer->GetIDText());

    const std::string input = StoredFolder(form.inputFolder);
    if (input.empty())
        return finish(refuse(Tr("The Feedwell Folder must have an input directory."), FolderControl::Input));
    m_config.Root = input;
    if (!check(FolderControl::Input))
        return finish(false);
    if (!m_programFolder.empty() && SameFolder(input, m_programFolder))
        return finish(refuse(Tr("You can't use the application directory for input."), FolderControl::Input));
    if (const QVHFConfig* other = FindHotFolderOnInput(input, m_pOriginal, false)) {
        std::string text = Tr("The \"%s\" Feedwell Folder uses the same input directory.");
        // The name is put in by hand, so a translation without the placeholder is simply shown as
        // it stands.
        const std::size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, SerializationHelper::NarrowPath(other->Name));
        return finish(refuse(text, FolderControl::Input));
    }

    struct Row {
        Queue::HFConfig::PathType type;
        const std::string* folder;
        int handling;   // -1: a row without handling (output)
        FolderControl control;
    };
    // The output row carries -2, which keeps it apart from a form handling of -1. Both are
    // negative and store no handling, but only -2 leads to the printer test below.
    const Row rows[] = {{Queue::HFConfig::Done, &form.successFolder, form.successHandling, FolderControl::Success},
                        {Queue::HFConfig::Failure, &form.errorFolder, form.errorHandling, FolderControl::Error},
                        {Queue::HFConfig::Output, &form.outputFolder, -2, FolderControl::Output}};
    for (const Row& row : rows) {
        if (row.handling >= 0)
            m_config.Handling[row.type] = static_cast<Queue::HFConfig::FileHandling>(row.handling);
        const std::string folder = StoredFolder(*row.folder);
        if (!folder.empty())
            m_config.Paths[row.type] = FileManager::Directory(fs::path(folder));
        else
            m_config.Paths.erase(row.type);
        bool checkIt;
        if (row.handling == -2) {
            const PrinterDirectory::EntryPtr bound = m_config.GetPrinter();
            checkIt = bound && bound->GetConnectionType() == PrinterDirectory::kFile;
        } else {
            // A success or error folder matters only if files are moved there; with DeleteInput it
            // is stored without a check.
            checkIt = row.handling == Queue::HFConfig::MoveInput;
        }
        if (checkIt && !check(row.control))
            return finish(false);
    }

    if (form.templateFile.empty())
        return finish(refuse("No template specified", FolderControl::Template));
    m_config.Template = FileManager::File(fs::path(form.templateFile));
    if (!check(FolderControl::Template))
        return finish(false);
    return finish(true);
}

} // namespace Velbrook
