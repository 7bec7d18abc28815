#pragma once
// InkSetEditorPresenter: the ink-set editor without its window. It edits
// one ink set in place: its name, description, printer model ("Model", the
// key of a model of the model table; empty for all printers) and its
// entries, one entry page each: page 0 the first entry (the default entry,
// for all qualities), the other pages the exceptions for one quality of
// the chosen model each. The working copy of the ink-set page (may be
// absent) is searched for a clash of names.
//
// The model choice lists "all printers", then the models of the model
// table, in its order, whose key is supported. A stored Model selects the
// first model with that key; a Model equal to a printer type name ("Zu
// 7400" of older ink sets) stands for that type's key.
//
// OK (TakeValues) checks everything first (name given, not used by another
// ink set of the working copy or of the registry, no exception while "all
// printers" is chosen, every page stored), and only then writes name,
// description, model and entries: a refused OK leaves the ink set as it
// was. The entries are rebuilt from the pages, each under the selector
// (empty name, the page's quality); an entry that already exists for that
// quality keeps its selector, and entries without a page are dropped.
//
// The window (InkSetEditorView) shows the fields, the model choice and the
// book of entry pages, asks the questions and logs the messages.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class.h"
#include "config/inkset.h"
#include "gui/configdialogs/inkset_entry_model.h"
#include "gui/configdialogs/inkset_services.h"

namespace Velbrook {

class InkSetEditorView {
public:
    virtual ~InkSetEditorView();

    virtual std::string GetNameText() const = 0;
    virtual void SetNameText(const std::string& text) = 0;
    virtual std::string GetDescriptionText() const = 0;
    virtual void SetDescriptionText(const std::string& text) = 0;
    // Item 0 is "all printers"; -1 when nothing is selected.
    virtual int GetModelSelection() const = 0;
    virtual void SetModelSelection(int item) = 0;
    virtual void FocusModel() = 0;
    virtual void EnableAddException(bool enable) = 0;
    virtual void EnableRemoveException(bool enable) = 0;

    // The book of entry pages; page 0 exists from the start.
    virtual int GetPageCount() const = 0;
    virtual int GetSelectedPage() const = 0;   // -1 when none
    virtual void SelectPage(int page) = 0;
    virtual std::string GetPageTitle(int page) const = 0;
    // Appends a page for the quality (its starting entry comes from
    // InkSetEditorPresenter::StartingEntry), not selected; false when the
    // book refused it.
    virtual bool AddEntryPage(const std::string& quality, const std::string& title) = 0;
    virtual void DeletePage(int page) = 0;
    virtual InkSetEntryModel* GetPageModel(int page) = 0;
    // The page's own transfers (its controls from and to its entry).
    virtual bool ShowPage(int page) = 0;
    virtual bool StorePage(int page) = 0;

    // The quality dialog over the translated names: false on Cancel.
    virtual bool ChooseQuality(const std::vector<std::string>& shown, int& chosen) = 0;
    // Yes/No, No the default.
    virtual bool ConfirmRemove(const std::string& message, const std::string& caption) = 0;
    virtual void LogError(const std::string& message) = 0;
    virtual void LogWarning(const std::string& message) = 0;
};

class InkSetEditorPresenter {
public:
    InkSetEditorPresenter(std::shared_ptr<const InkSetServices> services, InkSetEditorView& view);

    void SetInkSet(const Printer::InkSetPtr& inkSet) { m_inkSet = inkSet; }
    const Printer::InkSetPtr& GetInkSet() const { return m_inkSet; }
    void SetWorkingCopy(const std::shared_ptr<IndexedClassBase::Instances>& copy) { m_copy = copy; }
    const std::shared_ptr<IndexedClassBase::Instances>& GetWorkingCopy() const { return m_copy; }
    const std::shared_ptr<const InkSetServices>& GetServices() const { return m_services; }

    // The model choice's items after "all printers" (translated display
    // names) and the record behind an item (null for item 0 and outside).
    std::vector<std::string> ModelLabels() const;
    const ZentroModelInfo* ModelAt(int item) const;
    // The item a stored Model selects: 0 for an empty one, -1 for none.
    int ItemOfModel(const std::string& model) const;

    // A page's starting entry: a copy of the ink set's entry for the
    // quality, found without adding one, else an empty entry named after
    // the quality.
    Printer::InkSet::Set StartingEntry(const std::string& quality) const;

    // The dialog's transfers.
    bool ShowInkSet();
    bool TakeValues();

    // Commands.
    void OnModelSelected(int item);
    void OnAddException();
    void OnRemoveException();
    bool RemoveEnabled() const;

private:
    std::shared_ptr<const InkSetServices> m_services;
    InkSetEditorView& m_view;
    Printer::InkSetPtr m_inkSet;
    std::shared_ptr<IndexedClassBase::Instances> m_copy;
    std::vector<const ZentroModelInfo*> m_models;   // item 1 onwards
};

} // namespace Velbrook
