#pragma once
// InkSetPagePresenter: the "Inksets" page of the colour settings without
// its window.
//
// The page works on a working copy of the registered ink sets, taken when
// it is created (an empty copy when no ink set was registered yet, so that
// every command works). Rows follow the copy's name map, the byte order of
// the names; row n is the n-th named ink set. A row is nine texts: name,
// description, profile and curve of the light, dark and underbase roles of
// the default entry (of the first entry when there is no default one), and
// the qualities of the exceptions, one per line. A profile or curve whose
// description differs from its name shows both, on two lines.
//
// Commands: add (a new ink set with the application's default light-shirt
// and dark-shirt profiles), duplicate ("<name> (copy)"), edit, delete
// (after a question that names the printers using the ink sets, the
// highest row first), export (the selected rows, with their unsaved edits)
// and import of exchange files (imported ink sets take names that neither
// a registered ink set nor one of the copy has). Edits and deletions
// change only the copy; "&Save" (Save) applies it to the registry, and the
// printers of the shared list take the new names of their ink sets. Added, duplicated and imported ink sets are registered at once
// and stay registered when the dialog is cancelled; Save unregisters those
// of them that were deleted from the copy again, so that they do not come
// back at the next start.
//
// The window (InkSetPageView) shows the rows, runs the editor and the file
// dialogs, asks and reports.
//
// Threads: main thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class.h"
#include "config/inkset.h"
#include "gui/configdialogs/inkset_services.h"

namespace Velbrook {

struct InkSetRow {
    std::array<std::string, 9> cells;
};

class InkSetPageView {
public:
    virtual ~InkSetPageView();

    // Refills the grid with the rows (and has the host lay out again).
    virtual void ShowRows(const std::vector<InkSetRow>& rows) = 0;
    // The row of the cell cursor; -1 when none.
    virtual int GetCurrentRow() const = 0;
    // The selected rows in the order they were selected.
    virtual std::vector<int> GetSelectedRows() const = 0;
    // Runs the ink-set editor on the ink set (changed in place on OK); true
    // when it ended with OK.
    virtual bool RunEditor(const Printer::InkSetPtr& inkSet,
                           const std::shared_ptr<IndexedClassBase::Instances>& copy) = 0;
    // "Are you sure you want to delete the inksets?", naming the printers
    // (nicknames) that use them: true unless No.
    virtual bool ConfirmDelete(const std::vector<std::string>& printers) = 0;
    // The file dialogs of export (save, with an overwrite question) and
    // import (open one existing file); false on Cancel.
    virtual bool ChooseExportFile(std::string& path) = 0;
    virtual bool ChooseImportFile(std::string& path) = 0;
    // "Error reading object" in a message box without a parent.
    virtual void ShowReadError() = 0;
    virtual void LogError(const std::string& message) = 0;
};

class InkSetPagePresenter {
public:
    InkSetPagePresenter(std::shared_ptr<const InkSetServices> services, InkSetPageView& view);

    // Takes the working copy (the page's Create).
    void TakeCopy();
    const std::shared_ptr<IndexedClassBase::Instances>& GetWorkingCopy() const { return m_copy; }

    std::vector<InkSetRow> Rows() const;
    // The rows to the view (the page's TransferDataToWindow).
    void Refill();
    // The ink set of a row; empty outside the rows.
    Printer::InkSetPtr InkSetAtRow(int row) const;
    int RowCount() const;

    void OnAdd();
    void OnDuplicate();
    void OnEdit();
    void OnDelete();
    void OnExport();
    void OnImport();
    // The enabling rules: duplicate and edit need exactly one selected
    // row, delete and export at least one.
    bool SingleSelection() const;
    bool AnySelection() const;

    // Applies the copy to the registry (the page's TransferDataFromWindow).
    bool Save();

private:
    void File(const Printer::InkSetPtr& inkSet);
    Printer::Info::Map Printers() const;

    std::shared_ptr<const InkSetServices> m_services;
    InkSetPageView& m_view;
    std::shared_ptr<IndexedClassBase::Instances> m_copy;
    // Ink sets registered by this page (added, duplicated, imported).
    std::vector<Printer::InkSetPtr> m_registered;
};

// The text of a grid cell that shows a profile or a curve.
std::string ReferenceCellText(const IndexedClassPtr& object);

} // namespace Velbrook
