#pragma once
// Import of configuration objects into the library folders: a file of the
// object is placed in "<user data folder>/data/<folder>" and the object's
// "_source" is pointed at it, so that the next start finds it there.

#include <string>

#include <boost/filesystem/path.hpp>

#include "config/indexed_class.h"

namespace Velbrook {

// Places a file of `object` in the library folder `folder` ("Profiles") of
// the user data folder, named after its source file (an absolute "_source")
// or else after its "_preferred_name" or name with the first extension of
// `extensions` ("icc,icm"; separators ";", "|" or ","). An existing file is
// never replaced: the name gets " (1)", " (2)", ... True when the file was
// written and the object's source set to it.
bool ImportObject(const IndexedClassPtr& object, const std::string& folder, const std::string& extensions);

// The same below another user data folder (tests and tools).
bool ImportObject(const IndexedClassPtr& object, const std::string& folder, const std::string& extensions,
                  const boost::filesystem::path& userDataFolder);

// Copies a file the operator chose for `object` (a curve file: the object
// was loaded from it) into the library folder `folder` of the user data
// folder, which is made when missing. A file whose folder is the library
// folder itself (compared as canonical paths) is not copied. Otherwise the
// copy takes, without ever replacing a file, the first free name of: the
// file's own name; a name made from the object's name (the file's name
// without extension when the object is named after the whole file name,
// else the object's name less a trailing ".<extension>" of the file); that
// name with " (1)", " (2)", ... Names made from the object's name are one
// safe file-name component. The object's source becomes the copy. On any
// other failure (an unreadable file, a folder that cannot be written) the
// attempts stop, "Error writing file for %s" is logged and the object
// keeps its source.
enum class LibraryCopy {
    kInside,   // the file lies in the library folder: nothing copied
    kCopied,   // copied; the object's source is the copy
    kFailed    // nothing copied; the source is unchanged
};
LibraryCopy CopyIntoLibraryFolder(const IndexedClassPtr& object, const boost::filesystem::path& file,
                                  const std::string& folder, const boost::filesystem::path& userDataFolder);

// One safe file-name component made from a name that came from outside: no
// "/" or "\", no control characters, no leading dot, not "." or "..", at
// most `maxBytes` bytes (cut at a character boundary); empty when nothing
// usable is left.
std::string SafeFileNameComponent(const std::string& name, std::size_t maxBytes = 120);

} // namespace Velbrook
