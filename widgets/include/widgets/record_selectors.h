#pragma once
// Selecting the entry of a typed choice that holds a given model record, the
// way an operator would: the entry is selected and the choice's event is
// queued (SelectAndNotify). Entries compare as typed_value.h says: platens by
// default flag, name, offset, size and rotation; qualities by passes, name
// and resolution; dot sizes by their code (the value the dot-size choices
// hold). False, and nothing selected or sent, when no entry holds the record.
//
// Threads: main thread only.

#include "printjob/zentro_model_info.h"
#include "widgets/typed_choice.h"

namespace Velbrook {

template <class T>
bool SelectByValue(wxControlWithItemsAndType<wxChoice, T>* choice, const T& value)
{
    if (!choice)
        return false;
    const int position = choice->FindValue(value);
    if (position < 0)
        return false;
    choice->SelectAndNotify(position, false);
    return true;
}

inline bool SelectPlaten(wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Platen>* choice,
                         const ZentroModelInfo::Platen& platen)
{
    return SelectByValue(choice, platen);
}

inline bool SelectQuality(wxControlWithItemsAndType<wxChoice, ZentroModelInfo::Resolution>* choice,
                          const ZentroModelInfo::Resolution& quality)
{
    return SelectByValue(choice, quality);
}

inline bool SelectDotSize(wxControlWithItemsAndType<wxChoice, int>* choice, const ZentroModelInfo::DotSize& dotSize)
{
    return SelectByValue(choice, int(dotSize.Code));
}

} // namespace Velbrook
