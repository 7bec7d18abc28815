#pragma once
// LibraryPagePresenter: what the "Profiles" and "Curves" pages of the colour
// settings share without their windows.
//
// A page lists the objects of an application library (or, without one, the
// registered objects of the class) in the order they were registered, one
// grid row each, and ties each row to its object here, not by the text shown
// in it. Its commands act on the library and the registry at once: renames
// (refused when another object has the name), descriptions, imports of a
// file (a file known already is listed again when it was removed earlier,
// else reported "already loaded as") and removal from the list unless a
// registered ink set uses the object. The page's own presenter says which
// objects it lists, what a row shows, which ink sets use an object, how an
// imported file is stored, and the texts of its messages.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "config/indexed_class_library.h"
#include "config/inkset.h"
#include "gui/configdialogs/library_page_view.h"

namespace Velbrook {

// What a page's window calls, whatever the page lists.
class LibraryPageCommands {
public:
    // The untranslated texts of a page's messages ("%1$s" the file or the
    // object's name, "%2$s" the known object's name).
    struct Texts {
        const char* nameUsed;       // a rename to a used name
        const char* readError;      // an unreadable file
        const char* knownError;     // a file loaded already
        const char* importCaption;  // the caption of both import errors
        const char* inUse;          // a removal of an object an ink set uses
        const char* inUseCaption;
    };

    virtual ~LibraryPageCommands();

    // Where imports copy their files ("<folder>/data/Profiles").
    void SetUserDataFolder(const boost::filesystem::path& folder) { m_userDataFolder = folder; }

    // Fills the grid (the page's TransferDataToWindow).
    virtual void Refill() = 0;
    virtual int RowCount() const = 0;
    // A cell edit before it is taken: false vetoes it.
    virtual bool OnCellChanging(int row, int column, const std::string& text) = 0;
    // Asks for a file and imports it; after an error asks whether to try
    // another file.
    void OnImport();
    virtual void OnRemove() = 0;
    bool CanRemove() const { return !m_view.GetSelectedRows().empty(); }

protected:
    LibraryPageCommands(LibraryPageView& view, const Texts& texts) : m_view(view), m_texts(texts) {}

    // An error text, or "" when the file was imported.
    virtual std::string ImportFile(const std::string& path) = 0;

    LibraryPageView& m_view;
    const Texts& m_texts;
    boost::filesystem::path m_userDataFolder;
};

template <class T>
class LibraryPagePresenter : public LibraryPageCommands {
public:
    typedef std::shared_ptr<T> Ptr;
    typedef IndexedClassLibrary<T> Library;

    void SetLibrary(Library* library) { m_library = library; }
    Library* GetLibrary() const { return m_library; }

    // The listed objects.
    std::vector<Ptr> Listed() const;
    // The object of a row as last shown; empty outside the rows.
    Ptr ObjectAtRow(int row) const;

    void Refill() override;
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    bool OnCellChanging(int row, int column, const std::string& text) override;
    void OnRemove() override;

protected:
    LibraryPagePresenter(LibraryPageView& view, const Texts& texts) : LibraryPageCommands(view, texts) {}

    // Whether the page lists an object of the library (or the registry).
    virtual bool IsListed(const Ptr& /*object*/) const { return true; }
    virtual LibraryPageRow RowFor(const Ptr& object) const = 0;
    // The object's name as the in-use message shows it.
    virtual std::string ShownName(const Ptr& object) const { return object->GetName(); }
    virtual bool IsUsedBy(const Printer::InkSet& inkSet, const Ptr& object) const = 0;
    // Stores a newly added object's file `chosen` (absolute) where the
    // library keeps its files.
    virtual void StoreImported(const Ptr& object, const boost::filesystem::path& chosen) = 0;

    std::string ImportFile(const std::string& path) override;

    Library* m_library = nullptr;

private:
    std::vector<Ptr> m_rows;
};

} // namespace Velbrook
