/*
 * Carries out the commands of the Feedwell Folder list: filling it and adding, editing, deleting
 * and ticking folders through a HotFoldersView. A command that changes a folder needs the queue
 * manager's consent before it touches the stored data. After that the shared map of records, the
 * shared map of save files and the rows of the view are brought into line, tied together by the
 * folder id. SaveFolder writes the save files and makes room when another folder holds the file it
 * needs.
 */
#include "gui/feedwell/hot_folders_presenter.h"

#include <algorithm>
#include <functional>

#include "core/serialization.h"
#include "jobs/queue_manager.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"

namespace fs = boost::filesystem;

namespace Velbrook {

HotFoldersView::~HotFoldersView() = default;

HotFoldersPresenter::HotFoldersPresenter(HotFoldersView& view, Translate translate)
    : m_view(view), m_translate(std::move(translate))
{
}

std::string HotFoldersPresenter::Tr(const char* text) const
{
    // Without a translator the English text is used as it stands.
    return m_translate ? m_translate(text) : std::string(text);
}

void HotFoldersPresenter::Report(const char* pattern, const std::string& argument)
{
    m_view.LogError(FormatHotFolderMessage({pattern, {argument}}, m_translate));
}

std::string HotFoldersPresenter::FormatItem(const QVHFConfig& record) const
{
    std::string text = Tr("%1$s (%2$s)");
    const std::string name = SerializationHelper::NarrowPath(record.Name);
    const std::string input = record.Root.string();
    // Both placeholders are replaced in one pass, so that a name holding
    // "%2$s" stays as it is.
    std::string out;
    // A matched placeholder is four characters long: three are skipped in the branch and the
    // fourth by the loop's own step. With the untranslated text, the name "Cards" and the input
    // "/in" give "Cards (/in)"; a translation may swap the two placeholders.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 4, "%1$s") == 0) {
            out += name;
            i += 3;
        } else if (text.compare(i, 4, "%2$s") == 0) {
            out += input;
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void HotFoldersPresenter::FillList()
{
    for (const auto& entry : GetHotFolderMap())
        m_view.AppendItem(FormatItem(entry.second), entry.first, entry.second.Active);
}

namespace {

// The id of another folder (not `id`) whose save file is `file`; 0 when
// none.
std::uint32_t FolderOfFile(std::uint32_t id, const fs::path& file)
{
    for (const auto& entry : GetHotFolderFiles())
        if (entry.first != id && entry.second == file)
            return entry.first;
    return 0;
}

} // namespace

bool HotFoldersPresenter::SaveFolder(std::uint32_t id, const QVHFConfig& record)
{
    const fs::path file = GetHotFolderFileName(record);
    auto& files = GetHotFolderFiles();
    // Another folder read from the file of this Name (a file named after
    // neither) moves to the file of its own Name first, so that writing
    // this folder does not take it away.
    if (const std::uint32_t other = FolderOfFile(id, file)) {
        const auto otherRecord = GetHotFolderMap().find(other);
        const fs::path own =
            otherRecord == GetHotFolderMap().end() ? fs::path() : GetHotFolderFileName(otherRecord->second);
        // When own equals file, both names lead to the same file and the other folder has nowhere
        // to go, so the save is refused before this folder is written.
        if (own.empty() || own == file || !SaveHotFolder(otherRecord->second, own)) {
            Report(kHotFolderWriteError, file.string());
            return false;
        }
        // The other folder's old file is not removed, because it is the very file written next for
        // this folder.
        files[other] = own;
    }
    std::string error;
    if (!SaveHotFolder(record, file, &error)) {
        Report(kHotFolderWriteError, file.string());
        return false;
    }
    // The former file goes only after the new one is written, so a failed write leaves a renamed
    // folder its earlier file. With an unchanged name both paths are equal, and removing it would
    // lose what was just saved.
    const auto known = files.find(id);
    if (known != files.end() && known->second != file)
        RemoveHotFolderFile(known->second);
    files[id] = file;
    return true;
}

bool HotFoldersPresenter::AddHotFolder(const QVHFConfig& record, bool save)
{
    std::uint32_t id = 0;
    // The queue manager hands out the id that keys the record, the row and the save file, so
    // nothing is stored until it accepts the folder.
    if (!Queue::GetManager().AddHotFolder(id, record, GetHotFolderPrototypeJob())) {
        Report("Error adding Feedwell Folder for \"%s\"", SerializationHelper::NarrowPath(record.Name));
        return false;
    }
    GetHotFolderMap()[id] = record;
    m_view.AppendItem(FormatItem(record), id, record.Active);
    if (save)
        return SaveFolder(id, record);
    return true;
}

void HotFoldersPresenter::OnNew()
{
    QVHFConfig record;
    if (!m_view.EditFolder(record, nullptr))
        return;
    record.Active = true;
    AddHotFolder(record, true);
}

void HotFoldersPresenter::OnEdit()
{
    const std::vector<int> selected = m_view.GetSelectedItems();
    if (selected.empty())
        return;
    const int index = selected.front();
    const std::uint32_t id = m_view.GetItemId(index);
    auto& folders = GetHotFolderMap();
    const auto it = folders.find(id);
    if (it == folders.end())
        return;
    // The dialog works on a copy, so that cancelling, or a refusal by the queue, leaves the stored
    // record as it was.
    QVHFConfig edited = it->second;
    if (!m_view.EditFolder(edited, &it->second))
        return;
    if (!Queue::GetManager().UpdateHotFolder(id, edited))
        return;
    // The new file is written before the old one (of another name) goes.
    SaveFolder(id, edited);
    m_view.SetItemText(index, FormatItem(edited));
    it->second = edited;
}

void HotFoldersPresenter::OnDelete()
{
    std::vector<int> selected = m_view.GetSelectedItems();
    if (selected.empty() || !m_view.AskDelete())
        return;
    auto& folders = GetHotFolderMap();
    auto& files = GetHotFolderFiles();
    std::vector<int> removed;
    for (int index : selected) {
        // Ids are looked up while all rows are still in place; deleting a row inside this loop
        // would shift the later indices.
        const std::uint32_t id = m_view.GetItemId(index);
        if (!Queue::GetManager().RemoveHotFolder(id))
            continue;
        const auto it = folders.find(id);
        if (it != folders.end()) {
            // Never the file another folder was read from.
            const fs::path own = GetHotFolderFileName(it->second);
            if (!FolderOfFile(id, own))
                RemoveHotFolderFile(own);
            folders.erase(it);
        }
        // The file on record can differ from the one the name gives, so it is handled separately.
        const auto file = files.find(id);
        if (file != files.end()) {
            RemoveHotFolderFile(file->second);
            files.erase(file);
        }
        removed.push_back(index);
    }
    // The highest index goes first, so that the remaining ones stay right: with rows 1 and 3,
    // deleting 1 first would move the other row to 2.
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    for (int index : removed)
        m_view.DeleteItem(index);
}

void HotFoldersPresenter::OnToggled(int index, bool ticked)
{
    const std::uint32_t id = m_view.GetItemId(index);
    auto& folders = GetHotFolderMap();
    const auto it = folders.find(id);
    if (it == folders.end())
        return;
    if (ticked) {
        std::string message;
        if (!CheckHotFolder(it->second, message)) {
            std::string text = Tr("Can't enable Feedwell Folder with errors:\n\t%s");
            m_view.LogError(FormatHotFolderMessage({text, {message}}));
            m_view.SetItemTicked(index, false);
            // OnEdit works on the first selected row, so this row is selected before the call. No
            // second try to enable the folder follows the dialog.
            m_view.SelectItem(index);
            OnEdit();
            return;
        }
    }
    if (!Queue::GetManager().EnableHotFolder(id, ticked)) {
        // The tick shows what the folder client does.
        m_view.SetItemTicked(index, !ticked);
        return;
    }
    // Set before saving, since SaveFolder writes the record as it is given.
    it->second.Active = ticked;
    SaveFolder(id, it->second);
}

} // namespace Velbrook
