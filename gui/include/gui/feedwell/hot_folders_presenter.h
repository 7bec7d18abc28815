#pragma once
// The Feedwell folder list without its window: the list items (one per
// folder of the store, ticked when active), new, edit, delete and the
// tick that enables or disables a folder, over the store
// (pipeline/feedwell_store.h) and the queue's folder client.
//
// Every change takes effect at once: the folder client first, then the
// store and the save file. A save writes the new file before the old one
// is removed, and a folder's own save file (the file it was loaded from,
// when it lies in the primary save folder) goes with a rename or a delete,
// so that a deleted folder never comes back at the next start. Every failed
// save is reported ("Error writing Feedwell Folder save file ..."), and so
// is a new folder the folder client refuses ("Error adding Feedwell Folder
// for ..." with its Name). A tick the folder client refuses is put back.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobsettings/qvhf_config.h"

namespace Velbrook {

class HotFoldersView {
public:
    virtual ~HotFoldersView();
    virtual void AppendItem(const std::string& text, std::uint32_t id, bool ticked) = 0;
    virtual void SetItemText(int index, const std::string& text) = 0;
    virtual void SetItemTicked(int index, bool ticked) = 0;
    virtual void DeleteItem(int index) = 0;
    virtual void SelectItem(int index) = 0;
    virtual std::vector<int> GetSelectedItems() const = 0;
    virtual std::uint32_t GetItemId(int index) const = 0;
    // "Do you want to delete the selected Feedwell Folders?" (Yes/No, No the
    // default): true for Yes.
    virtual bool AskDelete() = 0;
    // An error for the toolkit's log (already translated and filled).
    virtual void LogError(const std::string& text) = 0;
    // Runs the editor on `record` (`original`: the store's entry for an
    // edit, null for a new folder); true on OK, with the edited record.
    virtual bool EditFolder(QVHFConfig& record, const QVHFConfig* original) = 0;
};

class HotFoldersPresenter {
public:
    using Translate = std::function<std::string(const std::string&)>;

    explicit HotFoldersPresenter(HotFoldersView& view, Translate translate = {});

    // One item per folder of the store, in id order.
    void FillList();
    // "%1$s (%2$s)": the Name and the input folder as stored.
    std::string FormatItem(const QVHFConfig& record) const;

    // Registers `record`, keeps it and lists it; with `save` writes its
    // save file. False when the folder client refuses it (reported) or the
    // save failed (reported; the folder stays registered and listed).
    bool AddHotFolder(const QVHFConfig& record, bool save);

    void OnNew();
    // The first selected item (nothing without a selection).
    void OnEdit();
    void OnDelete();
    void OnToggled(int index, bool ticked);
    bool CanEdit() const { return m_view.GetSelectedItems().size() == 1; }
    bool CanDelete() const { return !m_view.GetSelectedItems().empty(); }

private:
    std::string Tr(const char* text) const;
    // Writes the folder's save file; on success the folder's earlier file
    // (when another one of the primary folder) is removed.
    bool SaveFolder(std::uint32_t id, const QVHFConfig& record);
    void Report(const char* pattern, const std::string& argument);

    HotFoldersView& m_view;
    Translate m_translate;
};

} // namespace Velbrook
