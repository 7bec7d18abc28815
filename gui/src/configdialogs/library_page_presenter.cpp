// What the "Profiles" and "Curves" pages of the colour settings share
// without their windows.

#include "gui/configdialogs/library_page_presenter.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "config/curve.h"
#include "config/indexed_class.h"
#include "config/profile.h"
#include "configdialogs_text.h"
#include "widgets/indexed_class_listing.h"

namespace Velbrook {

LibraryPageView::~LibraryPageView() = default;

LibraryPageCommands::~LibraryPageCommands() = default;

namespace {

// Every registered object of T, in ascending index order.
template <class T>
std::vector<std::shared_ptr<T>> RegisteredObjects()
{
    std::vector<std::shared_ptr<T>> objects;
    IndexedClassBase::ReadableMaps view;
    if (IndexedClassBase::GetReadableMaps(view, T::TypeKey()))
        for (const auto& entry : view.Index())
            if (auto typed = std::dynamic_pointer_cast<T>(entry.second))
                objects.push_back(typed);
    return objects;
}

// 1 when a registered ink set uses the object (by `uses`), 0 when none
// does, -1 when the ink sets could not be copied.
int InUse(const std::function<bool(const Printer::InkSet&)>& uses)
{
    // The -1 is kept apart from 0 so that OnRemove leaves an object alone when its use cannot be
    // determined.
    IndexedClassBase::Instances copy;
    if (!IndexedClassBase::CopyInstances(copy, Printer::InkSet::TypeKey()))
        return -1;
    for (const auto& entry : copy.index) {
        const auto* inkSet = dynamic_cast<const Printer::InkSet*>(entry.second.get());
        if (inkSet && uses(*inkSet))
            return 1;
    }
    return 0;
}

} // namespace

// Runs until a file is imported or the operator gives up, either at the retry question or in the
// file chooser. A failed file leaves the rows as they were; a success refills them.
void LibraryPageCommands::OnImport()
{
    std::string path;
    if (!m_view.ChooseFile(path))
        return;
    for (;;) {
        const std::string error = ImportFile(path);
        if (error.empty()) {
            Refill();
            return;
        }
        if (!m_view.AskRetry(error, TrUtf8(m_texts.importCaption)) || !m_view.ChooseFile(path))
            return;
    }
}

// Takes the objects from the library when there is one, otherwise from the class registry. Null
// entries and objects that IsListed turns down are dropped in both cases, so the rows can be used
// without a null check.
template <class T>
std::vector<std::shared_ptr<T>> LibraryPagePresenter<T>::Listed() const
{
    std::vector<Ptr> objects;
    if (m_library) {
        for (const auto& entry : m_library->GetObjects())
            objects.push_back(entry.second);
    } else {
        objects = RegisteredObjects<T>();
    }
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [this](const Ptr& object) { return !object || !IsListed(object); }),
                  objects.end());
    return objects;
}

template <class T>
void LibraryPagePresenter<T>::Refill()
{
    // m_rows and the rows shown are built in the same order, so a grid row number is also the
    // index into m_rows. Code that removes a row has to change both.
    m_rows = Listed();
    std::vector<LibraryPageRow> rows;
    for (const Ptr& object : m_rows)
        rows.push_back(RowFor(object));
    m_view.ShowRows(rows);
}

template <class T>
std::shared_ptr<T> LibraryPagePresenter<T>::ObjectAtRow(int row) const
{
    return row >= 0 && row < RowCount() ? m_rows[std::size_t(row)] : Ptr();
}

// Writes an edit straight into the object while the cell is still changing. False tells the window
// to refuse the new text; that happens just for a name SetName turns down. Rows without an object,
// and columns other than 0 and 1, are let through untouched.
template <class T>
bool LibraryPagePresenter<T>::OnCellChanging(int row, int column, const std::string& text)
{
    if (column != 0 && column != 1)
        return true;
    const Ptr object = ObjectAtRow(row);
    if (!object)
        return true;
    if (column == 1) {
        object->SetDescription(text);
        return true;
    }
    if (object->SetName(text))
        return true;
    m_view.ShowMessage(TrUtf8(m_texts.nameUsed), TrUtf8("Already used"));
    return false;
}

// Returns an empty string on success, otherwise the message for the retry question. The file is
// loaded by its absolute path, while the messages show the path as it was passed in.
template <class T>
std::string LibraryPagePresenter<T>::ImportFile(const std::string& path)
{
    const boost::filesystem::path chosen = boost::filesystem::absolute(boost::filesystem::path(path));
    Ptr object;
    const int result = T::LoadFile(chosen, object);
    if (result == kLoadFailed || !object)
        return FillLabelFormat(TrUtf8(m_texts.readError), path, std::string());
    if (result == kLoadedKnown) {
        // An object removed from the list earlier comes back without a copy.
        if (m_library && m_library->Add(object))
            return std::string();
        return FillLabelFormat(TrUtf8(m_texts.knownError), path, object->GetName());
    }
    // StoreImported runs only for an object the library accepted. Without a library, or when Add
    // declines, a newly loaded object still counts as imported.
    if (m_library && m_library->Add(object))
        StoreImported(object, chosen);
    return std::string();
}

template <class T>
void LibraryPagePresenter<T>::OnRemove()
{
    std::vector<int> selected = m_view.GetSelectedRows();
    std::sort(selected.begin(), selected.end());
    // Rows are handled from the highest down, so deleting one does not shift those still to come:
    // with 1 and 3 selected, 3 goes first and 1 keeps its number. A repeated 3 would hit the row
    // that moved up into its place, hence the unique step.
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const int row = *it;
        Ptr object = ObjectAtRow(row);
        if (!object)
            continue;
        if (m_library && !m_library->FindByIndex(object->GetIndex()))
            continue;   // not in the library (any more)
        const int inUse = InUse([&](const Printer::InkSet& s) { return IsUsedBy(s, object); });
        if (inUse < 0)
            continue;
        if (inUse > 0) {
            m_view.ShowMessage(FillLabelFormat(TrUtf8(m_texts.inUse), ShownName(object), std::string()),
                               TrUtf8(m_texts.inUseCaption));
            continue;
        }
        // `object` holds its own reference, so the object survives being dropped from m_rows and
        // can still be handed to the library or the registry.
        m_rows.erase(m_rows.begin() + row);
        if (m_library) {
            m_library->Remove(object);
        } else {
            IndexedClassPtr registered = std::move(object);
            IndexedClassBase::Unregister(registered, T::TypeKey());
        }
        m_view.DeleteRow(row);
    }
}

// The member templates are defined in this source file, so these instantiations are what other
// sources link against. A page for a further class needs its own line here.
template class LibraryPagePresenter<CurveInfo>;
template class LibraryPagePresenter<Color::Profile>;

} // namespace Velbrook
