#pragma once
// Shared pointers read through the input archives of "core/archives.h".
//
// The library resolves a pointer that a file marks as "the object read
// before as number N" to that object whatever its type: a damaged or hostile
// file can make a pointer to one type point at an object of another. And an
// object that the library made for a pointer leaks when reading it fails.
//
// Here every object made for a pointer is recorded, with its type, by the
// archive that made it (VELBROOK_SERIALIZATION_SHARED_OBJECT declares the
// types that may be read so). A std::shared_ptr<T> read from one of our
// archives only accepts an object recorded as a T: anything else fails the
// load with an input error. Objects that no shared pointer took when the
// load failed are destroyed with the archive.
//
// Include this header, and place the macro for every type that is read
// through shared pointers, in the source file that instantiates the loads,
// before any code that reads them.

#include <map>
#include <memory>
#include <new>
#include <typeindex>
#include <typeinfo>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/throw_exception.hpp>

#include "core/archives.h"

namespace Velbrook {
namespace SerializationHelper {

// The objects one input archive made for pointers. One per archive (the
// archive's helper), destroyed with it.
class LoadedObjects {
public:
  LoadedObjects() = default;
  LoadedObjects(const LoadedObjects&) = delete;
  LoadedObjects& operator=(const LoadedObjects&) = delete;
  ~LoadedObjects() {
    for (auto& entry : m_objects)
      if (!entry.second.owner)
        entry.second.destroy(entry.second.object);
  }

  // Records an object just made for a pointer.
  template <class T> void Made(T* object) {
    m_objects.erase(object);
    m_objects.emplace(object, Entry{std::type_index(typeid(T)), object, &Destroy<T>, nullptr});
  }

  // The shared owner of an object read for a std::shared_ptr<T>: the first
  // call takes it over, later calls share it. Throws an input error when the
  // object was not made as a T by this archive.
  template <class T> std::shared_ptr<T> Share(T* object) {
    auto it = m_objects.find(object);
    if (it == m_objects.end() || it->second.type != std::type_index(typeid(T)))
      boost::serialization::throw_exception(boost::archive::archive_exception(
          boost::archive::archive_exception::input_stream_error, "pointer to an object of another type"));
    if (!it->second.owner)
      it->second.owner = std::shared_ptr<T>(object);
    return std::static_pointer_cast<T>(it->second.owner);
  }

private:
  template <class T> static void Destroy(void* object) { delete static_cast<T*>(object); }

  struct Entry {
    std::type_index type;
    void* object;
    void (*destroy)(void*);
    std::shared_ptr<void> owner;
  };
  std::map<const void*, Entry> m_objects;
};

template <class Archive> LoadedObjects& LoadedObjectsOf(Archive& ar) {
  static const char key = 0;
  return ar.template get_helper<LoadedObjects>(const_cast<char*>(&key));
}

template <class T, class Archive> void LoadShared(Archive& ar, std::shared_ptr<T>& t) {
  T* object = nullptr;
  ar >> boost::serialization::make_nvp("px", object);
  t = object ? LoadedObjectsOf(ar).Share(object) : std::shared_ptr<T>();
}

// Found by argument-dependent look-up from the library's free loader, and
// more specialized than the library's own load of std::shared_ptr.
template <class T> void load(TextIArchive& ar, std::shared_ptr<T>& t, const unsigned int) { LoadShared(ar, t); }
template <class T> void load(XmlIArchive& ar, std::shared_ptr<T>& t, const unsigned int) { LoadShared(ar, t); }
template <class T> void load(BinaryIArchive& ar, std::shared_ptr<T>& t, const unsigned int) { LoadShared(ar, t); }

template <class T, class Archive> void MakeShared(Archive& ar, T* where) {
  ::new (where) T();
  try {
    LoadedObjectsOf(ar).Made(where);
  } catch (...) {
    where->~T();
    throw;
  }
}

} // namespace SerializationHelper
} // namespace Velbrook

// Declares that objects of type T (default-constructible) are read through
// std::shared_ptr from our input archives. At global namespace scope.
#define VELBROOK_SERIALIZATION_SHARED_OBJECT(T)                                                      \
  namespace Velbrook {                                                                               \
  namespace SerializationHelper {                                                                    \
  inline void load_construct_data(TextIArchive& ar, T* t, const unsigned int) { MakeShared(ar, t); } \
  inline void load_construct_data(XmlIArchive& ar, T* t, const unsigned int) { MakeShared(ar, t); }  \
  inline void load_construct_data(BinaryIArchive& ar, T* t, const unsigned int) {                    \
    MakeShared(ar, t);                                                                               \
  }                                                                                                  \
  }                                                                                                  \
  }
