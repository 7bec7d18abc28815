#pragma once
// Per-type libraries of configuration objects: the application's own
// collection of the curves, profiles or ink sets it offers, filled from the
// library folders and by imports, and written at exit to a library file that
// records each object's name and attributes, so that the next start gives the
// objects found in the folders the names and descriptions the user chose.
//
// Library file: a Boost XML archive holding an element named after the class
// ("Velbrook_CurveInfo_Objects": the qualified class name with "::" turned
// into "_", then "_Objects") whose value is the number of objects, followed
// by that many "item" elements, one object each, in ascending index order.

#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/algorithm/string/replace.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/core/demangle.hpp>
#include <boost/filesystem/path.hpp>

#include "config/indexed_class.h"
#include "core/archives.h"

namespace Velbrook {

namespace LibraryDetail {
// Writes `text` to `path` through a temporary file that replaces the target
// only when complete.
bool ReplaceFileContents(const boost::filesystem::path& path, const std::string& text);
// Reads a whole file (at most kMaxObjectFileSize bytes); false when it is
// missing, not a regular file or too large.
bool ReadFileContents(const boost::filesystem::path& path, std::string& text);
// Logs a library problem (warning level).
void LogLibraryProblem(const std::string& what, const std::string& detail);
// True when the first element inside the archive's root is `name` (the
// archive itself does not check element names).
bool FirstElementIs(const std::string& text, const std::string& name);
// The rest of a stream, at most kMaxObjectFileSize bytes; false when more.
bool ReadStream(std::istream& in, std::string& text);
// Merges the library file's values of an item into the object found for it.
void MergeItem(IndexedClassBase& found, const IndexedClassBase& item);
} // namespace LibraryDetail

template <class T>
class IndexedClassLibrary {
public:
    typedef std::shared_ptr<T> Ptr;
    typedef std::map<int, Ptr> ObjectMap;

    IndexedClassLibrary() = default;
    virtual ~IndexedClassLibrary() = default;
    IndexedClassLibrary(const IndexedClassLibrary&) = delete;
    IndexedClassLibrary& operator=(const IndexedClassLibrary&) = delete;

    // A hook that lets a library refuse an object (none does).
    virtual bool Rejects(const Ptr& /*object*/) const { return false; }

    // "Velbrook_CurveInfo_Objects" and the like.
    static std::string ElementName()
    {
        std::string name = boost::core::demangle(typeid(T).name());
        boost::algorithm::replace_all(name, "::", "_");
        return name + "_Objects";
    }

    // Registers an object with index 0, then adds it unless the library
    // already holds its index or Rejects refuses it. A copy (negative index)
    // is entered under its absolute index without being registered.
    bool Add(const Ptr& object)
    {
        if (!object)
            return false;
        if (object->GetIndex() == 0)
            T::RegisterObject(object);
        const int key = object->GetIndex() < 0 ? -object->GetIndex() : object->GetIndex();
        if (m_objects.count(key) || Rejects(object))
            return false;
        m_list.push_back(object);
        m_objects[key] = object;
        return true;
    }

    // Takes an object out of the library (it stays registered); false when
    // the library does not hold it (a copy takes out the entry of its
    // absolute index).
    bool Remove(const Ptr& object)
    {
        if (!object)
            return false;
        const int key = object->GetIndex() < 0 ? -object->GetIndex() : object->GetIndex();
        auto it = m_objects.find(key);
        if (it == m_objects.end() || (object->GetIndex() > 0 && it->second != object))
            return false;
        const Ptr held = it->second;
        m_objects.erase(it);
        for (auto entry = m_list.begin(); entry != m_list.end(); ++entry)
            if (*entry == held) {
                m_list.erase(entry);
                break;
            }
        return true;
    }

    // Loads a folder through the registry and adds what it found; the count
    // of objects the library accepted.
    std::size_t LoadDirectory(const SourceDirectory& directory)
    {
        IndexedClassBase::LoadList loaded;
        if (IndexedClassBase::LoadDirectory(T::Prototype(), directory, &loaded) == 0)
            return 0;
        std::size_t count = 0;
        for (const auto& entry : loaded) {
            if (Add(std::dynamic_pointer_cast<T>(entry.second)))
                ++count;
        }
        return count;
    }

