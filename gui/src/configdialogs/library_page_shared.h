#pragma once
// What the "Profiles" and "Curves" presenters share: the registered
// objects of a class in index order, and whether a registered ink set uses
// an object.

#include <functional>
#include <memory>
#include <vector>

#include "config/indexed_class.h"
#include "config/inkset.h"

namespace Velbrook {
namespace LibraryPage {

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
int InUse(const std::function<bool(const Printer::InkSet&)>& uses);

} // namespace LibraryPage
} // namespace Velbrook