    bool WriteObjects(std::ostream& out) const
    {
        try {
            boost::archive::xml_oarchive ar(out);
            const std::string element = ElementName();
            std::uint32_t count = static_cast<std::uint32_t>(m_objects.size());
            ar << boost::serialization::make_nvp(element.c_str(), count);
            for (const auto& entry : m_objects) {
                const T& object = *entry.second;
                ar << boost::serialization::make_nvp("item", object);
            }
        } catch (const std::exception& e) {
            LibraryDetail::LogLibraryProblem("Library " + ElementName() + " not written", e.what());
            return false;
        }
        return bool(out);
    }

    // Reads a library file. Without `resolve` every item becomes an
    // unregistered object in the list. With it, an item valid by itself is
    // registered; any other is matched with the object behind its "_source"
    // (found or loaded), which takes the item's name and editable
    // attributes; items whose source cannot be found are skipped.
    bool ReadObjects(std::istream& in, bool resolve)
    {
        if (!in)
            return false;
        const std::string element = ElementName();
        std::string text;
        if (!LibraryDetail::ReadStream(in, text) || !LibraryDetail::FirstElementIs(text, element)) {
            LibraryDetail::LogLibraryProblem("Library " + element + " not read", "not a library file of this kind");
            return false;
        }
        std::istringstream archive(text, std::ios::in | std::ios::binary);
        try {
            SerializationHelper::XmlIArchive ar(archive);
            std::uint32_t count = 0;
            ar >> boost::serialization::make_nvp(element.c_str(), count);
            Ptr temporary;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!temporary)
                    temporary = T::Create();
                ar >> boost::serialization::make_nvp("item", *temporary);
                if (!resolve) {
                    m_list.push_back(temporary);
                    temporary.reset();
                } else if (temporary->IsValid()) {
                    T::RegisterObject(temporary);
                    m_objects[temporary->GetIndex()] = temporary;
                    temporary.reset();
                } else {
                    Resolve(*temporary);
                }
            }
            ar.Finish();
        } catch (const std::exception& e) {
            LibraryDetail::LogLibraryProblem("Library " + element + " not read", e.what());
            return false;
        }
        return true;
    }

    // The library file; written through a temporary file that replaces the
    // old one only when complete.
    bool WriteFile(const boost::filesystem::path& path) const
    {
        std::ostringstream out(std::ios::out | std::ios::binary);
        if (!WriteObjects(out))
            return false;
        return LibraryDetail::ReplaceFileContents(path, out.str());
    }
    bool ReadFile(const boost::filesystem::path& path, bool resolve)
    {
        std::string text;
        if (!LibraryDetail::ReadFileContents(path, text))
            return false;
        std::istringstream in(text, std::ios::in | std::ios::binary);
        return ReadObjects(in, resolve);
    }

    // The object entered under an index (its absolute value), or null.
    Ptr FindByIndex(int index) const
    {
        auto it = m_objects.find(index < 0 ? -index : index);
        return it == m_objects.end() ? Ptr() : it->second;
    }

    const ObjectMap& GetObjects() const { return m_objects; }
    const std::vector<Ptr>& GetList() const { return m_list; }

private:
    void Resolve(T& item)
    {
        const std::string source = item.GetSource();
        if (source.empty())
            return;
        Ptr found;
        if (!T::FindOrLoad(boost::filesystem::path(source), found))
            T::LoadFile(boost::filesystem::path(source), found, DefaultLoadOptions());
        if (!found)
            return;
        const std::string name = item.GetName();
        if (!name.empty() && found->GetName() != name) {
            item.SetName(std::string());
            Ptr holder;
            if (T::FindByName(name, holder) && holder != found) {
                std::string aside;
                holder->MakeUniqueName("______", aside);
                holder->SetName(aside);
                found->SetName(name);
                std::string unique;
                holder->MakeUniqueName(name, unique);
                holder->SetName(unique);
            } else {
                found->SetName(name);
            }
        }
        LibraryDetail::MergeItem(*found, item);
        m_objects[found->GetIndex()] = found;
    }

    ObjectMap m_objects;     // by absolute index
    std::vector<Ptr> m_list; // in the order of adding
};

} // namespace Velbrook
